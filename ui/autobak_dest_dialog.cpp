/*
 * Lets the user pick a folder in a tree and writes it into a line edit that belongs to another
 * window. The target is held through a QPointer, which turns null when that line edit is
 * destroyed, so OK then just closes. Both buttons close the dialog, and closing deletes it.
 */
#include "ui/autobak_dest_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/shortcuts.h"
#include "ui/folder_tree.h"

namespace ok {

Tautobakdest::Tautobakdest(QLineEdit* destination, QWidget* parent) : QDialog(parent), destination_(destination) {
    setObjectName("autobakdest");
    setWindowTitle(tr("Archive Destination"));
    setAttribute(Qt::WA_DeleteOnClose);

    DirTree1 = new FolderTree(this);
    DirTree1->setObjectName("DirTree1");
    DirTree1->ShowFolder("/");
    BitBtn1 = new QPushButton(tr("&OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(tr("&Cancel"), this);
    BitBtn2->setObjectName("BitBtn2");

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DirTree1, 1);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &Tautobakdest::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &Tautobakdest::BitBtn2Click);
    resize(320, 380);
}

void Tautobakdest::BitBtn1Click() {
    // With no folder selected the tree reports "?": that is no destination (a backup would go to
    // a folder named "?"), so the box keeps what it had.
    const std::string path = DirTree1->SelectedPath();
    // DestinationBoxText turns the tree's path into the form the box shows. setText emits
    // textChanged as typing does, so the AutoBak dialog's Edit1Change passes the new destination
    // on.
    if (path != "?" && destination_) destination_->setText(QString::fromStdString(DestinationBoxText(path)));
    close();
}

void Tautobakdest::BitBtn2Click() { close(); }

}  // namespace ok
