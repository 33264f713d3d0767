#include "ui/folder_tree.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>

namespace ok {

QFileSystemModel* FolderTree::SharedModel() {
    static QFileSystemModel* model = [] {
        auto* m = new QFileSystemModel(qApp);
        m->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        m->setReadOnly(true);
        m->setResolveSymlinks(false);
        m->setRootPath("/");
        return m;
    }();
    return model;
}

FolderTree::FolderTree(QWidget* parent) : QTreeView(parent) {
    setModel(SharedModel());
    for (int c = 1; c < SharedModel()->columnCount(); ++c) hideColumn(c);
    header()->hide();
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    setUniformRowHeights(true);
    setAnimated(false);
    // The selection, not the current index, is what the program reads; it changes after the
    // current index on a click.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit changed(); });
}

std::string FolderTree::SelectedPath() const {
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty()) return "?";
    QString path = SharedModel()->filePath(rows.first());
    if (path.isEmpty()) return "?";
    if (!path.endsWith('/')) path += '/';
    return path.toStdString();
}

bool FolderTree::SelectPath(const QString& path) {
    if (!QDir(path).exists()) return false;
    QString clean = QDir::cleanPath(path);
    const QModelIndex index = SharedModel()->index(clean);
    if (!index.isValid()) return false;
    scrollTo(index);
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void FolderTree::ShowFolder(const QString& path) {
    const QModelIndex index = SharedModel()->index(QDir::cleanPath(path));
    if (!index.isValid()) return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) expand(p);
    scrollTo(index, QAbstractItemView::PositionAtTop);
}

void FolderTree::startDrag(Qt::DropActions supportedActions) {
    // The drop reads the selected folder: make the folder under the drag the selected one.
    const QModelIndex index = currentIndex();
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTreeView::startDrag(supportedActions & Qt::CopyAction ? Qt::CopyAction : supportedActions);
}

}  // namespace ok
