/*
 * Lays out a modeless text box with two buttons and turns a press of Find Next into the find
 * signal; the search itself is left to whoever connects to it.
 */
#include "ui/find_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ok {

TFindDialog::TFindDialog(const QString& objectName, QWidget* parent)
    : QDialog(parent), edit_(new QLineEdit(this)), find_(new QPushButton(tr("&Find Next"), this)) {
    setObjectName(objectName);
    setWindowTitle(tr("Find"));
    setModal(false);
    auto* label = new QLabel(tr("Fi&nd what:"), this);
    label->setBuddy(edit_);
    edit_->setObjectName("FindText");
    find_->setObjectName("FindButton");
    find_->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("CancelButton");
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(edit_, 1);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(find_);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addLayout(buttons);
    // The text is read at the press and sent as it stands, even when empty.
    connect(find_, &QPushButton::clicked, this, [this] { emit find(edit_->text()); });
    // Without WA_DeleteOnClose this only hides the dialog, and the text is still there when it is
    // shown again.
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    // Comes last because the height hint depends on the finished layout.
    resize(360, sizeHint().height());
}

QString TFindDialog::FindText() const { return edit_->text(); }

}  // namespace ok
