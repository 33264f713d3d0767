#pragma once
// A folder tree of every mounted file system (TDirTree): every folder, hidden ones too, no files.
// The program reads its selected folder's path, which keeps the case the file system has and ends
// in exactly one '/' ("/" for the root); "?" when no folder is selected. A folder can be dragged
// from it onto a list box; the drop reads the selected path, so the dragged folder becomes the
// selected one when the drag starts. Nothing can be dropped onto the tree.
//
// The folders are read in the background, and the folders on the way to the start folder come
// in and are sorted after the tree shows, which moves its rows: a click then would hit another
// folder than the one aimed at. So the tree shows its rows only once the folders on that way are
// read and sorted (it "settles"; "Reading folders..." until then, and clicks and keys do
// nothing), scrolls the start folder into view, and from then on keeps it on that row (folders
// that come in later do not move it) until the user scrolls, clicks or types.
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QTimer>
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
    // Opens the tree down to folder and scrolls it into view without selecting it; the tree
    // settles on it.
    void ShowFolder(const QString& path);
    // The rows are shown and take clicks (the folders on the way to the start folder are read).
    bool Settled() const { return !settling_; }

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
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenDownTo(const QString& path);
    void ScrollToKeepingLeft(const QModelIndex& index);
    // Settling on pending_: starts, notes a change of the model, ends.
    void BeginSettling();
    void ModelChanged();
    void Settle();
    void KeepPendingInView();
    // Once the user has the view: the row at the top before the model changes stays there after
    // it (folders read or sorted above it moved the rows under the user's eyes).
    void NoteTopRow();
    void KeepTopRow();
    // Shows the top row whole (a centred scroll leaves it cut, by half a row at scale 2).
    void ShowTopRowWhole();
    QPersistentModelIndex topRow_;
    int topRowY_ = 0;
    // The folder to keep in view while its parents are still being read.
    QString pending_;
    bool settling_ = false;
    QTimer* quiet_;       // the model has been quiet since the way was read
    QTimer* keep_;        // puts pending_ back in place once the view has laid out its rows
    int anchorY_ = -1;    // where pending_ stays once settled (-1: centred)
    QElapsedTimer since_;  // settling gives up waiting after a while (a folder that is never read)
    std::string lastSelected_ = "?";  // the path changed() last told
};

}  // namespace ok
