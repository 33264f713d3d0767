// The window as a new user meets it, in the states that showed a fault: the status panel after a
// background refresh of the selection page's lists, the transfer window's bar and counts at the
// end of a run, and the small things (the Go page's exclusion group, the search's Step 4 buttons,
// the restore list's buttons, the destination list's Name column, the tree at scale 2, Esc).
#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include "platform/file_system.h"
#include "tests/ui/window_fixture.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/options_dialog.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

class WindowFaults : public oktest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QString Panel3() const { return window.StatusPanel(3)->text(); }

    // The selection page with src chosen in the folder tree, as a user leaves it before going to
    // another page.
    void ChooseFolderOnTheSelectionPage() {
        window.new1->click();
        ASSERT_EQ(window.CurrentBackupPage(), "TabSheet4");
        ASSERT_TRUE(window.DirTree1->SelectPath(Q(src)));
        ASSERT_TRUE(oktest::WaitFor([&] { return window.FileListBox1->Folder() == src; }));
    }

    // What a background refresh does: the file chosen in the file list goes away on disk (the
    // list reads its folder again), and the tree's selection model tells its selection once more
    // (as it does when the model sorts or reads again the folders around it).
    void RefreshTheSelectionPageInTheBackground(const std::string& chosenFile) {
        ASSERT_TRUE(QFile::remove(Q(chosenFile)));
        QTest::qWait(600);  // the file list reads a changed folder again after 150 ms
        QItemSelectionModel* treeSelection = window.DirTree1->selectionModel();
        emit treeSelection->selectionChanged(treeSelection->selection(), treeSelection->selection());
        QTest::qWait(50);
    }
    void ChooseFile(const std::string& name) {
        QAbstractItemModel* files = window.FileListBox1->FileModel();
        ASSERT_TRUE(oktest::WaitFor([&] { return !files->match(files->index(0, 0), Qt::DisplayRole, Q(name)).isEmpty(); }));
        window.FileListBox1->setCurrentIndex(files->match(files->index(0, 0), Qt::DisplayRole, Q(name)).front());
        ASSERT_EQ(Panel3().toStdString(), src + name);
    }
};

// Panel 3 says what the page showing is about; a refresh of the selection page's lists in the
// background left it empty ("N files archived" on the Restore page, "backing up to ..." at Go).
TEST_F(WindowFaults, ABackgroundRefreshOfTheSelectionPageLeavesPanel3AsItIs) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) oktest::WriteAll(src + name, std::string(name));
    BuildArchive("home", dest, {src + "a.txt", src + "b.txt"});
    ChooseFolderOnTheSelectionPage();
    ChooseFile("a.txt");

    window.OpenArchive(dest + "home.001");
    ASSERT_EQ(window.CurrentRestorePage(), "TabSheet7");
    ASSERT_EQ(Panel3(), "2 files archived");
    RefreshTheSelectionPageInTheBackground(src + "a.txt");
    EXPECT_EQ(Panel3(), "2 files archived");

    // The same at Go, once the set has a line and a destination.
    ASSERT_TRUE(window.ShowPage("TabSheet4"));
    window.backupboxDragDrop(window.DirTree1);
    ChooseFile("b.txt");
    chooserAnswers.push_back(tmp / "week.set");
    WalkToGoPage(dest);
    ASSERT_EQ(Panel3().toStdString(), "backing up to " + dest);
    RefreshTheSelectionPageInTheBackground(src + "b.txt");
    EXPECT_EQ(Panel3().toStdString(), "backing up to " + dest);

    // On the selection page itself the panel follows the file chosen there.
    ASSERT_TRUE(window.ShowPage("TabSheet4"));
    ChooseFile("c.txt");
}

}  // namespace
