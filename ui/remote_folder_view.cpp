#include "ui/remote_folder_view.h"

#include <QPainter>
#include <QStyle>
#include <QThread>

#include "ui/app_look.h"

namespace ok {

namespace {

// The entry that goes up: its text, and its role's data, which no folder name can be.
const QString kUp = QStringLiteral("..");
constexpr int kFolderRole = Qt::UserRole;

}  // namespace

RemoteFolderView::RemoteFolderView(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    // Small icons, as the file view of a disk shows its folders.
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(icon, icon));
    connect(this, &QListWidget::itemActivated, this, &RemoteFolderView::Open);
}

RemoteFolderView::~RemoteFolderView() {
    // rclone ends within its time limit; its answer has no one left to go to.
    if (thread_) {
        thread_->disconnect(this);
        thread_->wait();
        delete thread_;
    }
}

void RemoteFolderView::SetFolder(const RemoteFolder& folder) {
    if (thread_) {
        pending_ = folder;
        return;
    }
    Start(folder);
}

void RemoteFolderView::Start(const RemoteFolder& folder) {
    asked_ = folder;
    auto result = std::make_shared<std::optional<std::vector<std::string>>>();
    thread_ = QThread::create([folder, result] { *result = ListRemoteFolders(folder.remote, folder.path); });
    connect(thread_, &QThread::finished, this, [this, folder, result] {
        thread_->deleteLater();
        thread_ = nullptr;
        if (pending_) {
            // The user has gone on meanwhile: the later folder is the one to show.
            const RemoteFolder next = *pending_;
            pending_.reset();
            Start(next);
            return;
        }
        Listed(folder, *result);
    });
    viewport()->update();
    thread_->start();
}

void RemoteFolderView::Listed(const RemoteFolder& folder, const std::optional<std::vector<std::string>>& folders) {
    if (folders) {
        failed_.clear();
        folder_ = folder;
        Fill(*folders);
    } else {
        failed_ = QString::fromStdString(folder.remote + ":" + folder.path);
        // A remote that cannot be listed at all still shows as the one chosen.
        if (folder_.remote != folder.remote) {
            folder_ = folder;
            clear();
        }
    }
    viewport()->update();
    emit listed();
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
    const bool empty = count() <= (folder_.path.empty() ? 0 : 1);
    if (!Busy() && failed_.isEmpty() && !empty) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const int margin = 2 * fontMetrics().averageCharWidth();
    QRect area = viewport()->rect().adjusted(margin, margin, -margin, -margin);
    if (count() > 0) area.setTop(visualItemRect(item(count() - 1)).bottom() + margin);
    QString text;
    if (Busy())
        text = tr("Listing %1 ...").arg(QString::fromStdString(asked_.remote + ":" + asked_.path));
    else if (!failed_.isEmpty())
        text = tr("rclone could not list %1 (is the remote reachable?). Refresh tries again.").arg(failed_);
    else
        text = tr("No folders here: the backup goes into this folder.");
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
}

}  // namespace ok
