#pragma once
// The Omni-Keep Exclude dialog (Texcludeform, "excludeform", caption "Omni-Keep Exclude"): drives
// and folders dragged from its tree into its list are left out of the file search once OK has
// written the list to the set's exclusion file. Not modal; released when it closes.
#include <QDialog>
#include <memory>

#include "app/list_model.h"
#include "search/file_search.h"

class QGroupBox;
class QPushButton;

namespace ok {

class AppCore;
class FolderTree;
class ListModelAdapter;
class PathListView;

class Texcludeform : public QDialog {
    Q_OBJECT
public:
    Texcludeform(AppCore& core, QWidget* parent = nullptr);
    ~Texcludeform() override;

    QGroupBox* GroupBox1;   // "Drag and Drop Drives or Folders to Exclude from Search"
    FolderTree* dirtree1;   // drag source
    PathListView* ListBox1; // the exclusion list, single selection
    QPushButton* clearbtn;  // "Clear"
    QPushButton* BitBtn1;   // "&OK"

    ListModel& List() { return model_->ListBox1; }

    // A drop on the list from source (the tree appends its selected path; the list itself does
    // nothing).
    void ListBox1DragDrop(QObject* source);

public slots:
    void clearbtnClick(); // removes the selected line
    void BitBtn1Click();  // writes the exclusion file, then closes

private:
    AppCore& core_;
    std::unique_ptr<ExcludeDialogModel> model_;
    ListModelAdapter* adapter_;
};

}  // namespace ok
