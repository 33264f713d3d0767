// What the wizards' buttons allow as the user goes, driven by the user's own steps (not by
// enabling buttons by hand): the selection page's Remove and Find, the destination page's Next
// that waits for a drive, the Restore list's Next, Find and a cancelled Open; and drops that
// end up in what a run does: the Go page's exclusion list leaving files out of the archive, and
// the search's Exclude dialog writing the set's ".ix" file.
#include <QFileSystemModel>
#include <QPointer>
#include <algorithm>

#include "app/wizard.h"
#include "platform/text_file.h"
#include "segment/seg_archiver.h"
#include "tests/ui/window_fixture.h"
#include "ui/exclude_dialog.h"
#include "ui/find_dialog.h"
#include "ui/search_progress.h"

namespace {

using oktest::Exists;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class WizardSteps : public oktest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void DropFolder(const std::string& folder, const QString& filter) {
        ASSERT_TRUE(window.DirTree1->SelectPath(Q(folder)));
        window.Edit1->setText(filter);
        window.backupboxDragDrop(window.DirTree1);
    }
};

TEST_F(WizardSteps, RemoveAndFindOnTheSelectionPage) {
    ASSERT_TRUE(QDir().mkpath(Q(src + "docs")));
    window.new1->click();
    DropFolder(src, "*.txt");
    DropFolder(src + "docs", "*.doc");
    ASSERT_EQ(core.backupbox.Count(), 2u);
    EXPECT_FALSE(window.remove1->isEnabled());

    // Find enables Remove; Remove with nothing selected only says so.
    window.find1->click();
    EXPECT_TRUE(window.remove1->isEnabled());
    ok::TFindDialog* find = window.FindDialog1();
    EXPECT_TRUE(find->isVisible());
    window.remove1->click();
    EXPECT_EQ(answers.Dialogs(), std::vector<std::string>{"SELECT LINES TO REMOVE"});
    EXPECT_EQ(core.backupbox.Count(), 2u);

    // Find selects the first line holding the text, without regard to case.
    find->Edit()->setText("DOC");
    find->FindButton()->click();
    ASSERT_EQ(core.backupbox.SelectedCount(), 1u);
    EXPECT_EQ(core.backupbox.Line(core.backupbox.Current()), src + "docs/*.doc");
    find->Edit()->setText("no such text");
    find->FindButton()->click();
    EXPECT_TRUE(answers.Saw("message", "Text not found"));
    EXPECT_FALSE(find->isVisible());

    // Removing every line leaves Remove and Find disabled; Next stays as it was.
    core.backupbox.SelectAll();
    window.find1->click();
    window.FindDialog1()->close();
    window.remove1->click();
    EXPECT_EQ(core.backupbox.Count(), 0u);
    EXPECT_FALSE(window.remove1->isEnabled());
    EXPECT_FALSE(window.find1->isEnabled());
    EXPECT_TRUE(core.state.SetModified);
}

TEST_F(WizardSteps, DestinationNextWaitsForTheUsersDrive) {
    window.new1->click();
    DropFolder(src, "*.*");
    // The destination from the settings lies on the volume the chooser shows: it is kept, and
    // Next waits until the user picks a drive.
    core.state.DestPath = dest;
    ASSERT_EQ(window.DriveComboBox2->Drive(), ok::VolumeRootOf(dest));
    window.selectionnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet5");
    EXPECT_EQ(core.state.DestPath, dest);
    EXPECT_FALSE(window.destinationnext->isEnabled());
    EXPECT_FALSE(window.LsFileListView252->isVisibleTo(window.TabSheet5));
    EXPECT_TRUE(window.DestHint->isVisibleTo(window.TabSheet5));

    EXPECT_FALSE(window.DestFolder->isVisibleTo(window.TabSheet5));
    PickDestination(dest);
    EXPECT_TRUE(window.destinationnext->isEnabled());
    EXPECT_FALSE(window.DestHint->isVisibleTo(window.TabSheet5));
    // The folder the backup goes to is shown above the listing.
    EXPECT_TRUE(window.DestFolder->isVisibleTo(window.TabSheet5));
    EXPECT_EQ(window.DestFolder->text().toStdString(), window.LsFileListView252->Directory());
    EXPECT_TRUE(window.DestFolder->isReadOnly());
    // Once enabled it stays so, also after going back and coming again.
    window.optionsprev->click();
    window.selectionnext->click();
    EXPECT_TRUE(window.destinationnext->isEnabled());

    // Built List shows the backup list in the log window.
    window.built1->click();
    EXPECT_TRUE(logWindow.isVisible());
    EXPECT_EQ(logWindow.Lines(), core.state.BackupList);
}

TEST_F(WizardSteps, TheRestoreListsNextFindAndACancelledOpen) {
    oktest::WriteAll(src + "letter.doc", std::string("dear"));
    oktest::WriteAll(src + "notes.txt", std::string("notes"));
    BuildArchive("WEEK", dest, {src + "letter.doc", src + "notes.txt"});
    oktest::WriteAll(src + "other.txt", std::string("other"));
    BuildArchive("OTHER", dest, {src + "other.txt"});
    window.tabbednotebook1->setCurrentWidget(window.TabSheet2);

    chooserAnswers.push_back(dest + "week.001");
    window.open2->click();
    ASSERT_EQ(core.pickedbox.Count(), 2u);
    EXPECT_FALSE(window.next2->isEnabled());
    window.find2->click();
    EXPECT_TRUE(window.next2->isEnabled()) << "Find enables Next";
    ok::TFindDialog* find = window.FindDialog3();
    ASSERT_TRUE(find->isVisible());
    find->Edit()->setText("NOTES");
    find->FindButton()->click();
    EXPECT_EQ(core.pickedbox.SelectedIndices().size(), 1u);
    EXPECT_EQ(core.pickedbox.Line(core.pickedbox.SelectedIndices()[0]), src + "notes.txt");
    find->Edit()->setText("zzz");
    find->FindButton()->click();
    EXPECT_TRUE(answers.Saw("message", "Text not found"));
    EXPECT_FALSE(find->isVisible());

    // Back to step 1 and another archive: the list is replaced.
    window.BitBtn14->click();
    ASSERT_EQ(window.CurrentRestorePage(), "TabSheet6");
    chooserAnswers.push_back(dest + "other.001");
    window.open2->click();
    EXPECT_EQ(core.pickedbox.Lines(), std::vector<std::string>{src + "other.txt"});
    EXPECT_EQ(window.StatusPanel(1)->text(), "other");

    // A cancelled Open: an empty list, the count 0, the select step; the name stays.
    window.BitBtn14->click();
    window.open2->click();  // no answer left: cancelled
    EXPECT_EQ(core.pickedbox.Count(), 0u);
    EXPECT_EQ(window.StatusPanel(3)->text(), "0 files archived");
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet7");
    EXPECT_EQ(core.state.SetName, "other");
}

TEST_F(WizardSteps, DropsOnTheGoPageLeaveFilesOutOfTheArchive) {
    ASSERT_TRUE(QDir().mkpath(Q(src + "keep")));
    ASSERT_TRUE(QDir().mkpath(Q(src + "skip")));
    for (const char* f : {"keep/a.txt", "keep/b.txt", "skip/c.txt", "skip/d.txt", "e.txt"})
        oktest::WriteAll(src + f, std::string(f));
    window.new1->click();
    DropFolder(src, "*.*");
    core.state.SetName = "MIXED";
    WalkToGoPage(dest);
    ASSERT_EQ(core.state.BackupList.size(), 5u);

    // The exclusion group, and two drops into its list: a folder with an empty filter (every file
    // below it) and one file from the file list.
    window.CheckBox2->click();
    ASSERT_TRUE(window.GroupBox22->isVisibleTo(window.TabSheet11));
    ASSERT_TRUE(window.DirTree2->SelectPath(Q(src + "skip")));
    window.Edit4->setText("");
    window.ListBox1DragDrop(window.DirTree2);
    ASSERT_TRUE(window.DirTree2->SelectPath(Q(src)));
    window.Edit4->setText("*.*");
    QAbstractItemModel* files = window.FileListBox2->FileModel();
    ASSERT_TRUE(oktest::WaitFor([&] { return files->rowCount(window.FileListBox2->rootIndex()) == 1; }));
    window.FileListBox2->setCurrentIndex(files->index(0, 0, window.FileListBox2->rootIndex()));
    window.ListBox1DragDrop(window.FileListBox2);
    ASSERT_EQ(core.ListBox1.Lines(), (std::vector<std::string>{src + "skip/", src + "e.txt"}));

    window.BitBtn8->click();
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->BackingText(), "2 files successfully backed up");
    Transfer()->transbtn->click();
    EXPECT_EQ(ok::ReadTextLines(programDir + "MIXED.ex"), (std::vector<std::string>{src + "skip/", src + "e.txt"}));
    ok::TSegArchiver reader;
    reader.SegPopUp = false;
    reader.SetSegDir(dest);
    reader.SetSegBaseName("mixed");
    reader.SetSegTmpDir(temp);
    ok::TSegArcList list;
    ok::TSegHeader header;
    reader.SegReadArcList(list, header);
    std::vector<std::string> archived;
    for (const ok::TSegArc& a : list) archived.push_back(a.Template);
    std::sort(archived.begin(), archived.end());
    EXPECT_EQ(archived, (std::vector<std::string>{src + "keep/a.txt", src + "keep/b.txt"}));

    // Coming to the Go page again loads the list from the ".ex" file Go wrote.
    core.ListBox1.Clear();
    window.new1->click();
    WalkToGoPage(dest);
    EXPECT_EQ(core.ListBox1.Lines(), (std::vector<std::string>{src + "skip/", src + "e.txt"}));
}

TEST_F(WizardSteps, TheSearchsExcludeDialogTakesDropsFromItsTree) {
    core.state.SetName = "HOME";
    window.ShowPage("TabSheet10");
    window.CheckBox1->click();
    window.BitBtn6->click();
    QPointer<ok::Texcludeform> ex = window.findChild<ok::Texcludeform*>("excludeform");
    ASSERT_TRUE(ex);
    EXPECT_TRUE(ex->isVisible());
    EXPECT_FALSE(ex->isModal());
    ASSERT_TRUE(ex->dirtree1->SelectPath(Q(src)));
    ex->ListBox1DragDrop(ex->dirtree1);
    ASSERT_TRUE(ex->dirtree1->SelectPath(Q(dest)));
    ex->ListBox1DragDrop(ex->dirtree1);
    ex->ListBox1DragDrop(ex->ListBox1);  // from the list itself: nothing
    EXPECT_EQ(ex->List().Lines(), (std::vector<std::string>{src, dest}));
    EXPECT_FALSE(Exists(programDir + "HOME.ix")) << "nothing is written before OK";
    ex->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return ex.isNull(); }));
    EXPECT_EQ(ok::ReadTextLines(programDir + "HOME.ix"), (std::vector<std::string>{src, dest}));
    // The next opening shows what was written.
    window.BitBtn6->click();
    ex = window.findChild<ok::Texcludeform*>("excludeform");
    ASSERT_TRUE(ex);
    EXPECT_EQ(ex->List().Lines(), (std::vector<std::string>{src, dest}));
}

TEST_F(WizardSteps, TheSearchShowsHowFarItIsAndItsStopButtonEndsIt) {
    core.state.SetName = "HOME";
    window.ShowPage("TabSheet10");
    window.CheckBox1->click();
    window.findext->click();
    window.Edit5->setText("txt");
    // The search runs on the window thread; its window shows while it runs, modal to the main
    // window, and the user presses Stop in it.
    bool shown = false, modal = false;
    QString text;
    std::function<void()> pressStop = [&] {
        ok::Tsearchprogress* p = window.SearchProgressWindow();
        if (!p || !p->isVisible()) {
            QTimer::singleShot(1, &window, pressStop);
            return;
        }
        shown = true;
        modal = p->windowModality() == Qt::WindowModal;
        text = p->SearchText->text();
        p->StopSearch->click();
    };
    QTimer::singleShot(0, &window, pressStop);
    window.bitbtn1->click();  // returns when the search has ended
    ASSERT_TRUE(shown) << "the search showed its window";
    EXPECT_TRUE(modal);
    EXPECT_TRUE(text.startsWith("Looking through ")) << text.toStdString();
    EXPECT_EQ(window.SearchProgressWindow(), nullptr);
    EXPECT_EQ(window.StatusPanel(3)->text(), "search stopped");
    EXPECT_EQ(window.SearchCount->text(), "0 files found (search stopped)");
    EXPECT_TRUE(core.ibox.Empty());
    // Nothing to remove, find, clear or add.
    for (QPushButton* b : {window.remove0, window.find0, window.clear0, window.add0})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

}  // namespace
