#pragma once
// The Archive Destination dialog (Tautobakdest, "autobakdest", caption "Archive Destination"): a
// folder tree; OK puts the selected folder into the AutoBak dialog's destination box.
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

class QPushButton;

namespace ok {

class FolderTree;

class Tautobakdest : public QDialog {
    Q_OBJECT
public:
    // destination: the AutoBak dialog's destination box.
    Tautobakdest(QLineEdit* destination, QWidget* parent = nullptr);

    FolderTree* DirTree1;
    QPushButton* BitBtn1;  // "&OK"
    QPushButton* BitBtn2;  // "&Cancel"

public slots:
    void BitBtn1Click();
    void BitBtn2Click();

private:
    QPointer<QLineEdit> destination_;
};

}  // namespace ok
