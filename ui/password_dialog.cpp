#include "ui/password_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/app_core.h"
#include "app/protection.h"
#include "app/settings.h"
#include "platform/secret.h"

namespace ok {

Tpwform::Tpwform(AppCore& core, QWidget* parent) : QDialog(parent), core_(core) {
    setObjectName("pwform");
    setWindowTitle(tr("Password"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    Label1 = new QLabel(tr("Enter password"), this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(tr("Again"), this);
    Label2->setObjectName("Label2");
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    for (QLineEdit* e : {Edit1, Edit2}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMinimumWidth(180);
    }
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);
    StrongBox = new QCheckBox(tr("Strong protection: encrypted, needs Omni-Keep 6.4 or later to read"), this);
    StrongBox->setObjectName("StrongBox");
    StrongBox->setChecked(StrongProtectionChosen(core_));
    BitBtn1 = new QPushButton(tr("&OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(StrongBox, 2, 0, 1, 2);
    grid->addWidget(BitBtn1, 3, 1, Qt::AlignRight);
    connect(BitBtn1, &QPushButton::clicked, this, &Tpwform::BitBtn1Click);

    // Opening: the boxes show the texts the dialog kept (after a good password the first holds
    // the key's text, never the password).
    const PasswordBoxes boxes = PasswordDialogOpening(core_.state);
    Edit1->setText(QString::fromStdString(boxes.edit1));
    Edit2->setText(QString::fromStdString(boxes.edit2));
    setFixedSize(sizeHint());
}

void Tpwform::BitBtn1Click() {
    // A mismatch is reported and the dialog stays open; a good password sets the key.
    std::string password = Edit1->text().toStdString();
    const bool accepted = AcceptPassword(core_, password, Edit2->text().toStdString());
    if (accepted) UseStrongProtection(core_, password, StrongBox->isChecked());
    WipeText(password);
    if (!accepted) return;
    emit keySet();
    close();
}

}  // namespace ok
