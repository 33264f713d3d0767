#pragma once
// The AutoBak dialog (Tautobakform, "autobakform", caption "AutoBak Parameters"): compression,
// changed files, subfolders, destination and set of the unattended backup that its OK puts on the
// desktop as a shortcut. Its controls write the option fields as they change. Only a close
// button in its title bar; released when it closes.
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QTimeEdit;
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
    // The same backup on a schedule (the unit files omnikeep schedule writes): every day or one
    // day of the week, at a time.
    QGroupBox* schedulebox;     // "Schedule"
    QComboBox* schedulewhen;    // "every day", "every Monday" ... "every Sunday"
    QTimeEdit* scheduletime;    // HH:mm
    QPushButton* schedulebtn;   // "S&chedule"

public slots:
    void FormShow();
    void compressionChange();
    void changed1Click();
    void subdir1Click();
    void Edit1Change();
    void destbtnClick();  // opens the Archive Destination dialog
    void setbtnClick();   // chooses a set file
    void BitBtn1Click();  // makes the AutoBak shortcut
    void schedulebtnClick();  // writes the schedule of the same unattended backup

private:
    AppCore& core_;
    std::unique_ptr<AutoBakForm> model_;
    bool opening_ = false;
};

}  // namespace ok
