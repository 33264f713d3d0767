#include "ui/folder_tree.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSet>

namespace ok {

namespace {

// How long the model must be quiet, once the way to the start folder is read, for its sorting to
// be done; and how long settling waits for a folder that is never read.
constexpr int kQuietMs = 100;
constexpr int kGiveUpMs = 3000;

// The folders the shared model has read, whichever tree asked: a second tree need not wait for
// them again.
QSet<QString>& LoadedFolders() {
    static QSet<QString> loaded;
    return loaded;
}

// The folders from the root down to path's parent.
QStringList WayTo(const QString& path) {
    QStringList way;
    for (QString p = QFileInfo(path).path(); !p.isEmpty(); p = QFileInfo(p).path()) {
        way.prepend(p);
        if (p == QLatin1String("/")) break;
    }
    return way;
}

}  // namespace

QFileSystemModel* FolderTree::SharedModel() {
    static QFileSystemModel* model = [] {
        auto* m = new QFileSystemModel(qApp);
        m->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        m->setReadOnly(true);
        m->setResolveSymlinks(false);
        QObject::connect(m, &QFileSystemModel::directoryLoaded, m, [](const QString& d) { LoadedFolders().insert(d); });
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
    setAnimated(false);
    // Every row as high as the first, so that a scroll by whole rows leaves no row cut.
    setUniformRowHeights(true);
    // Rows can be kept exactly where they are shown when others come in above them.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The selection, not the current index, is what the program reads; it changes after the
    // current index on a click.
    // Any scrolling of the user's (the slider, its arrows, a click beside it) gives the view to the
    // user: the start folder is no longer put back in place when folders come in, which moved
    // the tree away from where the user had scrolled to.
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, [this] { pending_.clear(); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { pending_.clear(); });
    // The model sorts and re-reads folders in the background, which the selection model reports as
    // a change of the selection: only another selected folder is a change.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const std::string now = SelectedPath();
        if (now == lastSelected_) return;
        lastSelected_ = now;
        emit changed();
    });

    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    connect(quiet_, &QTimer::timeout, this, &FolderTree::ModelChanged);
    // The folder asked for stays in view while its parents are read and sorted (rows come in and
    // move after the scroll), until the user scrolls, clicks or types in the tree: centred while
    // the tree settles, then kept on the row where it was first shown. The view lays its rows out
    // after the model's signals, so the folder is placed just after.
    keep_ = new QTimer(this);
    keep_->setSingleShot(true);
    keep_->setInterval(0);
    connect(keep_, &QTimer::timeout, this, &FolderTree::KeepPendingInView);
    auto changed = [this] {
        ModelChanged();
        if (!pending_.isEmpty() || topRow_.isValid()) keep_->start();
    };
    connect(SharedModel(), &QAbstractItemModel::layoutAboutToBeChanged, this, &FolderTree::NoteTopRow);
    connect(SharedModel(), &QAbstractItemModel::rowsAboutToBeInserted, this, &FolderTree::NoteTopRow);
    connect(SharedModel(), &QAbstractItemModel::rowsAboutToBeRemoved, this, &FolderTree::NoteTopRow);
    connect(SharedModel(), &QAbstractItemModel::layoutChanged, this, changed);
    connect(SharedModel(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(SharedModel(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(SharedModel(), &QFileSystemModel::directoryLoaded, this, changed);
}

void FolderTree::NoteTopRow() {
    if (!pending_.isEmpty() || settling_ || topRow_.isValid() || !isVisible()) return;
    const QModelIndex top = indexAt(QPoint(1, 1));
    if (!top.isValid()) return;
    topRow_ = top;
    topRowY_ = visualRect(top).y();
}

void FolderTree::KeepTopRow() {
    if (!topRow_.isValid()) return;
    const int off = visualRect(topRow_).y() - topRowY_;
    topRow_ = QPersistentModelIndex();
    if (off != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + off);
}

void FolderTree::ShowTopRowWhole() {
    const QModelIndex top = indexAt(QPoint(1, 0));
    if (!top.isValid()) return;
    const int cut = visualRect(top).y();  // above the viewport's top edge: negative
    if (cut < 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + cut);
}

void FolderTree::KeepPendingInView() {
    if (pending_.isEmpty()) {
        KeepTopRow();
        return;
    }
    const QModelIndex index = SharedModel()->index(pending_);
    if (!index.isValid()) return;
    topRow_ = QPersistentModelIndex();
    if (settling_ || anchorY_ < 0) {
        ScrollToKeepingLeft(index);
        return;
    }
    const int off = visualRect(index).y() - anchorY_;
    if (off == 0) return;
    verticalScrollBar()->setValue(verticalScrollBar()->value() + off);
    // Rows that came in above may leave the top one cut: shown whole, the folder moves by less
    // than a row, and stays there.
    ShowTopRowWhole();
    anchorY_ = visualRect(index).y();
}

void FolderTree::BeginSettling() {
    settling_ = true;
    since_.start();
    viewport()->update();
    ModelChanged();
}

void FolderTree::ModelChanged() {
    if (!settling_) return;
    if (since_.elapsed() >= kGiveUpMs) {
        Settle();
        return;
    }
    // Waiting for a folder on the way: the next event tells. The way read: settle once the model
    // has been quiet for a moment (its sorting comes just after the reading).
    for (const QString& folder : WayTo(pending_)) {
        if (!LoadedFolders().contains(folder)) {
            quiet_->start(kGiveUpMs - static_cast<int>(since_.elapsed()));
            return;
        }
    }
    if (sender() == quiet_) Settle();
    else quiet_->start(kQuietMs);
}

void FolderTree::Settle() {
    settling_ = false;
    quiet_->stop();
    anchorY_ = -1;
    if (!pending_.isEmpty()) {
        const QModelIndex index = SharedModel()->index(pending_);
        if (index.isValid()) {
            ScrollToKeepingLeft(index);
            // From now on the folder stays on this row: what comes in later does not move it.
            anchorY_ = visualRect(index).y();
        }
    }
    viewport()->update();
}

void FolderTree::paintEvent(QPaintEvent* event) {
    if (!settling_) {
        QTreeView::paintEvent(event);
        return;
    }
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().base());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(viewport()->rect(), Qt::AlignCenter, tr("Reading folders..."));
}

void FolderTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (settling_) return;
    QTreeView::mouseDoubleClickEvent(event);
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
    OpenDownTo(clean);
    setCurrentIndex(index);
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
}

void FolderTree::ShowFolder(const QString& path) {
    // A start folder that does not exist: the tree opens at the root instead.
    const QString clean = QDir(path).exists() ? QDir::cleanPath(path) : QStringLiteral("/");
    OpenDownTo(clean);
    expand(SharedModel()->index(clean));
    BeginSettling();
}

void FolderTree::OpenDownTo(const QString& path) {
    const QModelIndex index = SharedModel()->index(path);
    if (!index.isValid()) return;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) expand(p);
    pending_ = path;
    anchorY_ = -1;
    ScrollToKeepingLeft(index);
}

void FolderTree::ScrollToKeepingLeft(const QModelIndex& index) {
    // Scrolling a deep folder into view must not scroll the tree sideways, away from the drives.
    scrollTo(index, QAbstractItemView::PositionAtCenter);
    horizontalScrollBar()->setValue(0);
    ShowTopRowWhole();
}

void FolderTree::mousePressEvent(QMouseEvent* event) {
    if (settling_) return;  // the user cannot see yet what the click would hit
    pending_.clear();  // the user has taken over the view
    QTreeView::mousePressEvent(event);
}

void FolderTree::keyPressEvent(QKeyEvent* event) {
    if (settling_) return;
    pending_.clear();
    QTreeView::keyPressEvent(event);
}

void FolderTree::wheelEvent(QWheelEvent* event) {
    if (settling_) return;
    pending_.clear();
    QTreeView::wheelEvent(event);
}

void FolderTree::startDrag(Qt::DropActions supportedActions) {
    // The drop reads the selected folder: make the folder under the drag the selected one.
    const QModelIndex index = currentIndex();
    if (index.isValid() && !selectionModel()->isSelected(index))
        selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTreeView::startDrag(supportedActions & Qt::CopyAction ? Qt::CopyAction : supportedActions);
}

}  // namespace ok
