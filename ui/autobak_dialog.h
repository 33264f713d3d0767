#pragma once
// The AutoBak dialog (Tautobakform, "autobakform", caption "AutoBak Parameters"): compression,
// changed files, subfolders, destination and set of the unattended backup that its OK puts on the
// desktop as a shortcut. Its controls write the option fields as they change. Only a close
// button in its title bar; released when it closes.
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ok {

class AppCore;
class AutoBakForm;

class Tautobakform : public QDialog {
    Q_OBJECT
public:
    Tautobakform(AppCore& core, QWidget* parent = nullptr);
    ~Tautobakform() override;

    QComboBox* compression;  // "none", "lzh", "lzh5", "rle"
    QCheckBox* changed1;     // "&Changed Files"
    QCheckBox* subdir1;      // "Include &SubFolders"
    QLabel* Label1;          // "Destination"
    QLineEdit* Edit1;        // DestPath
    QPushButton* destbtn;    // "..."
    QLabel* Label2;          // "Backup .set"
    QLineEdit* Edit2;        // SetPath
    QPushButton* setbtn;     // "..."
    QPushButton* BitBtn1;    // "&OK"

public slots:
    void FormShow();
    void compressionChange();
    void changed1Click();
    void subdir1Click();
    void Edit1Change();
    void destbtnClick();  // opens the Archive Destination dialog
    void setbtnClick();   // chooses a set file
    void BitBtn1Click();  // makes the AutoBak shortcut

private:
    AppCore& core_;
    std::unique_ptr<AutoBakForm> model_;
    bool opening_ = false;
};

}  // namespace ok
