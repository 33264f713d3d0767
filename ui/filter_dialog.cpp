/*
 * Builds a two-box form and hands its texts to FilterDialogAdd or FilterDialogPreview, which do
 * the real work on the AppCore. Each click reads both boxes afresh, so edits made since opening
 * count. The page flag given at construction travels along with Add only.
 */
#include "ui/filter_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "app/sets.h"

namespace ok {

// core is kept by reference, so it must outlive the dialog.
Tfilterform::Tfilterform(AppCore& core, const std::string& folder, const std::string& filter, bool selectionPage,
                         QWidget* parent)
    : QDialog(parent), core_(core), selectionPage_(selectionPage) {
    setObjectName("filterform");
    setWindowTitle(tr("Add with Filter"));
    // Closing also deletes the dialog, so it has to be created with new, and a plain pointer to it
    // dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    Label1 = new QLabel(tr("add"), this);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(QString::fromStdString(folder), this);
    Edit1->setObjectName("Edit1");
    Edit1->setMinimumWidth(260);
    Label2 = new QLabel(tr("with"), this);
    Label2->setObjectName("Label2");
    Edit2 = new QLineEdit(QString::fromStdString(filter), this);
    Edit2->setObjectName("Edit2");
    Label3 = new QLabel(tr("type files"), this);
    Label3->setObjectName("Label3");
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit2);

    addbtn = new QPushButton(tr("&Add"), this);
    addbtn->setObjectName("addbtn");
    // Enter in either box presses Add.
    addbtn->setDefault(true);
    cancelbtn = new QPushButton(tr("&Cancel"), this);
    cancelbtn->setObjectName("cancelbtn");
    previewbtn = new QPushButton(tr("&Preview"), this);
    previewbtn->setObjectName("previewbtn");

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0);
    // The folder box spans columns 1 and 2, reaching over Label3, while the filter box has column
    // 1 alone.
    grid->addWidget(Edit1, 0, 1, 1, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(Label3, 1, 2);
    grid->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previewbtn);
    buttons->addStretch(1);
    buttons->addWidget(addbtn);
    buttons->addWidget(cancelbtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    connect(addbtn, &QPushButton::clicked, this, &Tfilterform::addbtnClick);
    connect(cancelbtn, &QPushButton::clicked, this, &Tfilterform::cancelbtnClick);
    connect(previewbtn, &QPushButton::clicked, this, &Tfilterform::previewbtnClick);
}

void Tfilterform::addbtnClick() {
    FilterDialogAdd(core_, selectionPage_, FilterDialogValues{Edit1->text().toStdString(), Edit2->text().toStdString()});
    // On a visible dialog close() ends in reject(), so the result code does not tell Add from
    // Cancel.
    close();
}

void Tfilterform::cancelbtnClick() { close(); }

// Leaves the dialog open, so the texts can be changed and previewed again before Add.
void Tfilterform::previewbtnClick() {
    FilterDialogPreview(core_, FilterDialogValues{Edit1->text().toStdString(), Edit2->text().toStdString()});
}

}  // namespace ok
