/*
 * Edits a list of excluded paths by drag and drop. The lines live in the ExcludeDialogModel; an
 * adapter presents them to the list view, and drops, the clear button and OK all act on the model.
 * The list view itself knows nothing of the rules: two callbacks tell it which sources it may
 * accept and what a drop does.
 */
#include "ui/exclude_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"

namespace ok {

Texcludeform::Texcludeform(AppCore& core, QWidget* parent)
    : QDialog(parent), core_(core), model_(std::make_unique<ExcludeDialogModel>(core)) {
    setObjectName("excludeform");
    setWindowTitle(tr("Omni-Keep Exclude"));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);

    GroupBox1 = new QGroupBox(tr("Drag and Drop Drives or Folders to Exclude from Search"), this);
    GroupBox1->setObjectName("GroupBox1");
    dirtree1 = new FolderTree(GroupBox1);
    dirtree1->setObjectName("dirtree1");
    dirtree1->ShowFolder("/");
    ListBox1 = new PathListView(GroupBox1);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setDragEnabled(false);
    // The adapter works on the model's own list, not on a copy, so it must not outlive model_.
    adapter_ = new ListModelAdapter(model_->ListBox1, this);
    ListBox1->SetAdapter(adapter_);
    ListBox1->SetPlaceholderText(tr("Drag drives or folders here from the tree."));
    // Only this dialog's own tree and list are accepted, compared by object, so a drag from
    // another window's tree is refused.
    ListBox1->acceptDrop = [this](QObject* source) { return source == dirtree1 || source == ListBox1; };
    ListBox1->onDrop = [this](QObject* source) { ListBox1DragDrop(source); };

    clearbtn = new QPushButton(tr("Clear"), GroupBox1);
    clearbtn->setObjectName("clearbtn");
    clearbtn->setToolTip(tr("clear selection"));
    BitBtn1 = new QPushButton(tr("&OK"), this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn1->setDefault(true);

    auto* right = new QVBoxLayout;
    right->addWidget(ListBox1, 1);
    right->addWidget(clearbtn, 0, Qt::AlignLeft);
    auto* inner = new QHBoxLayout(GroupBox1);
    inner->addWidget(dirtree1, 1);
    inner->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1, 1);
    layout->addLayout(buttons);

    connect(clearbtn, &QPushButton::clicked, this, &Texcludeform::clearbtnClick);
    connect(BitBtn1, &QPushButton::clicked, this, &Texcludeform::BitBtn1Click);
    resize(520, 360);
}

// Members are destroyed before the QObject base deletes its children, so as a mere child the
// adapter would outlive model_. Deleting it here also removes it from the dialog's children, so it
// is not deleted twice.
Texcludeform::~Texcludeform() {
    // The adapter lets go of the list model in its destructor: it must go before the model.
    delete adapter_;
}

// Sorts a drop by its source. One from the list itself goes to the model's own handler, and an
// unknown source is ignored even if it got past acceptDrop.
void Texcludeform::ListBox1DragDrop(QObject* source) {
    if (source == ListBox1) {
        model_->DropFromList();
        return;
    }
    if (source != dirtree1) return;
    const std::string path = dirtree1->SelectedPath();
    // The tree reports "?" when no folder is selected, and that must not become an exclusion line.
    if (path != "?") model_->DropFromTree(path);
}

void Texcludeform::clearbtnClick() { model_->RemoveSelectedLine(); }

void Texcludeform::BitBtn1Click() {
    // The dialog stays open with its lines when the file cannot be written.
    if (model_->Save()) close();
}

}  // namespace ok
