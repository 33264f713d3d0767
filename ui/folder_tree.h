#pragma once
// A folder tree of every mounted file system (TDirTree): every folder, hidden ones too, no files.
// The program reads its selected folder's path, which keeps the case the file system has and ends
// in exactly one '/' ("/" for the root); "?" when no folder is selected. A folder can be dragged
// from it onto a list box; the drop reads the selected path, so the dragged folder becomes the
// selected one when the drag starts. Nothing can be dropped onto the tree.
#include <QTreeView>
#include <string>

class QFileSystemModel;

namespace ok {

class FolderTree : public QTreeView {
    Q_OBJECT
public:
    explicit FolderTree(QWidget* parent = nullptr);

    // The selected folder's path with one trailing '/', or "?".
    std::string SelectedPath() const;
    // Selects the folder (the tree opens down to it); false when it does not exist.
    bool SelectPath(const QString& path);
    // Opens the tree down to folder and scrolls it into view without selecting it.
    void ShowFolder(const QString& path);

    // The model every folder tree shares: folders only, hidden ones included.
    static QFileSystemModel* SharedModel();

signals:
    // The selected folder changed (OnChange).
    void changed();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void OpenDownTo(const QString& path);
    void ScrollToKeepingLeft(const QModelIndex& index);
    // The folder to keep in view while its parents are still being read.
    QString pending_;
};

}  // namespace ok
