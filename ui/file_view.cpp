/*
 * Lets the user browse local files and pick folders, volumes or rclone remotes. The file box lists
 * one folder itself and filters it with the engine's mask rule, while the file view swaps between
 * a file system model and a small model of volumes. The path box passes a chosen folder on to the
 * file view bound to it. Folder paths are cleaned and then given one trailing '/', and later code
 * relies on that slash to join names, to compare folders and to tell a folder from a file.
 * Rebuilding a list in the file box or the drive box blocks signals, so that listeners do not see
 * half-filled states.
 */
#include "ui/file_view.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFileSystemWatcher>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/remote_list.h"
#include "engine/file_matcher.h"
#include "ui/app_look.h"
#include "ui/folder_tree.h"

namespace ok {

namespace {

// An empty path stays empty, so "no folder" does not turn into the root "/". The root itself
// already ends in a slash and is left as it is.
QString WithSlash(QString path) {
    if (!path.isEmpty() && !path.endsWith('/')) path += '/';
    return path;
}

// Blank parts are dropped and the rest trimmed: "*.txt; ;*.doc" gives "*.txt" and "*.doc". A mask
// with nothing left, such as ";", becomes "*" and shows every file instead of none.
QStringList MaskPatterns(const QString& mask) {
    QStringList patterns;
    for (const QString& part : mask.split(';', Qt::SkipEmptyParts)) {
        const QString p = part.trimmed();
        if (!p.isEmpty()) patterns << p;
    }
    if (patterns.isEmpty()) patterns << "*";
    return patterns;
}

// A volume's icon in the desktop's theme, by its kind.
QIcon VolumeIcon(const VolumeEntry& v) { return ThemeIcon(v.iconName, QStyle::SP_DriveHDIcon); }

// Qt gives the selected indexes in no promised order, so they are sorted by row. Reload compares
// two such lists and needs the same order in both.
std::vector<QModelIndex> SortedRows(const QItemSelectionModel* sm) {
    std::vector<QModelIndex> rows;
    if (!sm) return rows;
    for (const QModelIndex& i : sm->selectedIndexes())
        if (i.column() == 0) rows.push_back(i);
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return rows;
}

}  // namespace

// ---- FileListBox ---------------------------------------------------------------------------

FileListBox::FileListBox(QWidget* parent)
    : QListView(parent), model_(new QStandardItemModel(this)), watcher_(new QFileSystemWatcher(this)),
      reload_(new QTimer(this)), patterns_({"*.*"}) {
    // Setting the model creates the selection model, so this must come before the connection to
    // selectionModel() below.
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setAcceptDrops(false);
    setUniformItemSizes(true);
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(icon, icon));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit changed(); });
    // A folder that changes on disk is read again shortly after (a copy changes it many times).
    reload_->setSingleShot(true);
    reload_->setInterval(150);
    connect(reload_, &QTimer::timeout, this, &FileListBox::Reload);
    // Starting a running timer restarts it, so the reload comes 150 ms after the last change
    // reported, not after the first.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, reload_, qOverload<>(&QTimer::start));
}

QAbstractItemModel* FileListBox::FileModel() const { return model_; }

// A folder that does not exist is treated like "": folder_ is emptied, nothing is watched and the
// list is blank. Listeners get one changed at the end, even when the same folder is set again.
void FileListBox::SetFolder(const QString& folder) {
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    // The old folder is unwatched first, or its changes would go on reloading the list. The check
    // is there because removePaths warns about an empty list.
    if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
    if (clean.isEmpty() || !QFileInfo(clean).isDir()) folder_.clear();
    else {
        folder_ = WithSlash(clean);
        watcher_->addPath(clean);
    }
    // The selection is cleared before Reload, which would otherwise select files of the same names
    // in the new folder. With nothing selected before and after, Reload emits nothing itself.
    const QSignalBlocker block(selectionModel());
    clearSelection();
    Reload();
    emit changed();
}

// Rows are rebuilt from the disk and the selection is carried over by name, since the old indexes
// die with the model's rows. The names must therefore be collected before the model is cleared.
void FileListBox::Reload() {
    QStringList selected;
    for (const QModelIndex& i : SortedRows(selectionModel())) selected << i.data().toString();
    // The mask is matched by the engine's rule, the one that expands a set line: the list shows
    // what a drop of the folder would back up ("*.*" every name, dot-files and names without a
    // dot included).
    QStringList names;
    if (!folder_.isEmpty()) {
        std::vector<std::string> masks;
        // Masks and names are both turned into the file system's bytes, the form in which
        // MatchesMask compares them. A file that fits several masks is still listed once.
        for (const QString& pattern : patterns_) masks.push_back(QFile::encodeName(pattern).toStdString());
        const QStringList all = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                        QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
        for (const QString& name : all) {
            const std::string bytes = QFile::encodeName(name).toStdString();
            if (std::any_of(masks.begin(), masks.end(), [&](const std::string& m) { return MatchesMask(bytes, m); }))
                names << name;
        }
    }
    {
        // Clearing and filling the model would report an empty selection in between. The block
        // ends with this scope, and the comparison below decides whether listeners hear of a
        // change.
        const QSignalBlocker block(selectionModel());
        model_->clear();
        for (const QString& name : names) {
            auto* item = new QStandardItem(FileIconFor(name), name);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
            model_->appendRow(item);
        }
        QItemSelection keep;
        for (int r = 0; r < model_->rowCount(); ++r)
            if (selected.contains(model_->item(r)->text())) keep.select(model_->index(r, 0), model_->index(r, 0));
        selectionModel()->select(keep, QItemSelectionModel::ClearAndSelect);
    }
    // A file list read again (the folder changed on disk, the mask) is a change of the selection
    // only when a selected file went away.
    QStringList still;
    for (const QModelIndex& i : SortedRows(selectionModel())) still << i.data().toString();
    // With a.txt and b.txt selected, deleting b.txt leaves only a.txt, the lists differ and
    // changed is emitted. A new file c.txt leaves both lists equal and emits nothing.
    if (still != selected) emit changed();
}

std::string FileListBox::Folder() const { return folder_.toStdString(); }

void FileListBox::SetMask(const QString& mask) {
    patterns_ = MaskPatterns(mask);
    Reload();
}

std::vector<std::string> FileListBox::SelectedFiles() const {
    std::vector<std::string> out;
    if (folder_.isEmpty()) return out;
    // folder_ ends in '/', so joining it to the name gives the full path.
    for (const QModelIndex& i : SortedRows(selectionModel())) out.push_back((folder_ + i.data().toString()).toStdString());
    return out;
}

std::vector<std::string> FileListBox::SelectedNames() const {
    std::vector<std::string> out;
    if (folder_.isEmpty()) return out;
    for (const QModelIndex& i : SortedRows(selectionModel())) out.push_back(i.data().toString().toStdString());
    return out;
}

void FileListBox::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // The hint depends on the folder, not on the rows: a chosen folder without matching files
    // stays blank.
    if (!folder_.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = 2 * fontMetrics().averageCharWidth();
    painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin), Qt::AlignCenter | Qt::TextWordWrap,
                     tr("Choose a folder in the tree to list its files."));
}

void FileListBox::startDrag(Qt::DropActions supportedActions) {
    // Offering copy alone keeps a target from taking the drag as a move, after which Qt's view
    // would remove the dragged rows from the list.
    QListView::startDrag(supportedActions & Qt::CopyAction ? Qt::CopyAction : supportedActions);
}

// Dates in the file view show in the program's fixed forms, mm/dd/yyyy and hh:nn, whatever the
// locale (the file system model gives them as text in the locale's form).
class FixedDateFileModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;
    // Columns are those of Qt's model: 1 is the size, 3 the date. Only the displayed text and the
    // size's alignment are replaced; other roles and columns go to the base class. A folder has a
    // blank size and an invalid date gives empty text.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::DisplayRole && index.column() == 3) {
            const QDateTime t = lastModified(index);
            return t.isValid() ? t.toString(QStringLiteral("MM/dd/yyyy hh:mm")) : QString();
        }
        // Sizes in the program's units, as the boxes beside the view show them ("MB" of
        // 1,048,576 bytes), not the model's "MiB".
        if (role == Qt::DisplayRole && index.column() == 1) return isDir(index) ? QVariant() : QVariant(FileListView::SizeText(size(index)));
        if (role == Qt::TextAlignmentRole && index.column() == 1)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QFileSystemModel::data(index, role);
    }
};

// Kilobytes are rounded up, so 1,024 bytes show as "1 KB" and 1,025 as "2 KB". Megabytes are the
// largest unit: 2,147,483,648 bytes show as "2048 MB".
QString FileListView::SizeText(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1048576) return QStringLiteral("%1 KB").arg((bytes + 1023) / 1024);
    const double mb = static_cast<double>(bytes) / 1048576.0;
    // Below 10 MB one decimal is kept, at 10 MB and above none. The choice is made before
    // rounding, so 9.96 shows as "10.0 MB".
    return QStringLiteral("%1 MB").arg(mb, 0, 'f', mb < 10 ? 1 : 0);
}

void FileListView::FitNameColumn() {
    // The volumes model has no size or date column to measure.
    if (model() != files_) return;
    // The name takes what the size and date leave; a longer name takes the date's room too (the
    // date then scrolls into view), so that names and sizes show whole. A name longer still
    // keeps its beginning and its end (ElideMiddle).
    const int size = header()->sectionSize(1);
    const int room = viewport()->width() - size - header()->sectionSize(3);
    // In a viewport 400 wide with a size column of 60 and a date column of 120, the room is 220. A
    // longest name of 300 widens the column to 300; one of 500 stops at 340, so the size stays in
    // view.
    const int names = std::min(sizeHintForColumn(0), std::max(0, viewport()->width() - size));
    header()->resizeSection(0, std::max(room, names));
}

void FileListView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    FitNameColumn();
}

// ---- FileListView --------------------------------------------------------------------------

QFileSystemModel* FileListView::NewFileModel() {
    // Runs in the constructor's initialiser list, before drives_ is set, and again from Refresh.
    // Settings the model needs belong here, so that a fresh model behaves like the first.
    auto* files = new FixedDateFileModel(this);
    files->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    files->setNameFilters({"*"});
    files->setNameFilterDisables(false);
    files->setReadOnly(true);
    files->setResolveSymlinks(false);
    connect(files, &QFileSystemModel::directoryLoaded, this, [this] {
        FitNameColumn();
        emit changed();
    });
    return files;
}

FileListView::FileListView(QWidget* parent)
    : QTreeView(parent), files_(NewFileModel()), drives_(new QStandardItemModel(this)) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setTextElideMode(Qt::ElideMiddle);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The path is stored before the signal, so a handler that calls ClickedPath gets the new
        // item. Moving to another folder does not reset it.
        clicked_ = PathOf(index).toStdString();
        emit itemClicked();
    });
    connect(this, &QAbstractItemView::activated, this, &FileListView::Activated);
    ShowDrives();
}

void FileListView::SetShowColumnHeaders(bool show) { header()->setVisible(show); }

std::string FileListView::Directory() const { return directory_.toStdString(); }

// A click may land in any column, but the path hangs on column 0. Folders get a trailing '/' and
// files do not, which is how Activated tells them apart.
QString FileListView::PathOf(const QModelIndex& index) const {
    if (!index.isValid()) return QString();
    if (model() == drives_) return drives_->data(index.siblingAtColumn(0), Qt::UserRole).toString();
    const QModelIndex first = index.siblingAtColumn(0);
    return files_->isDir(first) ? WithSlash(files_->filePath(first)) : files_->filePath(first);
}

void FileListView::ShowDrives() {
    drives_->clear();
    drives_->setHorizontalHeaderLabels({tr("Volume")});
    for (const VolumeEntry& v : UserVolumes()) {
        auto* item = new QStandardItem(VolumeIcon(v), v.display);
        item->setData(v.mountPoint, Qt::UserRole);
        drives_->appendRow(item);
    }
    // Setting a model brings a new selection model, so the connection is made again here. When the
    // volumes are already shown it must not be repeated, or one selection would emit changed
    // twice.
    if (model() != drives_) {
        setModel(drives_);
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit changed(); });
    }
    directory_ = Drives();
    emit changed();
}

bool FileListView::SetDirectory(const QString& folder) {
    if (folder == Drives()) {
        if (directory_ == Drives()) return false;
        ShowDrives();
        return true;
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    const QString clean = QDir::cleanPath(folder);
    // Cleaned paths are compared, so "/home//docs/" counts as the folder already shown when that
    // is "/home/docs/".
    if (WithSlash(clean) == directory_) return false;
    if (model() != files_) {
        setModel(files_);
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit changed(); });
        hideColumn(2);  // the type column: the name says enough
        header()->setSectionResizeMode(0, QHeaderView::Interactive);
        header()->setStretchLastSection(false);
        // The size and date columns fit their contents as rows come in: the name takes the rest.
        // (Queued: the header tells the new size before all its sections have theirs.)
        connect(header(), &QHeaderView::sectionResized, this, [this](int logical) {
            // FitNameColumn resizes section 0 itself; reacting to that section would make it
            // trigger itself.
            if (logical != 0) FitNameColumn();
        }, Qt::QueuedConnection);
        header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        // The dates have one form (mm/dd/yyyy hh:nn): their column is as wide as that form.
        header()->setSectionResizeMode(3, QHeaderView::Fixed);
        header()->resizeSection(3, std::max(fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00")),
                                            header()->fontMetrics().horizontalAdvance(files_->headerData(3, Qt::Horizontal).toString())) +
                                       3 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12);
    }
    // The model reads the folder in the background, so rows may still be missing when changed is
    // emitted below. The directoryLoaded connection fits the column and emits changed again once
    // they are in.
    setRootIndex(files_->setRootPath(clean));
    directory_ = WithSlash(clean);
    FitNameColumn();
    emit changed();
    return true;
}

void FileListView::Refresh() {
    if (directory_ == Drives()) {
        ShowDrives();
        return;
    }
    // The file system model keeps what it once read (a file's size from before it was written
    // to, for one): a fresh model reads the folder anew.
    QFileSystemModel* stale = files_;
    const bool shown = model() == stale;
    files_ = NewFileModel();
    if (shown) setModel(nullptr);  // SetDirectory below sets the fresh model up
    stale->deleteLater();
    const QString d = directory_;
    // Without this, SetDirectory would take the folder for the one already shown and leave the
    // view without a model. If the folder has gone, the volumes are shown instead.
    directory_.clear();
    if (!SetDirectory(d)) ShowDrives();
}

void FileListView::Activated(const QModelIndex& index) {
    const QString path = PathOf(index);
    if (path.endsWith('/')) SetDirectory(path);
}

// ---- DirTreeCombo --------------------------------------------------------------------------

DirTreeCombo::DirTreeCombo(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    button_->setArrowType(Qt::DownArrow);
    button_->setToolTip(tr("choose a folder"));
    connect(button_, &QToolButton::clicked, this, &DirTreeCombo::OpenTree);
    connect(edit_, &QLineEdit::returnPressed, this, [this] { SetSelectedPath(edit_->text()); });
    setFocusProxy(edit_);
}

QString DirTreeCombo::Text() const { return edit_->text(); }

// A folder that does not exist changes nothing, so after Enter on a mistyped path Text() holds the
// typed text while SelectedPath() keeps the last valid choice.
bool DirTreeCombo::SetSelectedPath(const QString& folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QString clean = QDir::cleanPath(folder);
    selected_ = WithSlash(clean).toStdString();
    edit_->setText(QString::fromStdString(selected_));
    // The bound view moves first, so handlers of changed find it on the new folder.
    if (fileList_) fileList_->SetDirectory(clean);
    emit changed();
    return true;
}

void DirTreeCombo::OpenTree() {
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* tree = new FolderTree(popup);
    layout->addWidget(tree);
    const QString start = selected_.empty() ? QDir::homePath() : QString::fromStdString(selected_);
    tree->ShowFolder(start);
    connect(tree, &QAbstractItemView::clicked, popup, [this, tree, popup] {
        const std::string path = tree->SelectedPath();
        // "?" is the tree's answer for no selection; the popup then closes without a choice.
        if (path != "?") SetSelectedPath(QString::fromStdString(path));
        popup->close();
    });
    popup->resize(std::max(width(), 240), treeHeight_);
    // The popup is a window of its own, so the box's lower left corner is converted to screen
    // coordinates.
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    tree->setFocus();
}

// ---- DriveComboBox -------------------------------------------------------------------------

DriveComboBox::DriveComboBox(QWidget* parent) : QComboBox(parent) {
    // Long labels must not widen the page: the box takes the room the layout gives it.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(10);
    Reload();
    // An index into volumes_ is also the entry's index in the box, because Fill adds the volumes
    // first and in the same order.
    const int current = VolumeIndexFor(volumes_, QDir::currentPath());
    if (current >= 0) setCurrentIndex(current);
    // The user's choice counts as a drive change also when it is the volume already shown (with a
    // single volume there is no other to choose).
    connect(this, &QComboBox::activated, this, [this] { emit driveChanged(); });
}

void DriveComboBox::Reload() {
    volumes_ = UserVolumes();
    Fill();
}

void DriveComboBox::SetRemotes(const std::vector<std::string>& remotes) {
    if (remotes == remotes_) return;
    remotes_ = remotes;
    Fill();
}

void DriveComboBox::Fill() {
    // The chosen entry is remembered by its data, not its index, which shifts when volumes come or
    // go. It must be read before clear(). If the entry is gone the first one is chosen, and no
    // signal tells of it.
    const std::string was = Drive();
    const bool blocked = blockSignals(true);
    clear();
    for (const VolumeEntry& v : volumes_) addItem(VolumeIcon(v), v.display, v.mountPoint);
    // The separator takes an index too: with two volumes and two remotes it is entry 2 and the
    // remotes are 3 and 4.
    if (!remotes_.empty()) insertSeparator(count());
    const QIcon remoteIcon = ThemeIcon(QStringLiteral("folder-remote"), QStyle::SP_DriveNetIcon);
    for (const std::string& r : remotes_)
        addItem(remoteIcon, QString::fromStdString(r) + ":  [rclone]", QString::fromStdString(RemoteDestinationText({r, ""})));
    int keep = 0;
    // The separator's data reads as empty text, so without the check on was an empty earlier
    // choice would match it.
    for (int i = 0; i < count(); ++i)
        if (!was.empty() && itemData(i).toString().toStdString() == was) keep = i;
    setCurrentIndex(keep);
    // The earlier state is put back rather than plain false, so a block set by a caller outlasts
    // this call.
    blockSignals(blocked);
}

std::string DriveComboBox::Drive() const { return currentIndex() < 0 ? std::string() : currentData().toString().toStdString(); }

std::string DriveComboBox::Remote() const {
    const std::optional<RemoteFolder> remote = RemoteFolderOf(Drive());
    return remote ? remote->remote : std::string();
}

bool DriveComboBox::SelectDriveFor(const QString& path) {
    int i = -1;
    // A remote is found by the same text Fill stored for it, built with an empty folder, so any
    // folder on that remote leads to its one entry. A remote that is not listed gives false and
    // the volumes are not tried.
    if (const std::optional<RemoteFolder> remote = RemoteFolderOf(path.toStdString()))
        i = findData(QString::fromStdString(RemoteDestinationText({remote->remote, ""})));
    else
        i = VolumeIndexFor(volumes_, path);
    if (i < 0) return false;
    if (i != currentIndex()) {
        setCurrentIndex(i);
        emit driveChanged();
    }
    return true;
}

}  // namespace ok
