#include "ui/remote_folder_view.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "ui/app_look.h"

namespace ok {

namespace {

// The entry that goes up: its text, and its role's data, which no folder name can be.
const QString kUp = QStringLiteral("..");
constexpr int kFolderRole = Qt::UserRole;

// Busy while rclone runs (a far remote may take seconds).
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

RemoteFolderView::RemoteFolderView(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // Small icons, as the file view of a disk shows its folders.
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(icon, icon));
    connect(this, &QListWidget::itemActivated, this, &RemoteFolderView::Open);
}

bool RemoteFolderView::SetFolder(const RemoteFolder& folder) {
    std::optional<std::vector<std::string>> folders;
    {
        BusyCursor busy;
        folders = ListRemoteFolders(folder.remote, folder.path);
    }
    if (!folders) {
        failed_ = QString::fromStdString(folder.remote + ":" + folder.path);
        // A remote that cannot be listed at all still shows as the one chosen.
        if (folder_.remote != folder.remote) {
            folder_ = folder;
            clear();
            emit changed();
        }
        viewport()->update();
        return false;
    }
    failed_.clear();
    const bool moved = folder.remote != folder_.remote || folder.path != folder_.path;
    folder_ = folder;
    Fill(*folders);
    if (moved) emit changed();
    return true;
}

void RemoteFolderView::Refresh() {
    if (!folder_.remote.empty()) SetFolder(folder_);
}

void RemoteFolderView::Fill(const std::vector<std::string>& folders) {
    clear();
    const QIcon folderIcon = ThemeIcon(QStringLiteral("folder"), QStyle::SP_DirIcon);
    if (!folder_.path.empty()) {
        auto* up = new QListWidgetItem(ThemeIcon(QStringLiteral("go-up"), QStyle::SP_FileDialogToParent), kUp, this);
        up->setData(kFolderRole, kUp);
        up->setToolTip(tr("The folder above"));
    }
    for (const std::string& name : folders) {
        auto* item = new QListWidgetItem(folderIcon, QString::fromStdString(name), this);
        item->setData(kFolderRole, QString::fromStdString(name));
    }
}

void RemoteFolderView::Open(QListWidgetItem* item) {
    if (!item) return;
    const QString name = item->data(kFolderRole).toString();
    RemoteFolder next = folder_;
    next.path = name == kUp ? ParentRemotePath(folder_.path) : folder_.path + name.toStdString() + "/";
    SetFolder(next);
}

void RemoteFolderView::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (count() > (folder_.path.empty() ? 0 : 1) && failed_.isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = 2 * fontMetrics().averageCharWidth();
    QRect area = viewport()->rect().adjusted(margin, margin, -margin, -margin);
    if (count() > 0) area.setTop(visualItemRect(item(count() - 1)).bottom() + margin);
    const QString text = !failed_.isEmpty()
                             ? tr("rclone could not list %1 (is the remote reachable?). Refresh tries again.").arg(failed_)
                             : tr("No folders here: the backup goes into this folder.");
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

}  // namespace ok
