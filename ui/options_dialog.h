#pragma once
// The Options dialog (Toptform, "optform", title "Options"). It has no title-bar buttons, so OK
// is the only way out (Escape does not close it either). Not modal; each opening creates a new
// dialog, released when it closes.
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ok {

class AppCore;
class OptionsDialogModel;

class Toptform : public QDialog {
    Q_OBJECT
public:
    Toptform(AppCore& core, QWidget* parent = nullptr);
    ~Toptform() override;

    QPushButton* BitBtn7;        // "&Password"
    QComboBox* compbox;          // "none", "lzh", "lzh5", "rle"
    QLabel* Label1;              // "Compression"
    QComboBox* DriveComboBox1;   // the folder for temporary files
    QLabel* Label2;              // "Temp File"
    QCheckBox* validate1;        // "&Verify"
    QCheckBox* change_check;     // "Backup &changed files"
    QCheckBox* subfolder1;       // "Include &SubFolders"
    QCheckBox* locked;           // "&Backup Locked Files"
    QPushButton* BitBtn1;        // "&Ok"

    // The temporary folder chosen, with one trailing '/'.
    std::string TempFolder() const;

public slots:
    void FormShow();            // opening: the boxes from the option fields
    void BitBtn7Click();        // opens the password dialog
    void compboxChange();
    void validate1Click();
    void change_checkClick();
    void subfolder1Click();
    void lockedClick();
    void DriveComboBox1Change();
    void BitBtn1Click();        // Options OK, then the dialog closes
    void FormClose();           // closing: writes the options file and the fields

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AppCore& core_;
    std::unique_ptr<OptionsDialogModel> model_;
    bool closed_ = false;
};

}  // namespace ok
