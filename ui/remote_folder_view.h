#pragma once
// The folders of an rclone remote, for choosing a destination off the machine: the list of one
// folder's subfolders, with ".." to go up; activating a folder (double-click, Enter) opens it.
// The folder shown is the destination (as the destination page's file view does for a disk).
// rclone lists a folder on a thread of its own (app/remote_list.h, with a time limit), so that a
// far or slow remote never holds the window; the list says what it is waiting for meanwhile.
#include <QListWidget>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/remote_list.h"

class QThread;

namespace ok {

class RemoteFolderView : public QListWidget {
    Q_OBJECT
public:
    explicit RemoteFolderView(QWidget* parent = nullptr);
    ~RemoteFolderView() override;

    // Lists folder and shows it once rclone has answered; when rclone cannot list it, the view
    // keeps the folder it showed and says so (a remote that cannot be listed at all is shown
    // empty, as the one chosen). A request made while a listing runs waits for it; the last one
    // made is the one shown.
    void SetFolder(const RemoteFolder& folder);
    // The folder shown (its remote "" before the first listing ends).
    const RemoteFolder& Folder() const { return folder_; }
    // The destination text of the folder shown: rclone:REMOTE:PATH.
    std::string Destination() const { return RemoteDestinationText(folder_); }
    // Lists the folder shown again.
    void Refresh();
    // A listing runs.
    bool Busy() const { return thread_ != nullptr; }
    // The last listing failed (the view says so).
    bool ListingFailed() const { return !failed_.isEmpty(); }

signals:
    // A listing ended, whether or not it worked: Folder() is what the view shows now.
    void listed();

protected:
    // While rclone works, and without folders, a line saying what the list waits for, that there
    // are none, or that rclone could not list the folder.
    void paintEvent(QPaintEvent* event) override;

private:
    void Open(QListWidgetItem* item);
    void Start(const RemoteFolder& folder);
    void Listed(const RemoteFolder& folder, const std::optional<std::vector<std::string>>& folders);
    void Fill(const std::vector<std::string>& folders);

    RemoteFolder folder_;
    QString failed_;  // what could not be listed ("" when the last listing worked)
    QThread* thread_ = nullptr;
    RemoteFolder asked_;                   // what the running listing lists
    std::optional<RemoteFolder> pending_;  // asked for while it runs
};

}  // namespace ok
