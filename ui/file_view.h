#pragma once
// The file-browsing controls of the window layer, on Qt's file system model:
//   FileListBox   the files of one folder matching a wildcard mask (FileListBox1, FileListBox2);
//                 a drag source for its selected files.
//   FileListView  the entries of one folder, or the overview of the volumes ("Drives")
//                 (TLsFileListView25: LsFileListView252, LsFileListView254).
//   DirTreeCombo  a path box with a drop-down folder tree bound to a FileListView
//                 (TLsDirTreeCombo25: LsDirTreeCombo254).
//   DriveComboBox a chooser of the volumes a user sees (DriveComboBox1, DriveComboBox2).
// Folder paths read from these controls keep their case and end in exactly one '/'.
// The file list reads its one folder itself (not through Qt's file system model, which keeps
// showing folders it was once pointed at, as if they were files, and can lose its root when the
// filter changes while a folder is still being read), so that a drop adds what the list shows.
#include <QComboBox>
#include <QListView>
#include <QTreeView>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/volume_list.h"

class QFileSystemModel;
class QFileSystemWatcher;
class QTimer;
class QLineEdit;
class QStandardItemModel;
class QToolButton;

namespace ok {

class FileListBox : public QListView {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    // Shows the files of folder; "" shows nothing.
    void SetFolder(const QString& folder);
    // The folder shown, with one trailing '/', or "" when none.
    std::string Folder() const;
    // The wildcard mask ("*.*", "*.txt", several separated by ';'), matched as a set line's mask
    // is ("*.*" shows every file, dot-files and names without a dot too); an empty mask shows
    // every file.
    void SetMask(const QString& mask);
    // The selected files: full paths, and names alone, in the order shown.
    std::vector<std::string> SelectedFiles() const;
    std::vector<std::string> SelectedNames() const;
    // The model behind the list: one row per file shown, its name as the text.
    QAbstractItemModel* FileModel() const;

signals:
    // The selected files changed.
    void changed();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    // Without a folder, a hint where the files come from.
    void paintEvent(QPaintEvent* event) override;

private:
    // Lists the folder again (it changed on disk, or the mask did), keeping the selected names.
    void Reload();

    QStandardItemModel* model_;
    QFileSystemWatcher* watcher_;
    QTimer* reload_;
    QString folder_;
    QStringList patterns_;
};

class FileListView : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    // The text that shows the overview of every volume.
    static QString Drives() { return QStringLiteral("Drives"); }

    // The folder shown with its trailing '/', or "Drives".
    std::string Directory() const;
    // Shows folder, or the overview for "Drives". A folder that does not exist, or the one
    // already shown, changes nothing; returns whether the view now shows something new.
    bool SetDirectory(const QString& folder);
    // Re-reads the folder shown.
    void Refresh();
    // The full path of the item last clicked ("" before any click).
    std::string ClickedPath() const { return clicked_; }
    void SetShowColumnHeaders(bool show);

signals:
    // The content or the selection changed (also without a click).
    void changed();
    // The user clicked an item.
    void itemClicked();

public:
    // A file's size as the view shows it: "512 bytes", "12 KB", "3.4 MB", "120 MB".
    static QString SizeText(qint64 bytes);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowDrives();
    void FitNameColumn();
    QFileSystemModel* NewFileModel();
    void Activated(const QModelIndex& index);
    QString PathOf(const QModelIndex& index) const;

    QFileSystemModel* files_;
    QStandardItemModel* drives_;
    QString directory_;
    std::string clicked_;
};

class DirTreeCombo : public QWidget {
    Q_OBJECT
public:
    explicit DirTreeCombo(QWidget* parent = nullptr);

    // The folder list bound to this box: choosing a folder shows it there.
    void SetFileList(FileListView* view) { fileList_ = view; }
    // The chosen folder's path with one trailing '/', or "" before any choice.
    std::string SelectedPath() const { return selected_; }
    // Chooses folder (as a choice in the drop-down tree would); false when it does not exist.
    bool SetSelectedPath(const QString& folder);
    QString Text() const;
    // Height of the drop-down tree in pixels.
    int TreeHeight() const { return treeHeight_; }

signals:
    void changed();

private:
    void OpenTree();

    QLineEdit* edit_;
    QToolButton* button_;
    FileListView* fileList_ = nullptr;
    std::string selected_;
    int treeHeight_ = 240;
};

class DriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DriveComboBox(QWidget* parent = nullptr);

    // Lists the volumes again, keeping the chosen one when it is still there.
    void Reload();
    // The rclone remotes listed below the volumes, after a separator (none: the volumes alone);
    // the chosen entry stays chosen when it is still listed.
    void SetRemotes(const std::vector<std::string>& remotes);
    // The chosen volume's mount point with one trailing '/', or the chosen remote's own folder
    // ("rclone:NAME:"); "" when none.
    std::string Drive() const;
    // The name of the chosen remote; "" when a volume (or nothing) is chosen.
    std::string Remote() const;
    // Chooses the volume that holds path, or the remote a remote destination names; emits
    // driveChanged when that is another entry than the one shown. False when no entry holds path.
    bool SelectDriveFor(const QString& path);

signals:
    // A volume was chosen by the user (the one shown too), or SelectDriveFor chose another one.
    void driveChanged();

private:
    // The entries again from volumes_ and remotes_, keeping the chosen one.
    void Fill();

    std::vector<VolumeEntry> volumes_;
    std::vector<std::string> remotes_;
};

}  // namespace ok
