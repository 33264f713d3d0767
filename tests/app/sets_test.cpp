// Backup sets: loading and saving set files, the selection list's order, Remove, Find,
// Details, Size, the drops and the Add with Filter dialog.
#include "app/sets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "tests/app/app_fixture.h"
#include "tests/support/fault_file_system.h"

namespace {

// Helpers for tests that need real files on disk, a chosen selection in the list or the last log
// window. GoogleTest builds a new fixture object for every TEST_F, but the static copy inside
// LastLogWindow lives on between them, so its pointer is to be read right after the call.
class SetsTest : public oktest::AppFixture {
protected:
    // A folder of files with given sizes (names relative to it; subfolders are made).
    std::string MakeTree(const std::vector<std::pair<std::string, size_t>>& files) {
        const std::string root = tmp / "tree";
        for (const auto& [name, size] : files) {
            const std::string path = root + "/" + name;
            // A name such as "sub/deeper/c.txt" needs both folders before the file can be written.
            // Folders that exist already are no error, so files may share one.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            oktest::WriteAll(path, std::string(size, 'x'));
        }
        return root;
    }
    void SelectOnly(const std::vector<size_t>& lines) {
        // Clearing first makes the selection exactly the given indices; lines selected by an
        // earlier step would otherwise be acted on too.
        core.backupbox.UnselectAll();
        for (size_t i : lines) core.backupbox.SetSelected(i, true);
    }
    // Gives the newest "logwindow" event, or nullptr if there was none since the events were last
    // cleared. The loop runs through to the end, so a later match overwrites an earlier one.
    const oktest::ScriptedUi::Event* LastLogWindow() const {
        // Static so that the returned pointer stays valid after the function ends. The next call
        // that finds an event overwrites it, so two results cannot be compared through their
        // pointers.
        static oktest::ScriptedUi::Event found;
        bool any = false;
        for (const auto& e : ui.Events())
            if (e.kind == "logwindow") {
                found = e;
                any = true;
            }
        return any ? &found : nullptr;
    }
};

// Four characters are cut whatever they are, with no look for a dot: "NAME.001" gives "NAME", and
// "abcd" gives nothing.
TEST(SetNameFromPath, DropsTheFolderAndTheLastFourCharacters) {
    EXPECT_EQ(ok::SetNameFromPath("/sets/HOME.set"), "HOME");
    EXPECT_EQ(ok::SetNameFromPath("/sets/my home.SET"), "my home");
    EXPECT_EQ(ok::SetNameFromPath("/arc/NAME.001"), "NAME");
    EXPECT_EQ(ok::SetNameFromPath("/sets/.set"), "");
    // "b.s" has just three characters, fewer than are to be cut; the result is empty, and the cut
    // must not reach back into the folder part.
    EXPECT_EQ(ok::SetNameFromPath("/a/b.s"), "");
    EXPECT_EQ(ok::SetNameFromPath("abc"), "");
    // The dot in the folder name "x.y" plays no part, because the folder is gone before the four
    // characters are dropped.
    EXPECT_EQ(ok::SetNameFromPath("/x.y/abcd"), "");
}

// An exact half goes to the even neighbour: 0.5 gives 0, 1.5 gives 2, 2.5 gives 2 and 3.5 gives 4.
// One byte above the half is enough to round up, as 2.5 MiB + 1 giving 3 shows. The -1 case must
// come out as "0", without a minus sign.
TEST(SizeTextFor, RoundsMebibytesHalfToEven) {
    // 64 bits wide because 5000 * mib is 5,242,880,000, more than a 32-bit integer holds.
    const int64_t mib = 1 << 20;
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0"},           {mib / 2, "0"},         {mib / 2 + 1, "1"},   {mib, "1"},
        {mib + mib / 2, "2"}, {2 * mib + mib / 2, "2"}, {2 * mib + mib / 2 + 1, "3"},
        {3 * mib + mib / 2, "4"}, {mib - 1, "1"},   {int64_t{5000} * mib, "5000"}, {-1, "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(ok::SizeTextFor(c.bytes), c.text) << c.bytes;
}

TEST(FitListExtent, IsTheWidestLinePlusTwenty) {
    auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
    EXPECT_EQ(ok::FitListExtent({}, width), 20);
    EXPECT_EQ(ok::FitListExtent({"ab", "abcdef", "abc"}, width), 6 * 7 + 20);
}

// The same four lines are written with CRLF, LF and CR ends, and once without a final end. A line
// end at the very end of the file must not produce a fifth, empty line, while the empty second
// line has to survive.
TEST_F(SetsTest, LoadingAcceptsEveryLineEndAndKeepsEmptyLinesAndDuplicates) {
    const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"crlf", "/docs/b/*.*\r\n\r\n/DOCS/A/*.*\r\n/docs/b/*.*\r\n"},
        {"lf", "/docs/b/*.*\n\n/DOCS/A/*.*\n/docs/b/*.*\n"},
        {"cr", "/docs/b/*.*\r\r/DOCS/A/*.*\r/docs/b/*.*\r"},
        {"no_final_end", "/docs/b/*.*\r\n\r\n/DOCS/A/*.*\r\n/docs/b/*.*"},
    };
    // The list sorts what it loads: the empty line moves from second place to the front, and the
    // two equal lines end up side by side.
    const std::vector<std::string> expected{"", "/DOCS/A/*.*", "/docs/b/*.*", "/docs/b/*.*"};
    for (const auto& c : cases) {
        oktest::WriteAll(tmp / "s.set", std::string(c.content));
        // Each pass loads over the lines of the pass before. The expected count stays at four, so
        // loading replaces the list and does not append to it.
        ASSERT_TRUE(ok::LoadSetFile(core, tmp / "s.set")) << c.name;
        EXPECT_EQ(core.backupbox.Lines(), expected) << c.name;
    }
    // A file of zero bytes is a valid set with no lines, not a set with one empty line. The list
    // still holds the last case's four lines here, so the check also shows that they are cleared.
    oktest::WriteAll(tmp / "empty.set", std::string());
    ASSERT_TRUE(ok::LoadSetFile(core, tmp / "empty.set"));
    EXPECT_TRUE(core.backupbox.Empty());
}

TEST_F(SetsTest, AnUnreadableSetIsReportedAndTheListKept) {
    // The line is there before the failing load, so the test can tell a kept list from an emptied
    // one. The old lines may be replaced only once the file has been read.
    core.backupbox.SetLines({"/keep/*.*"});
    EXPECT_FALSE(ok::LoadSetFile(core, tmp / "missing.set"));
    EXPECT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_EQ(core.backupbox.Lines(), std::vector<std::string>{"/keep/*.*"});
}

TEST_F(SetsTest, LinesStaySortedWithoutRegardToCase) {
    ok::DropFolderOnBackupbox(core, "/c/b", "*.*");
    ok::DropFolderOnBackupbox(core, "/C/A/", "*.*");
    ok::DropFolderOnBackupbox(core, "/c/b", "*.*");
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"/C/A/*.*", "/c/b/*.*", "/c/b/*.*"}));
}

TEST_F(SetsTest, DropsAddTheFullPathOrTheFolderAndFilter) {
    EXPECT_EQ(ok::FolderDropLine("/home/ann/docs", "*.txt"), "/home/ann/docs/*.txt");
    EXPECT_EQ(ok::FolderDropLine("/home/ann/docs/", "*.txt"), "/home/ann/docs/*.txt");
    EXPECT_EQ(ok::FileDropLine("/home/ann/docs", "report.doc"), "/home/ann/docs/report.doc");
    // The folder ends in a separator and must not get a second one. The names are passed in
    // reverse order, so the result also shows that dropped files are sorted in.
    ok::DropFilesOnBackupbox(core, "/home/ann/docs/", {"report.doc", "a b.txt"});
    EXPECT_EQ(core.backupbox.Lines(),
              (std::vector<std::string>{"/home/ann/docs/a b.txt", "/home/ann/docs/report.doc"}));
    for (auto b : kDropButtons) EXPECT_TRUE(SelectionSets(b, true));
}

// Indices 0, 2 and 3 stand for "/a", "/c" and "/d". Removing a line moves the later ones up, so
// the removal has to work from the positions as they were selected; otherwise "/b" or "/e" would
// go instead.
TEST_F(SetsTest, RemoveDeletesTheSelectedLines) {
    core.backupbox.SetLines({"/a", "/b", "/c", "/d", "/e"});
    SelectOnly({0, 2, 3});
    ok::RemoveSelectedLines(core);
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"/b", "/e"}));
    EXPECT_TRUE(core.state.SetModified);
    // No selected line is left after the removal, so Remove is switched off. Find stays on while
    // the list still has lines, and goes off when the second removal empties it.
    EXPECT_TRUE(SelectionSets(&ok::SelectionPageView::removeEnabled, false));
    EXPECT_FALSE(SelectionSets(&ok::SelectionPageView::findEnabled, false));

    SelectOnly({0, 1});
    ok::RemoveSelectedLines(core);
    EXPECT_TRUE(core.backupbox.Empty());
    EXPECT_TRUE(SelectionSets(&ok::SelectionPageView::findEnabled, false));
}

TEST_F(SetsTest, RemoveWithNothingSelectedOnlyTellsSo) {
    core.backupbox.SetLines({"/a", "/b"});
    ok::RemoveSelectedLines(core);
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"SELECT LINES TO REMOVE"});
    EXPECT_EQ(core.backupbox.Count(), 2u);
    // The flag is set although both lines are still there, so it cannot be read as proof that a
    // line was removed.
    EXPECT_TRUE(core.state.SetModified);
}

TEST_F(SetsTest, FindSearchesDownFromTheCurrentLineIncludingIt) {
    core.backupbox.SetLines({"/a/notes.txt", "/b/Report.DOC", "/c/letter.doc", "/d/x.txt"});
    const struct {
        size_t current;  // npos: none
        const char* text;
        size_t found;  // npos: "Text not found"
    } cases[] = {
        {ok::ListModel::npos, "doc", 1},
        {1, "doc", 1},                 // the current line itself again
        {2, "doc", 2},
        {3, "doc", ok::ListModel::npos},  // nothing from there down
        {ok::ListModel::npos, "REPORT", 1},
        {ok::ListModel::npos, "", ok::ListModel::npos},
        {ok::ListModel::npos, "zzz", ok::ListModel::npos},
    };
    for (const auto& c : cases) {
        // The cases share one list, so selection, current line and recorded events are reset each
        // time; a line selected by the case before could otherwise pass for a hit.
        core.backupbox.UnselectAll();
        core.backupbox.SetCurrent(c.current);
        ui.ClearEvents();
        const bool found = ok::FindInSet(core, c.text);
        EXPECT_EQ(found, c.found != ok::ListModel::npos) << c.text << " from " << c.current;
        if (found) {
            EXPECT_EQ(core.backupbox.Current(), c.found);
            EXPECT_TRUE(core.backupbox.IsSelected(c.found));
            EXPECT_TRUE(ui.Dialogs().empty());
        } else {
            EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"Text not found"});
        }
    }
}

TEST_F(SetsTest, SaveSetAsProposesUntitledAndCancelLeavesIt) {
    core.backupbox.SetLines({"/a/*.*"});
    EXPECT_EQ(ok::SaveSetAsProposal(core), "untitled");
    EXPECT_FALSE(ok::SaveSetAs(core, std::nullopt));
    // After the cancel the proposed name stands in SetName while SetPath is still empty: a name
    // alone does not mean that the set has a file.
    EXPECT_EQ(core.state.SetName, "untitled");
    EXPECT_EQ(core.state.SetPath, "");
    EXPECT_TRUE(Names(programDir).empty());
}

TEST_F(SetsTest, SaveSetAsWritesTheSortedLinesAndFollowsTheFile) {
    // Given out of order, so that the file's content shows the list's sorted order and not the
    // order of the call.
    core.backupbox.SetLines({"/docs/b/*.*", "", "/DOCS/A/*.*"});
    ASSERT_TRUE(ok::SaveSetAs(core, tmp / "HOME.set"));
    EXPECT_EQ(FileText(tmp / "HOME.set"), CrLf({"", "/DOCS/A/*.*", "/docs/b/*.*"}));
    EXPECT_EQ(core.state.SetPath, tmp / "HOME.set");
    EXPECT_EQ(core.state.SetName, "HOME");
    EXPECT_EQ(ui.LastStatus(1), "HOME");
    // A name without an extension gets the default one.
    ASSERT_TRUE(ok::SaveSetAs(core, tmp / "work"));
    // The extension is added in upper case. Dropping four characters from "work.SET" gives "work",
    // whereas the bare "work" would give an empty name.
    EXPECT_TRUE(std::filesystem::exists(tmp / "work.SET"));
    EXPECT_EQ(core.state.SetName, "work");
    // The saved set loads back as it was.
    core.backupbox.Clear();
    ASSERT_TRUE(ok::LoadSetFile(core, tmp / "HOME.set"));
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"", "/DOCS/A/*.*", "/docs/b/*.*"}));
    // Nothing is left beside the files.
    EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"HOME.set", "prog", "work.SET"}));
}

TEST_F(SetsTest, AFailedSaveKeepsTheEarlierFileWhole) {
    oktest::WriteAll(tmp / "HOME.set", CrLf({"/old/*.*"}));
    // Name and path differ from the target of the save, so a save that set them before the write
    // had succeeded would be noticed.
    core.state.SetName = "OTHER";
    core.state.SetPath = "/other.set";
    core.backupbox.SetLines({"/new/one/*.*", "/new/two/*.*", "/new/three/*.*"});
    oktest::FaultFileSystem faults;
    // Declared after faults, so it is destroyed first and does not outlive the object it refers
    // to.
    ok::ScopedFileSystem scope(faults);
    faults.FailAt(oktest::FaultFileSystem::Op::Write, 1);
    EXPECT_FALSE(ok::SaveSetAs(core, tmp / "HOME.set"));
    // Makes sure the save failed at the planned write. A failure for some other reason would
    // satisfy the checks below just as well.
    EXPECT_TRUE(faults.Hit());
    EXPECT_EQ(ui.Dialogs().size(), 1u);
    // The old content can survive only if the new lines are not written straight over the existing
    // file.
    EXPECT_EQ(FileText(tmp / "HOME.set"), CrLf({"/old/*.*"}));
    EXPECT_EQ(core.state.SetName, "OTHER");
    EXPECT_EQ(core.state.SetPath, "/other.set");
    EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"HOME.set", "prog"}));
}

// Replacing the path by a new file would turn the link into a plain file and leave real.set with
// its old line. The save therefore has to end up in the link's target.
TEST_F(SetsTest, ASaveThroughALinkKeepsTheLink) {
    oktest::WriteAll(tmp / "real.set", CrLf({"/old/*.*"}));
    std::filesystem::create_symlink(tmp / "real.set", tmp / "link.set");
    core.backupbox.SetLines({"/new/*.*"});
    ASSERT_TRUE(ok::SaveSetAs(core, tmp / "link.set"));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / "link.set"));
    EXPECT_EQ(FileText(tmp / "real.set"), CrLf({"/new/*.*"}));
}

TEST_F(SetsTest, TheSaveButtonClearsSetModifiedEvenOnCancel) {
    core.state.SetModified = true;
    ok::SaveSetAsAndMarkSaved(core, std::nullopt);
    EXPECT_FALSE(core.state.SetModified);
}

TEST_F(SetsTest, OpenLoadsTheSetAndShowsTheSelectionPage) {
    oktest::WriteAll(tmp / "HOME.set", CrLf({"/docs/*.*"}));
    ASSERT_TRUE(ok::OpenSet(core, tmp / "HOME.set"));
    EXPECT_EQ(core.state.SetName, "HOME");
    EXPECT_EQ(core.state.SetPath, tmp / "HOME.set");
    EXPECT_EQ(ui.LastStatus(1), "HOME");
    EXPECT_EQ(ui.LastStatus(3), "drag from left boxes to selection box");
    // EventIndex gives -1 when no such event was recorded, so zero or more means that the page was
    // shown.
    EXPECT_GE(EventIndex("step", "Selection"), 0);
    for (auto b : kSetButtons) EXPECT_TRUE(SelectionSets(b, true));
}

TEST_F(SetsTest, NewStartsAnEmptySetAndOffersToSaveAnUnsavedOne) {
    // What there is before New, the answer to the question (if it comes), the file the save
    // dialog gives: whether the new set starts, and what became of the old lines.
    enum class Before { Saved, SavedThenRemoved, NeverSaved, Empty };
    const struct Case {
        const char* name;
        Before before;
        std::optional<ok::Answer> answer;  // nullopt: no question is asked
        bool chooseFile;
        bool started;
        bool written;
    } cases[] = {
        {"an opened set goes at once", Before::Saved, std::nullopt, false, true, false},
        {"an empty list goes at once", Before::Empty, std::nullopt, false, true, false},
        {"unsaved, No: dropped", Before::NeverSaved, ok::Answer::No, false, true, false},
        {"unsaved, Cancel: kept", Before::NeverSaved, ok::Answer::Cancel, false, false, false},
        {"unsaved, Yes: saved first", Before::NeverSaved, ok::Answer::Yes, true, true, true},
        {"unsaved, Yes, save cancelled: kept", Before::NeverSaved, ok::Answer::Yes, false, false, false},
        {"lines removed since the save, Yes", Before::SavedThenRemoved, ok::Answer::Yes, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference c points into the array, so the subtraction gives its index and each case
        // has its own file name, such as "new-4.set" for the fifth. A file left by one case cannot
        // then pass for another's.
        const std::string chosen = tmp / (std::string("new-") + std::to_string(&c - cases) + ".set");
        core.backupbox.SetLines(c.before == Before::Empty ? std::vector<std::string>{}
                                                          : std::vector<std::string>{"/a/*.*", "/b/*.txt"});
        core.ListBox1.SetLines({"/a/tmp/"});
        // Name, path and flag together express the Before value. Lines without a path, or with the
        // flag set, bring up the question; lines with a path and a clear flag do not, and neither
        // does an empty list.
        core.state.SetName = c.before == Before::NeverSaved ? "" : "HOME";
        core.state.SetPath = c.before == Before::NeverSaved ? "" : "/sets/HOME.set";
        core.state.SetModified = c.before == Before::SavedThenRemoved;
        core.state.BackupList = {"/a/x.txt"};
        ui.ClearEvents();
        // An answer left unused by an earlier case would otherwise be given to this case's
        // question.
        ui.answers.clear();
        if (c.answer) ui.answers.push_back(*c.answer);
        int chooserCalls = 0;
        // The file is asked for through a callback, so the save dialog need not appear before the
        // user has said Yes. The counter checks that it is called once then and not at all
        // otherwise.
        const bool started = ok::NewSet(core, [&]() -> std::optional<std::string> {
            ++chooserCalls;
            return c.chooseFile ? std::optional<std::string>(chosen) : std::nullopt;
        });
        EXPECT_EQ(started, c.started);
        EXPECT_EQ(ui.Dialogs().size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(ui.Dialogs().front(), ok::kSaveBeforeNewMessage);
        }
        // An empty optional compares unequal to Yes, so cases without a question expect zero
        // calls.
        EXPECT_EQ(chooserCalls, c.answer == ok::Answer::Yes ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(chosen), c.written);
        if (c.written) {
            EXPECT_EQ(FileText(chosen), CrLf({"/a/*.*", "/b/*.txt"}));
        }
        // A refused New must leave both lines and the current page alone; the checks after this
        // block apply only to a set that was started.
        if (!c.started) {
            EXPECT_EQ(core.backupbox.Count(), 2u);
            EXPECT_EQ(EventIndex("step", "Selection"), -1);
            continue;
        }
        EXPECT_TRUE(core.backupbox.Empty());
        EXPECT_TRUE(core.ListBox1.Empty());
        EXPECT_EQ(core.state.SetName, "");
        EXPECT_EQ(core.state.SetPath, "");
        EXPECT_FALSE(core.state.SetModified);
        EXPECT_TRUE(core.state.BackupList.empty());
        // The state holds an empty name for a new set; "Untitled" is just what the status shows.
        EXPECT_EQ(ui.LastStatus(1), "Untitled");
        for (auto b : kSetButtons) EXPECT_TRUE(SelectionSets(b, false));
        EXPECT_GE(EventIndex("step", "Selection"), 0);
    }
}

// The hint in the status appears even when no file was chosen, but the name is kept and the page
// is not switched.
TEST_F(SetsTest, OpenCancelledOnlySetsTheStatus) {
    core.state.SetName = "KEEP";
    EXPECT_FALSE(ok::OpenSet(core, std::nullopt));
    EXPECT_EQ(core.state.SetName, "KEEP");
    EXPECT_EQ(ui.LastStatus(3), "drag from left boxes to selection box");
    EXPECT_EQ(EventIndex("step", "Selection"), -1);
}

TEST_F(SetsTest, DetailsListTheCurrentLinesFilesAndTheirSize) {
    // Without subfolders a.txt and b.txt count: 1,100,000 bytes, about 1.05 MiB, shown as 1. With
    // sub/d.txt it is 2,100,000 bytes, about 2.003 MiB, shown as 2. c.doc and README do not match
    // the filter.
    const std::string root = MakeTree({{"a.txt", 700000}, {"b.txt", 400000}, {"c.doc", 5}, {"sub/d.txt", 1000000},
                                       {"README", 9}});
    core.backupbox.SetLines({root + "/*.txt"});
    core.backupbox.SetCurrent(0);
    // Selected beforehand so that the check after the call shows Details taking the selection
    // away.
    core.backupbox.SetSelected(0, true);

    core.options.subfolders = false;
    ok::SetLineDetails(core);
    EXPECT_FALSE(core.backupbox.IsSelected(0));
    EXPECT_EQ(core.log.Lines(), (std::vector<std::string>{root + "/a.txt", root + "/b.txt"}));
    EXPECT_EQ(core.state.SizeText, "1");
    // ASSERT leaves the test here if there was no log window, before the pointer is used.
    ASSERT_NE(LastLogWindow(), nullptr);
    EXPECT_EQ(LastLogWindow()->text, "files to be backed up");
    EXPECT_EQ(LastLogWindow()->detail, "2 files, 1 Megs");

    core.options.subfolders = true;
    ok::SetLineDetails(core);
    // Three lines and not five: the second listing replaces the first in the log.
    EXPECT_EQ(core.log.Lines().size(), 3u);
    EXPECT_EQ(core.state.SizeText, "2");
    EXPECT_EQ(LastLogWindow()->detail, "3 files, 2 Megs");
    EXPECT_EQ(ui.Texts("cursor").back(), "normal");
}

// Setting the lines does not make one of them current. The empty event list also rules out a log
// window or a cursor change.
TEST_F(SetsTest, DetailsWithoutACurrentLineDoNothing) {
    core.backupbox.SetLines({"/a/*.*"});
    ok::SetLineDetails(core);
    EXPECT_TRUE(ui.Events().empty());
}

TEST_F(SetsTest, SizeCountsEveryFileBelowTheFolder) {
    // Three .txt files of exactly 1 MiB lie at three depths and give 3; counting d.doc as well
    // would give 4.
    const std::string root = MakeTree({{"a.txt", 1 << 20}, {"sub/b.txt", 1 << 20}, {"sub/deeper/c.txt", 1 << 20},
                                       {"d.doc", 1 << 20}});
    ok::ShowFolderSize(core, root, "*.txt");
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"3 Megabytes"});
    EXPECT_EQ(core.state.SizeText, "3");
}

// The first argument chooses between the two pairs of folder and filter that follow. A missing
// separator is added to the folder, and one already there is not doubled.
TEST_F(SetsTest, TheFilterDialogOpensWithThePagesFolderAndFilter) {
    const auto sel = ok::FilterDialogOpening(true, "/home/ann/docs", "*.txt", "/other", "*.*");
    EXPECT_EQ(sel.folder, "/home/ann/docs/");
    EXPECT_EQ(sel.filter, "*.txt");
    const auto go = ok::FilterDialogOpening(false, "/home/ann/docs", "*.txt", "/other/", "*.bak");
    EXPECT_EQ(go.folder, "/other/");
    EXPECT_EQ(go.filter, "*.bak");
}

TEST_F(SetsTest, AddJoinsAsTheyStandIntoTheListOfThePage) {
    ok::FilterDialogAdd(core, true, {"/home/ann/docs/", "*.txt"});
    ok::FilterDialogAdd(core, false, {"/home/ann/tmp/", ""});
    ok::FilterDialogAdd(core, false, {"/home/ann/edited", "*.o"});  // as it stands: no separator added
    EXPECT_EQ(core.backupbox.Lines(), std::vector<std::string>{"/home/ann/docs/*.txt"});
    // Unlike backupbox, this list keeps the order of adding: "tmp" stays ahead of "edited". An
    // empty filter leaves the folder alone on its line.
    EXPECT_EQ(core.ListBox1.Lines(), (std::vector<std::string>{"/home/ann/tmp/", "/home/ann/edited*.o"}));
}

TEST_F(SetsTest, AddingToTheSetEnablesWhatADropEnables) {
    // A set built with Add w/Filter alone can be saved and taken on, as one built by drops.
    ok::FilterDialogAdd(core, false, {"/home/ann/tmp/", "*.o"});
    // Adding to the other list must not switch these on; this also shows that they were not on
    // before the second Add.
    for (auto b : kDropButtons) EXPECT_FALSE(SelectionSets(b, true));
    ok::FilterDialogAdd(core, true, {"/home/ann/docs/", "*.txt"});
    for (auto b : kDropButtons) EXPECT_TRUE(SelectionSets(b, true));
}

TEST_F(SetsTest, PreviewJoinsWithOneSeparatorAndShowsTheFiles) {
    const std::string root = MakeTree({{"a.txt", 10}, {"sub/b.txt", 10}});
    core.options.subfolders = true;
    // The same files must appear with and without the separator at the end. Their 20 bytes round
    // to 0 Megs.
    for (const std::string& folder : {root, root + "/"}) {
        ok::FilterDialogPreview(core, {folder, "*.txt"});
        EXPECT_EQ(core.log.Lines(), (std::vector<std::string>{root + "/a.txt", root + "/sub/b.txt"})) << folder;
        EXPECT_EQ(LastLogWindow()->detail, "2 files, 0 Megs");
    }
    // Preview only shows files; the set itself gets no line from it.
    EXPECT_TRUE(core.backupbox.Empty());
}

}  // namespace
