// Opening an archive into the restore list, the list's buttons, Find, the destination step and
// Delete Archive.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/wizard.h"
#include "platform/text_file.h"
#include "restore/archive_check.h"
#include "restore/restore_side.h"
#include "tests/restore/restore_fixture.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

class RestoreList : public oktest::RestoreFixture {};

TEST_F(RestoreList, OpenListsEveryEntryInArchiveOrderAndMovesToTheSelectStep) {
    BackupTree();
    Open();
    const AppState& s = core.state;
    EXPECT_EQ(s.SetName, "home");
    EXPECT_EQ(s.DestPath, dest);
    EXPECT_EQ(core.run.DiskNumber, 1);
    EXPECT_EQ(IncludeTrailingPathDelimiter(core.SegBuilder.SegDir()), dest);
    // One line per archived file, in archive order: the backup hands the list over last first.
    std::vector<std::string> expected(s.BackupList.rbegin(), s.BackupList.rend());
    EXPECT_EQ(core.pickedbox.Lines(), expected);
    EXPECT_EQ(ok::RestoreSideOf(core).lineEntries.size(), expected.size());
    // lineEntries leads from a line of the list to its archive entry. Every entry has a line here,
    // so line i is entry i.
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ok::RestoreSideOf(core).lineEntries[i], i);
    EXPECT_EQ(ui.LastStatus(1), "home");
    EXPECT_EQ(ui.LastStatus(3), std::to_string(expected.size()) + " files archived");
    EXPECT_TRUE(ui.Saw("status", "loading home"));
    // Comparing the whole vector also shows that no other step was given on the way.
    EXPECT_EQ(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::step),
              std::vector<ok::RestoreStep>{ok::RestoreStep::Select});
    // Opening an archive must not move the backup side's steps.
    EXPECT_TRUE(ui.BackupSteps().empty());
    // The list's group shown, with its Find, Select All and Unselect.
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::listEnabled), true));
    EXPECT_TRUE(ui.Dialogs().empty());
}

// A file the backup leaves out because the archive could not hold its name (a '\\' in it, or a
// name that ends in a space) has no line, is not counted and is not reported as missing.
TEST_F(RestoreList, OnlyArchivedFilesAreListed) {
    // In the source "\\" is a single backslash, which a Linux file name may hold.
    Write("odd/back\\slash.txt", "b");
    Write("odd/trailing ", "t");
    Write("odd/fine.txt", "f");
    Write("we\\ird/inside.txt", "i");
    core.ClearLog();
    // The files are named one by one with subfolders off, so nothing from MakeTree gets in. Three
    // of the four have names the archive cannot hold, one of them because of its folder, which
    // leaves odd/fine.txt for the counts of 1 below.
    Backup({src + "odd/back\\slash.txt", src + "odd/trailing ", src + "odd/fine.txt", src + "we\\ird/inside.txt"},
           "lzh5", false);
    Open();
    EXPECT_EQ(core.pickedbox.Lines(), std::vector<std::string>{src + "odd/fine.txt"});
    EXPECT_EQ(ui.LastStatus(3), "1 files archived");
    const ArchiveListing listing = ListArchiveFiles(core);
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // element.
    EXPECT_TRUE(listing.problems.empty()) << listing.problems.front().path;
    ASSERT_EQ(listing.files.size(), 1u);
    // The list, the listing and the check have to agree: the files left out are neither problems
    // nor damage.
    const VerifyReport report = VerifyArchive(core);
    EXPECT_EQ(report.sound, 1);
    EXPECT_TRUE(report.damaged.empty()) << report.damaged.front().path;
}

TEST_F(RestoreList, SegmentsAreFoundWithoutRegardToLetterCaseAndNamesKeepTheirs) {
    Write("MixedCase/Report.TXT", "report");
    BackupTree();
    // The archive was written as home.001. The set name follows the name of the opened file and
    // becomes HOME, while the archived paths keep the case they were stored with.
    fs::rename(dest + "home.001", dest + "HOME.001");
    Open(dest + "HOME.001");
    EXPECT_EQ(core.state.SetName, "HOME");
    EXPECT_TRUE(ui.Dialogs().empty()) << ui.Dialogs().front();
    const auto& lines = core.pickedbox.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), src + "MixedCase/Report.TXT"), lines.end());
}

TEST_F(RestoreList, TheTemporaryFolderIsTempDriveOrTheSystemOne) {
    BackupTree();
    core.options.tempFolder = "";
    Open();
    // An empty option falls back to the system's folder, given here without its final '/'. The
    // option itself has to stay empty, or the fallback would look like a choice of the user's.
    EXPECT_EQ(core.SegBuilder.SegTmpDir(), ExcludeTrailingPathDelimiter(SystemTemporaryFolder()));
    EXPECT_EQ(core.options.tempFolder, "");
    core.options.tempFolder = tmp / "tmp";
    // Opened again so that the changed option is picked up.
    Open();
    EXPECT_EQ(core.SegBuilder.SegTmpDir(), tmp / "tmp");
    EXPECT_EQ(core.options.tempFolder, tmp / "tmp");
}

// What the test puts in dest before opening: a text file, a file with a broken header, or nothing
// at all for Missing.
enum class Damage { NotAnArchive, DamagedHeader, Missing };
struct FailedOpenCase {
    const char* name;
    const char* file;  // in dest
    Damage damage;
    // The file name without its extension, so "week.001" gives "week"; it is set even though the
    // open fails.
    const char* setName;
    const char* message;
};

class FailedOpen : public RestoreList, public ::testing::WithParamInterface<FailedOpenCase> {};

// A file that is no archive: its error alone in a message, an empty list, "0 files archived",
// and still the select step. The prompt for a missing segment is answered Cancel.
TEST_P(FailedOpen, ShowsTheErrorAloneAndAnEmptyList) {
    const FailedOpenCase& c = GetParam();
    if (c.damage == Damage::NotAnArchive) oktest::WriteAll(dest + c.file, "plain text");
    if (c.damage == Damage::DamagedHeader) {
        std::vector<uint8_t> bytes = {'S', 'S', 'e', 'g', 0xF5, 0x01, 0x01, 0x00, 'X', 'H', 'd', 'r'};
        // Zeros fill the 12 bytes above up to 8 + 21 + 17 = 46, so the file is not merely cut
        // short after its first letters. The expected error is about the header ID, not about a
        // missing segment.
        bytes.resize(8 + 21 + 17, 0);
        oktest::WriteAll(dest + c.file, bytes);
    }
    // The two cases that expect "Operation aborted by user" get that text from this answer; the
    // damaged header ends with an error of its own.
    ui.answers = {Answer::Cancel};
    // Open asserts that OpenRestoreArchive returned true, so a file that cannot be read is told by
    // message and not by the return value.
    Open(dest + c.file);
    EXPECT_EQ(core.state.SetName, c.setName);
    // The whole vector is compared, so a second message would fail the case too.
    EXPECT_EQ(ui.Texts("message"), std::vector<std::string>{c.message});
    EXPECT_TRUE(core.pickedbox.Empty());
    EXPECT_TRUE(core.SegBuilder.SegSource.empty());
    EXPECT_EQ(ui.LastStatus(3), "0 files archived");
    EXPECT_EQ(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::step).back(), ok::RestoreStep::Select);
}

// The lambda makes each case's name part of the test's name, so the names have to differ and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedOpen,
    ::testing::Values(
        FailedOpenCase{"NotAnArchive", "notes.txt", Damage::NotAnArchive, "notes", "(TSegArchiver) Operation aborted by user"},
        FailedOpenCase{"DamagedHeader", "week.001", Damage::DamagedHeader, "week", "(TSegArchiver) Invalid Segment Header ID"},
        FailedOpenCase{"Missing", "gone.001", Damage::Missing, "gone", "(TSegArchiver) Operation aborted by user"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreList, CancellingTheDialogClearsTheListAndKeepsTheName) {
    BackupTree();
    Open();
    // Without this the status and step checked below could be those of the first Open.
    ui.ClearEvents();
    // nullopt stands for the cancelled dialog. The call still returns true, since it goes on to
    // the select step with an empty list.
    ASSERT_TRUE(OpenRestoreArchive(core, std::nullopt));
    EXPECT_TRUE(core.pickedbox.Empty());
    EXPECT_EQ(core.state.SetName, "home");
    EXPECT_EQ(ui.LastStatus(3), "0 files archived");
    // The dialog still holds the file it returned before.
    EXPECT_EQ(core.state.DestPath, dest);
    EXPECT_EQ(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::step).back(), ok::RestoreStep::Select);
}

TEST_F(RestoreList, OpeningASecondArchiveReplacesTheList) {
    BackupTree();
    const std::string first = dest + "first.001";
    // Backup writes home.001 each time, so the first archive has to be renamed before the second
    // is made.
    fs::rename(dest + "home.001", first);
    Backup({src + "deep/er/*"}, "lzh5", false);
    Open(first);
    const size_t many = core.pickedbox.Count();
    Open();
    // The second archive holds only f0.txt to f3.txt. Lines added to the old ones would make 10 +
    // 4 = 14.
    EXPECT_EQ(core.pickedbox.Count(), 4u);
    EXPECT_LT(core.pickedbox.Count(), many);
    for (const auto& l : core.pickedbox.Lines()) EXPECT_EQ(l.rfind(src + "deep/er/", 0), 0u) << l;
}

TEST_F(RestoreList, SelectUnselectClickAndDoubleClick) {
    BackupTree();
    Open();
    SelectAllRestoreLines(core);
    EXPECT_EQ(core.pickedbox.SelectedCount(), core.pickedbox.Count());
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::nextEnabled), true));
    UnselectAllRestoreLines(core);
    EXPECT_EQ(core.pickedbox.SelectedCount(), 0u);
    // The current line and the selection are separate: UnselectCurrentRestoreLine acts on the
    // current line, so both are set here.
    core.pickedbox.SetCurrent(2);
    core.pickedbox.SetSelected(2, true);
    UnselectCurrentRestoreLine(core);
    EXPECT_FALSE(core.pickedbox.IsSelected(2));
    // A second call on the line that is now unselected must not select it again, as a toggle
    // would.
    UnselectCurrentRestoreLine(core);
    EXPECT_FALSE(core.pickedbox.IsSelected(2)) << "a double-click only unselects";
}

TEST_F(RestoreList, FindSearchesDownFromTheCurrentLineWithoutRegardToCase) {
    // The lines are set directly, since Find needs only the list and no opened archive.
    core.pickedbox.SetLines({"/data/Alpha.txt", "/data/beta.TXT", "/data/gamma.txt", "/data/BETA2.txt"});
    struct Step {
        const char* text;
        size_t current;  // before
        bool found;
        // Compared only in the steps that find something.
        size_t after;
    } steps[] = {
        {"BETA", ListModel::npos, true, 1},
        {"beta", 1, true, 1},     // the current line counts: the same line again
        {"beta", 2, true, 3},
        {"alpha", 2, false, 2},   // only downwards
        {"zeta", 0, false, 0},
        {"", 2, true, 2},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.text);
        ui.ClearEvents();
        // Clears the last step's selection, so that the single selected line counted below is the
        // one Find selected.
        core.pickedbox.UnselectAll();
        core.pickedbox.SetCurrent(st.current);
        EXPECT_EQ(FindInRestoreList(core, st.text), st.found);
        if (st.found) {
            EXPECT_EQ(core.pickedbox.Current(), st.after);
            EXPECT_TRUE(core.pickedbox.IsSelected(st.after));
            EXPECT_EQ(core.pickedbox.SelectedCount(), 1u);
            EXPECT_TRUE(ui.Dialogs().empty());
        } else {
            EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"Text not found"});
        }
    }
}

TEST_F(RestoreList, NextMeasuresTheFolderOfTheFirstLine) {
    BackupTree();
    Open();
    EnterRestoreDestinationPage(core);
    const std::string first = ExtractFilePath(core.pickedbox.Line(0));
    EXPECT_EQ(core.state.DestPath, first);
    // Free space differs between machines, so the expected text is made from the measured value.
    // With 500 MB free the status line reads "500 MB megs free on " and the folder.
    const std::string label = std::to_string(core.state.FreeMB) + " MB";
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.DestinationViews(), &ok::DestinationPageView::freeSpace), label));
    EXPECT_EQ(ui.LastStatus(3), label + " megs free on " + first);
    EXPECT_EQ(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::step).back(), ok::RestoreStep::Destination);
}

// The Restore side points DestPath at its own folders (the archive's, the first file's, the one
// chosen); the backup destination chosen before is what tesmol64.ini, the AutoBak dialog and the
// next backup's destination page keep.
TEST_F(RestoreList, ARestoreKeepsTheDestinationChosenForABackup) {
    BackupTree();
    const std::string backupDest = tmp / "backups/";
    std::filesystem::create_directories(backupDest);
    // This is the backup side's choice; the calls after it move DestPath for the restore and must
    // leave this folder remembered.
    ChooseDestinationVolume(core, backupDest);
    ASSERT_EQ(core.state.DestPath, backupDest);
    Open();
    EnterRestoreDestinationPage(core);
    ChooseRestoreFolder(core, out);
    EXPECT_EQ(core.state.DestPath, out);  // the restore still goes where it was told
    EXPECT_EQ(core.state.BackupDestination(), backupDest);
    core.state.SetName = "home";
    WriteMainSettings(core);
    const std::vector<std::string> lines = ReadTextLines(core.state.ProgramDir + kMainSettingsFileName);
    ASSERT_GE(lines.size(), 3u);
    // The third line of the settings file holds the destination. It has to be the backup's folder
    // even though DestPath is out at this moment.
    EXPECT_EQ(lines[2], backupDest);
    // Read back at the next start, and on the Backup side again, it is the destination.
    core.state.DestPath.clear();
    // DestPath was emptied first, so the value found now can only come from the file.
    ReadMainSettings(core);
    EXPECT_EQ(core.state.DestPath, backupDest);
    // The two calls work as a pair: the first points DestPath at the restore's folder without
    // losing the backup's, and the second brings the backup's back.
    core.state.PointDestAtRestore(out);
    core.state.ReturnToBackupDestination();
    EXPECT_EQ(core.state.DestPath, backupDest);
}

TEST_F(RestoreList, TheDestinationStep) {
    ChooseOriginalLocation(core);
    // The original location needs no folder, so the box is emptied.
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::folderBox), ""));
    ChooseDifferentLocation(core, out);
    // The folder tree, the file view and the folder box shown.
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::folderChooserShown), true));
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::folderBox), out));
    ChooseRestoreFolder(core, tmp / "dest");
    EXPECT_EQ(core.state.DestPath, tmp / "dest");
    // Unlike the status on entering the page, this one does not name the folder.
    EXPECT_EQ(ui.LastStatus(3), std::to_string(core.state.FreeMB) + " MB megs free");
    // A clicked file gives its folder: the box holds a folder.
    EXPECT_EQ(ChooseClickedRestoreFolder(core, src + "notes.txt"), src);
    EXPECT_EQ(ChooseClickedRestoreFolder(core, src + "deep"), src + "deep");
}

TEST_F(RestoreList, DeleteArchiveAsksAndDeletesOnlyTheFirstSegmentOnYes) {
    // The order matters: the archive is opened only once, so the declined answers have to come
    // before the Yes that deletes it.
    struct Case {
        Answer answer;
        DeleteArchiveResult result;
    } cases[] = {{Answer::No, DeleteArchiveResult::Declined},
                 {Answer::Cancel, DeleteArchiveResult::Declined},
                 {Answer::Yes, DeleteArchiveResult::Deleted}};
    BackupTree();
    // Written by hand and no part of the real archive; it is there to show that later segments
    // stay.
    oktest::WriteAll(dest + "home.002", "a later segment");
    Open();
    for (const Case& c : cases) {
        ui.ClearEvents();
        ui.answers = {c.answer};
        EXPECT_EQ(DeleteArchive(core), c.result);
        EXPECT_EQ(ui.Texts("yesnocancel"), std::vector<std::string>{"Delete " + dest + "home.001"});
        // The file, the list and the remembered file name go together: all three change on Yes and
        // none on No or Cancel.
        const bool gone = c.answer == Answer::Yes;
        EXPECT_EQ(fs::exists(dest + "home.001"), !gone);
        EXPECT_EQ(core.pickedbox.Empty(), gone);
        EXPECT_EQ(ok::RestoreSideOf(core).OpenDialog2FileName.empty(), gone);
    }
    EXPECT_TRUE(fs::exists(dest + "home.002"));
}

TEST_F(RestoreList, DeleteArchiveWithoutAnOpenedArchiveBuildsTheNameAndReportsFailures) {
    BackupTree();
    // The name built from DestPath and SetName is home.001, while the file on disk is HOME.001, so
    // the deletion has to find it without regard to case.
    fs::rename(dest + "home.001", dest + "HOME.001");
    core.state.DestPath = dest;
    core.state.SetName = "home";
    ui.answers = {Answer::Yes};
    EXPECT_EQ(DeleteArchive(core), DeleteArchiveResult::Deleted);
    EXPECT_FALSE(fs::exists(dest + "HOME.001"));

    // The file is gone now: Yes reports the failure and changes nothing else.
    ok::RestoreSideOf(core).OpenDialog2FileName = dest + "home.001";
    // A line to lose: a failed deletion must leave both the list and the remembered name as they
    // were.
    core.pickedbox.SetLines({"/x"});
    ui.ClearEvents();
    ui.answers = {Answer::Yes};
    EXPECT_EQ(DeleteArchive(core), DeleteArchiveResult::Failed);
    ASSERT_EQ(ui.Texts("message").size(), 1u);
    // Only the beginning is compared, as the reason after the colon is left open.
    EXPECT_EQ(ui.Texts("message")[0].rfind("Cannot delete " + dest + "home.001: ", 0), 0u);
    EXPECT_EQ(ok::RestoreSideOf(core).OpenDialog2FileName, dest + "home.001");
    EXPECT_EQ(core.pickedbox.Count(), 1u);

    // A folder that does not exist: nothing happens.
    ok::RestoreSideOf(core).OpenDialog2FileName.clear();
    // With no remembered name the path is built from this folder, and since it is missing not even
    // the question is asked.
    core.state.DestPath = tmp / "missing/";
    ui.ClearEvents();
    EXPECT_EQ(DeleteArchive(core), DeleteArchiveResult::NothingDone);
    EXPECT_TRUE(ui.Dialogs().empty());
}

}  // namespace
