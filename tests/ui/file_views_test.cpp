// The folder tree, file list, file view, path box and drive chooser, the volume list and the
// lines drops add.
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/ui/qt_test_environment.h"
#include "ui/file_view.h"
#include "ui/folder_tree.h"
#include "ui/volume_list.h"

namespace {

// Runs the file widgets on real folders and files that the tests make, and checks the paths they
// report, the names they list and the signals they send. Paths of folders come back with one
// trailing slash, whichever way they were given. Listings can be filled in after a call has
// returned, so several checks wait for the rows instead of reading them at once. The volume tests
// at the end use fixed tables for the rules and the machine's own volumes for the rest.
void MakeFile(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // ASSERT_TRUE leaves this helper only: the failure is recorded and the calling test goes on.
    // The file is created empty and closed when f is destroyed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(FolderTreeTest, SelectedPathKeepsCaseAndHasOneTrailingSeparator) {
    oktest::TempDir dir;
    const std::string folder = dir / "Mixed Case";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    ok::FolderTree tree;
    // "?" stands for no folder selected; it comes back after clearSelection below.
    EXPECT_EQ(tree.SelectedPath(), "?");
    EXPECT_FALSE(tree.acceptDrops());
    QSignalSpy changed(&tree, &ok::FolderTree::changed);
    ASSERT_TRUE(tree.SelectPath(QString::fromStdString(folder + "/")));
    EXPECT_EQ(tree.SelectedPath(), folder + "/");
    // At least one, because a single selection may report more than one change.
    EXPECT_GE(changed.count(), 1);
    ASSERT_TRUE(tree.SelectPath("/"));
    // The root is its own separator and must not become "//".
    EXPECT_EQ(tree.SelectedPath(), "/");
    EXPECT_FALSE(tree.SelectPath(QString::fromStdString(dir / "missing")));
    // A path that does not exist is refused and leaves the selection where it was.
    EXPECT_EQ(tree.SelectedPath(), "/");
    tree.clearSelection();
    EXPECT_EQ(tree.SelectedPath(), "?");
}

// A folder of the test's own in the (test) home folder, whose listing other tests running at the
// same time do not change (they work in the temporary folder).
class QuietFolder {
public:
    // The process number keeps test programs running side by side apart. A folder left by an
    // earlier run with the same number is removed first, so the listing starts empty.
    QuietFolder() : path_(QDir::homePath().toStdString() + "/folder-tree-" + std::to_string(QCoreApplication::applicationPid())) {
        QDir(QString::fromStdString(path_)).removeRecursively();
        QDir().mkpath(QString::fromStdString(path_));
    }
    ~QuietFolder() { QDir(QString::fromStdString(path_)).removeRecursively(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Rows that arrive late push the rows below them down, so a tree that scrolled too early would
// lose its folder or have it slide away under the mouse. The test makes many such rows and checks
// that the tree reports Settled only when its folder has its final place.
TEST(FolderTreeTest, OpensOnItsFolderOnlyOnceTheWayThereIsReadAndThenStaysPut) {
    // A start folder with many siblings on its way, as a home folder has.
    QuietFolder dir;
    // Names a1000 to a1299 sort before m, so all 300 rows lie above the way to the start folder.
    // Counting from 1000 keeps the numbers at four digits.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / ("a" + std::to_string(1000 + i)))));
    const std::string start = dir / "m/start";
    // Inside m, the names 1000 to 1199 sort before start and put 200 more rows above it.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / ("m/" + std::to_string(1000 + i)))));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(start)));
    ok::FolderTree tree;
    tree.resize(900, 300);  // wide enough for the test folder's depth, wherever the build tree is
    tree.ShowFolder(QString::fromStdString(start));
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    // While the way is read: a click selects nothing.
    if (!tree.Settled()) {
        // On a fast machine the tree may be settled already, and then this part is skipped.
        // Otherwise the click falls on a row near the top, which could still move.
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(40, 10));
        EXPECT_EQ(tree.SelectedPath(), "?");
    }
    ASSERT_TRUE(oktest::WaitFor([&] { return tree.Settled(); }));
    // The index comes from the model the trees share, so it is valid for this tree's visualRect.
    // The rectangle is in viewport coordinates, as the mouse click below needs it.
    const QModelIndex index = ok::FolderTree::SharedModel()->index(QString::fromStdString(start));
    const QRect shown = tree.visualRect(index);
    EXPECT_TRUE(tree.viewport()->rect().contains(shown.center())) << "the start folder is in view";
    // Nothing moves any more by itself.
    QTest::qWait(400);
    EXPECT_EQ(tree.visualRect(index), shown);
    // And a click hits the folder under the mouse.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, shown.center());
    EXPECT_EQ(tree.SelectedPath(), start + "/");
}

TEST(FileListBoxTest, FilesOfTheFolderMatchingTheMask) {
    oktest::TempDir dir;
    // The names cover the edges of a mask: Notes.TXT differs in case, .hidden.txt begins with a
    // dot, README has no dot at all, and c.txt2 goes on after the ending.
    for (const char* name : {"a.txt", "b.doc", "README", ".hidden.txt", ".bashrc", "Notes.TXT", "c.txt2"})
        MakeFile(dir / name);
    // A folder whose name fits "*.txt", so it would show up in that case if folders were let
    // through.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / "sub.txt")));
    ok::FileListBox list;
    EXPECT_EQ(list.Folder(), "");
    EXPECT_TRUE(list.SelectedFiles().empty());
    list.SetFolder(QString::fromStdString(dir.path()));
    EXPECT_EQ(list.Folder(), dir.path() + "/");
    QAbstractItemModel* m = list.FileModel();
    // Asks for the root index at every call, since it can change with the folder. The names are
    // sorted by bytes, which puts dots before capitals and capitals before small letters, as in
    // the expected lists.
    auto names = [&] {
        std::vector<std::string> out;
        for (int r = 0; r < m->rowCount(list.rootIndex()); ++r) out.push_back(m->index(r, 0, list.rootIndex()).data().toString().toStdString());
        std::sort(out.begin(), out.end());
        return out;
    };
    // The mask is a set line's: the list shows what a drop of the folder would back up. Folders
    // are never listed.
    const std::vector<std::string> every{".bashrc", ".hidden.txt", "Notes.TXT", "README", "a.txt", "b.doc", "c.txt2"};
    // For "*.txt" the list keeps .hidden.txt, a.txt and, as case does not count, Notes.TXT; c.txt2
    // falls out because the mask must match to the end. A semicolon separates two masks, and an
    // empty mask works like "*.*".
    const struct {
        const char* mask;
        std::vector<std::string> shown;
    } cases[] = {
        {"*.*", every},  // every name, dot-files and names without a dot too
        {"*.txt", {".hidden.txt", "Notes.TXT", "a.txt"}},
        {"*.doc;READ*", {"README", "b.doc"}},
        {"", every},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        list.SetMask(c.mask);
        // The filter may take effect after SetMask has returned, so the names are read until they
        // fit. On a timeout the names last shown are printed.
        ASSERT_TRUE(oktest::WaitFor([&] { return names() == c.shown; })) << ::testing::PrintToString(names());
    }
    list.selectAll();
    EXPECT_EQ(list.SelectedFiles().size(), every.size());
    // SelectedFiles gives full paths, not bare names.
    EXPECT_EQ(list.SelectedFiles().front().rfind(dir.path() + "/", 0), 0u);
    list.SetFolder("");
    // An empty folder name takes the list back to showing no folder, and the selection goes with
    // it.
    EXPECT_EQ(list.Folder(), "");
    EXPECT_TRUE(list.SelectedFiles().empty());
}

TEST(FileListBoxTest, ShowsOnlyTheFilesOfItsFolderWhateverItShowedBefore) {
    oktest::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / "skip.d")));
    MakeFile(dir / "a.txt");
    MakeFile(dir / "skip.d/inner.txt");
    ok::FileListBox list;
    auto names = [&] {
        std::vector<std::string> out;
        QAbstractItemModel* m = list.FileModel();
        for (int r = 0; r < m->rowCount(list.rootIndex()); ++r)
            out.push_back(m->index(r, 0, list.rootIndex()).data().toString().toStdString());
        return out;
    };
    // A folder shown first, then its parent, with the mask changed at once: the parent's files
    // alone, never the folder shown before.
    list.SetFolder(QString::fromStdString(dir / "skip.d"));
    // Read without a wait, so the files must be listed by the time SetFolder returns.
    EXPECT_EQ(names(), std::vector<std::string>{"inner.txt"});
    list.SetFolder(QString::fromStdString(dir.path()));
    list.SetMask("*.*");
    // Gives late results for the folder shown first time to arrive, where they could spoil the
    // listing.
    QTest::qWait(300);
    EXPECT_EQ(list.Folder(), dir.path() + "/");
    EXPECT_EQ(names(), std::vector<std::string>{"a.txt"});

    // A file that appears on disk is shown, and the selection stays on its file.
    list.selectAll();
    QSignalSpy changed(&list, &ok::FileListBox::changed);
    MakeFile(dir / "b.txt");
    ASSERT_TRUE(oktest::WaitFor([&] { return names().size() == 2; }));
    // The names are not sorted here, so the list itself has to keep them in order.
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    // a.txt was the one file when everything was selected. The new row must neither join the
    // selection nor take it over.
    EXPECT_EQ(list.SelectedNames(), std::vector<std::string>{"a.txt"});
}

// SetDirectory returns true only when the view changes: false stands both for a place already
// shown and for one that does not exist. "Drives" is the name for the list of volumes, where a new
// view starts.
TEST(FileListViewTest, DirectoryRules) {
    oktest::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / "inner")));
    ok::FileListView view;
    EXPECT_EQ(view.Directory(), "Drives");
    EXPECT_FALSE(view.SetDirectory("Drives"));
    EXPECT_TRUE(view.SetDirectory(QString::fromStdString(dir.path())));
    EXPECT_EQ(view.Directory(), dir.path() + "/");
    // The same folder with a slash at its end is no change, so the two forms have to be brought
    // into one before they are compared.
    EXPECT_FALSE(view.SetDirectory(QString::fromStdString(dir.path() + "/")));  // already shown
    EXPECT_FALSE(view.SetDirectory(QString::fromStdString(dir / "missing")));
    EXPECT_EQ(view.Directory(), dir.path() + "/");
    EXPECT_TRUE(view.SetDirectory("Drives"));
    EXPECT_EQ(view.Directory(), "Drives");
    EXPECT_GE(view.model()->rowCount(), 1);  // the volumes
    EXPECT_EQ(view.ClickedPath(), "");
}

TEST(FileListViewTest, DatesShowInTheProgramsFixedForm) {
    oktest::TempDir dir;
    MakeFile(dir / "a.txt");
    // 3 June 2001, 09:05 local time.
    QFile file(QString::fromStdString(dir / "a.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // setFileTime needs the file to be open. The 30 seconds are there to show that the view leaves
    // them out.
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2001, 6, 3), QTime(9, 5, 30)), QFileDevice::FileModificationTime));
    file.close();
    ok::FileListView view;
    ASSERT_TRUE(view.SetDirectory(QString::fromStdString(dir.path())));
    QAbstractItemModel* m = view.model();
    ASSERT_TRUE(oktest::WaitFor([&] { return m->rowCount(view.rootIndex()) == 1; }));
    // Column 3 of a QFileSystemModel is the date. The month comes first, so 3 June reads 06/03,
    // whatever the locale of the machine.
    EXPECT_EQ(m->index(0, 3, view.rootIndex()).data().toString(), "06/03/2001 09:05");
}

TEST(FileListViewTest, RefreshShowsTheSizeAFileHasNow) {
    // An archive segment still being written when the folder was read, then finished.
    oktest::TempDir dir;
    const std::string segment = dir / "home.001";
    oktest::WriteAll(segment, std::string(395, 's'));
    ok::FileListView view;
    ASSERT_TRUE(view.SetDirectory(QString::fromStdString(dir.path())));
    // Looks the model up at each call, because the view may have another one after Refresh. -1
    // means that the view shows no file system model or that the file is not listed yet.
    auto sizeShown = [&]() -> qint64 {
        auto* files = qobject_cast<QFileSystemModel*>(view.model());
        if (!files) return -1;
        const QModelIndex i = files->index(QString::fromStdString(segment));
        return i.isValid() ? files->size(i) : -1;
    };
    ASSERT_TRUE(oktest::WaitFor([&] { return sizeShown() == 395; }));
    // Writing to an existing file adds or removes no name in the folder, so watching the folder
    // need not reveal the new size. Refresh has to read it again.
    oktest::WriteAll(segment, std::string(535167, 's'));
    QSignalSpy changed(&view, &ok::FileListView::changed);
    view.Refresh();
    EXPECT_TRUE(oktest::WaitFor([&] { return sizeShown() == 535167; })) << sizeShown();
    EXPECT_EQ(view.Directory(), dir.path() + "/");
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(view.model()->columnCount(), 4);
    // Column 2 is the type in a QFileSystemModel. Hiding a column is a setting of the view's
    // header, which a change of model can undo.
    EXPECT_TRUE(view.isColumnHidden(2)) << "the fresh listing has the columns of the first";
}

// A refused path must send no signal, and an accepted one exactly one. The bound view follows
// without a call of its own.
TEST(DirTreeComboTest, ChoosingAFolderShowsItInTheBoundView) {
    oktest::TempDir dir;
    ok::DirTreeCombo combo;
    ok::FileListView view;
    combo.SetFileList(&view);
    EXPECT_EQ(combo.TreeHeight(), 240);
    QSignalSpy changed(&combo, &ok::DirTreeCombo::changed);
    EXPECT_FALSE(combo.SetSelectedPath(QString::fromStdString(dir / "missing")));
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(combo.SetSelectedPath(QString::fromStdString(dir.path())));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(combo.SelectedPath(), dir.path() + "/");
    EXPECT_EQ(combo.Text().toStdString(), dir.path() + "/");
    EXPECT_EQ(view.Directory(), dir.path() + "/");
}

TEST(VolumeListTest, APathBelongsToTheLongestMountPointHoldingIt) {
    const std::vector<ok::VolumeEntry> volumes = {{"/", "", "/", ""}, {"/home/", "", "/home/", ""}, {"/media/usb/", "USB", "", ""}};
    EXPECT_EQ(ok::VolumeIndexFor(volumes, "/home/ann/docs"), 1);
    EXPECT_EQ(ok::VolumeIndexFor(volumes, "/home"), 1);
    EXPECT_EQ(ok::VolumeIndexFor(volumes, "/homework"), 0);
    EXPECT_EQ(ok::VolumeIndexFor(volumes, "/media/usb/BAK/"), 2);
    EXPECT_EQ(ok::VolumeIndexFor({}, "/x"), -1);

    const std::vector<ok::VolumeEntry> real = ok::UserVolumes();
    ASSERT_FALSE(real.empty());
    EXPECT_EQ(real.front().mountPoint, "/");
    for (const ok::VolumeEntry& v : real) {
        EXPECT_TRUE(v.mountPoint.endsWith('/'));
        EXPECT_TRUE(v.display.startsWith(v.mountPoint));
    }
}

TEST(DriveComboBoxTest, ChoosingTheVolumeThatHoldsAPath) {
    ok::DriveComboBox box;
    ASSERT_GE(box.count(), 1);
    QSignalSpy changed(&box, &ok::DriveComboBox::driveChanged);
    box.setCurrentIndex(0);
    // Counted from here, since setting the index may or may not have sent a signal, depending on
    // what the box showed first.
    const int before = changed.count();
    ASSERT_TRUE(box.SelectDriveFor("/"));
    EXPECT_EQ(box.Drive(), "/");
    EXPECT_EQ(changed.count(), before);  // the same volume: no change
    // A relative path begins with no mount point, so no volume holds it.
    EXPECT_FALSE(box.SelectDriveFor("relative/path"));
    // The user choosing the volume shown is a drive change all the same.
    emit box.activated(0);
    // activated is emitted by hand because QComboBox sends it for a user's choice, even when the
    // item stays the same. SelectDriveFor, by contrast, stays silent if the volume is already
    // shown.
    EXPECT_EQ(changed.count(), before + 1);
}

}  // namespace
