#pragma once
// The password dialog (Tpwform, "pwform", title "Password"): two masked boxes and OK. It stays on
// top and is not modal; it is opened by the Options dialog's Password button and by the Restore
// page's rpassword, and the key it sets serves backups and restores alike. Each opening creates a
// new dialog, released when it closes.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ok {

class AppCore;

class Tpwform : public QDialog {
    Q_OBJECT
public:
    Tpwform(AppCore& core, QWidget* parent = nullptr);

    QLabel* Label1;        // "Enter password"
    QLabel* Label2;        // "Again"
    QLineEdit* Edit1;      // the password, masked
    QLineEdit* Edit2;      // the password again, masked
    // "Strong protection: encrypted, needs Omni-Keep 6.4 or later to read": the backups are
    // encrypted with the password (app/protection.h).
    QCheckBox* StrongBox;
    QPushButton* BitBtn1;  // "&OK"

public slots:
    // Password OK: the two entries are compared and the archive key derived from them; the
    // password and the box's state go to the backups and restores.
    void BitBtn1Click();

signals:
    // A password was accepted and the key set on SegBuilder (just before the dialog closes).
    void keySet();

private:
    AppCore& core_;
};

}  // namespace ok
