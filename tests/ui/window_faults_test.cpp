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
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "platform/file_system.h"
#include "tests/ui/window_fixture.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/options_dialog.h"
#include "ui/transfer_window.h"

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
    // The set week.set of one line, opened through File > Open.
    void OpenSet(const std::string& line) {
        oktest::WriteAll(tmp / "week.set", line + "\r\n");
        chooserAnswers.push_back(tmp / "week.set");
        window.open1->click();
        ASSERT_EQ(window.CurrentBackupPage(), "TabSheet4");
        ASSERT_EQ(core.state.SetName, "week");
    }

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

// At the end of a backup the bar was at 0 % beside "N of N files"; it ends full, and the
// megabytes done are the megabytes to do. A restore has a megabyte total too.
TEST_F(WindowFaults, TheTransferWindowsBarAndCountsAgreeAndEndFull) {
    for (int i = 0; i < 6; ++i) oktest::WriteAll(src + "f" + std::to_string(i) + ".bin", oktest::RandomBytes(300000, i));
    OpenSet(src + "*.*");
    WalkToGoPage(dest);
    window.BitBtn8->click();
    ASSERT_TRUE(WaitForTransferButton("OK") || WaitForTransferButton("Validate")) << TransferCaption().toStdString();
    EXPECT_EQ(Transfer()->ProgressBar2->value(), 100);
    EXPECT_EQ(Transfer()->counts->text(), "6 of 6 files, 1.7 of 1.7 MB");
    Transfer()->transbtn->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return Transfer() == nullptr; }));

    ASSERT_TRUE(oktest::Exists(dest + "week.001"));
    window.OpenArchive(dest + "week.001");
    ASSERT_EQ(core.pickedbox.Count(), 6u);
    window.select2->click();
    window.next2->click();
    window.different->click();
    window.Edit2->setText(Q(tmp / "out"));
    window.BitBtn3->click();
    ASSERT_EQ(window.CurrentRestorePage(), "TabSheet9");
    window.BitBtn2->click();
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->ProgressBar2->value(), 100);
    // The archive's blocks: the data hardly compresses, so they hold about what was backed up.
    const QString counts = Transfer()->counts->text();
    EXPECT_TRUE(counts.startsWith("6 of 6 files, 1.7 of 1.7 MB") || counts.startsWith("6 of 6 files, 1.8 of 1.8 MB"))
        << counts.toStdString();
    Transfer()->transbtn->click();
}

// While a run goes, the counts end with the time still needed, from the rate of the bytes done.
TEST_F(WindowFaults, TheTransferWindowTellsTheTimeStillNeeded) {
    ok::Ttransform t;
    ok::TransferView v;
    v.filesTotal = 10;
    v.bytesTotal = 10 * 1048576;
    t.Apply(v);
    EXPECT_EQ(t.counts->text(), "0 of 10 files, 0.0 of 10.0 MB");
    QTest::qWait(1100);
    v.filesDone = 1;
    v.bytesDone = 1048576;
    t.Apply(v);
    const QString text = t.counts->text();
    // A tenth in a little over a second: about ten seconds still needed.
    EXPECT_TRUE(text == "1 of 10 files, 1.0 of 10.0 MB, 0:10 left" || text == "1 of 10 files, 1.0 of 10.0 MB, 0:11 left" ||
                text == "1 of 10 files, 1.0 of 10.0 MB, 0:12 left")
        << text.toStdString();
    v.SetButton(ok::TransferButton::Ok);  // the run has ended
    v.filesDone = 10;
    v.bytesDone = v.bytesTotal;
    t.Apply(v);
    EXPECT_EQ(t.counts->text(), "10 of 10 files, 10.0 of 10.0 MB");
}

// Exclude Files and its group agree: the group shows while the box is ticked, and the box is
// ticked on the Go page when the set has exclusions (they apply, so they stay in view).
TEST_F(WindowFaults, TheExclusionGroupShowsOnlyWithExcludeFilesTicked) {
    oktest::WriteAll(src + "a.txt", std::string("a"));
    OpenSet(src + "*.*");
    WalkToGoPage(dest);
    EXPECT_FALSE(window.CheckBox2->isChecked());
    EXPECT_FALSE(window.GroupBox22->isVisibleTo(window.TabSheet11));
    window.CheckBox2->click();
    EXPECT_TRUE(window.GroupBox22->isVisibleTo(window.TabSheet11));
    window.CheckBox2->click();
    EXPECT_FALSE(window.GroupBox22->isVisibleTo(window.TabSheet11));

    // The set's exclusions, read at the page's entry: ticked and shown.
    oktest::WriteAll(programDir + "week.ex", src + "a.txt\r\n");
    window.BitBtn10->click();
    window.omnikeepnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet11");
    ASSERT_EQ(core.ListBox1.Count(), 1u);
    EXPECT_TRUE(window.CheckBox2->isChecked());
    EXPECT_TRUE(window.GroupBox22->isVisibleTo(window.TabSheet11));
    window.CheckBox2->click();  // they still apply: they stay in view
    EXPECT_TRUE(window.CheckBox2->isChecked());
    EXPECT_TRUE(window.GroupBox22->isVisibleTo(window.TabSheet11));
}

// The search's Step 4 buttons with an empty result list, and buttons drawn as buttons.
TEST_F(WindowFaults, ButtonsLookLikeButtonsAndStep4WaitsForResults) {
    for (QPushButton* b : {window.find2, window.select2, window.unselect2, window.remove0, window.find0,
                           window.clear0, window.add0})
        EXPECT_FALSE(b->isFlat()) << b->objectName().toStdString();
    core.ibox.AddLines({src + "a.doc", src + "b.doc"});
    for (QPushButton* b : {window.remove0, window.find0, window.clear0, window.add0}) b->setEnabled(true);
    window.clear0->click();
    for (QPushButton* b : {window.remove0, window.find0, window.clear0, window.add0})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

// The destination's file view: a long name is not cut, and sizes read in KB and MB as the
// boxes beside it do (not MiB).
TEST_F(WindowFaults, TheDestinationListShowsWholeNamesAndSizesInMB) {
    const std::string name = "bash_history_of_the_laptop.txt";
    oktest::WriteAll(dest + name, oktest::RandomBytes(3 * 1048576 + 500000, 3));
    oktest::WriteAll(dest + "small.txt", oktest::RandomBytes(5000, 4));
    OpenSet(src + "*.*");
    window.selectionnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet5");
    PickDestination(dest);
    ok::FileListView* view = window.LsFileListView252;
    ASSERT_EQ(view->Directory(), dest);
    QAbstractItemModel* m = view->model();
    ASSERT_TRUE(oktest::WaitFor([&] { return m->rowCount(view->rootIndex()) == 2; }));
    QTest::qWait(100);
    for (int r = 0; r < 2; ++r) {
        const QModelIndex nameIndex = m->index(r, 0, view->rootIndex());
        const QString size = m->index(r, 1, view->rootIndex()).data().toString();
        EXPECT_FALSE(size.contains("iB")) << size.toStdString();
        if (nameIndex.data().toString() == Q(name)) {
            EXPECT_EQ(size, "3.5 MB");
            const int needed = view->fontMetrics().horizontalAdvance(Q(name));
            EXPECT_GE(view->columnWidth(0), needed) << "the name fits its column";
            EXPECT_LE(view->columnWidth(0) + view->columnWidth(1), view->viewport()->width()) << "and so does the size";
        } else {
            EXPECT_EQ(size, "5 KB");
        }
    }
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle) << "a longer name keeps its end";
    EXPECT_EQ(ok::FileListView::SizeText(512), "512 bytes");
    EXPECT_EQ(ok::FileListView::SizeText(150 * 1048576LL), "150 MB");
}

// The folder tree: its top row shows whole, and stays where it is when folders come in above it.
TEST_F(WindowFaults, TheFolderTreeKeepsItsTopRowWholeAndInPlace) {
    window.new1->click();
    ok::FolderTree* tree = window.DirTree1;
    ASSERT_TRUE(oktest::WaitFor([&] { return tree->Settled(); }, 10000));
    auto topRowCut = [&] { return tree->visualRect(tree->indexAt(QPoint(1, 0))).y(); };
    EXPECT_EQ(topRowCut(), 0);

    // The user scrolls with the scroll bar (a click beside the slider); then the folders around
    // change and the model sorts them again: the view stays where the user put it.
    ASSERT_TRUE(tree->SelectPath(Q(src)));
    QTest::qWait(200);
    QScrollBar* bar = tree->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->triggerAction(bar->value() > bar->maximum() / 2 ? QAbstractSlider::SliderPageStepSub
                                                         : QAbstractSlider::SliderPageStepAdd);
    QTest::qWait(50);
    const QModelIndex at = tree->indexAt(QPoint(1, 1));
    ASSERT_TRUE(at.isValid());
    const int y = tree->visualRect(at).y();
    ASSERT_TRUE(QDir().mkpath(Q(src + "new-folder")));
    ok::FolderTree::SharedModel()->sort(0, Qt::DescendingOrder);
    ok::FolderTree::SharedModel()->sort(0, Qt::AscendingOrder);
    QTest::qWait(300);
    EXPECT_EQ(tree->visualRect(at).y(), y) << "the rows under the user's eyes did not move";
}

}  // namespace
