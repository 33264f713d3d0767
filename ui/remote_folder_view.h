#pragma once
// The folders of an rclone remote, for choosing a destination off the machine: the list of one
// folder's subfolders, with ".." to go up; activating a folder (double-click, Enter) opens it.
// The folder shown is the destination (as the destination page's file view does for a disk).
// Listing runs rclone (app/remote_list.h), with a time limit, while the cursor shows busy.
#include <QListWidget>
#include <QString>

#include "app/remote_list.h"

namespace ok {

class RemoteFolderView : public QListWidget {
    Q_OBJECT
public:
    explicit RemoteFolderView(QWidget* parent = nullptr);

    // Shows folder and its subfolders; returns false, and keeps what it showed, when rclone cannot
    // list it (then the view says so while it shows nothing else).
    bool SetFolder(const RemoteFolder& folder);
    // The folder shown (its remote "" before the first SetFolder).
    const RemoteFolder& Folder() const { return folder_; }
    // The destination text of the folder shown: rclone:REMOTE:PATH.
    std::string Destination() const { return RemoteDestinationText(folder_); }
    // Lists the folder shown again.
    void Refresh();
    // The last listing failed (the view says so).
    bool ListingFailed() const { return !failed_.isEmpty(); }

signals:
    // Another folder is shown.
    void changed();

protected:
    // Without folders, a line saying there are none, or that rclone could not list the folder.
    void paintEvent(QPaintEvent* event) override;

private:
    void Open(QListWidgetItem* item);
    void Fill(const std::vector<std::string>& folders);

    RemoteFolder folder_;
    QString failed_;  // what could not be listed ("" when the last listing worked)
};

}  // namespace ok
