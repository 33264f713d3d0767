// The restore run end to end: a tree backed up by the backup run, opened, chosen from and
// restored on the worker thread, with the scripted user interface answering.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>

#include "app/logfiles.h"
#include "app/settings.h"
#include "platform/file_date.h"
#include "restore/restore_progress.h"
#include "restore/restore_side.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/fault_file_system.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

class RestoreRun : public oktest::RestoreFixture {};

TEST_F(RestoreRun, OriginalLocationPutsTheTreeBackWithItsDatesAndFinishes) {
    BackupTree();
    const auto before = oktest::TreeSnapshot(src);
    MoveTreeAway();
    Open();
    SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(Original(false)));

    EXPECT_EQ(oktest::TreeSnapshot(src), before);
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(core.transfer.buttonCaption, "OK");
    EXPECT_TRUE(core.transfer.buttonVisible);
    EXPECT_EQ(core.transfer.text, std::to_string(before.size()) + " files successfully restored");
    EXPECT_EQ(core.transfer.progress, 100) << "the bar full beside the count of every file";
    EXPECT_EQ(ExpandingLines().size(), before.size());
    EXPECT_TRUE(ui.Saw("status", "preparing restore"));
    EXPECT_TRUE(ui.Saw("status", "restoring to " + src));
    EXPECT_TRUE(oktest::TemporaryLeftovers(src).empty());

    ASSERT_EQ(AbortOrConfirmTransfer(core, false), TransferAction::FinishRestore);
    FinishRestore(core);
    EXPECT_FALSE(core.transferOpen);
    EXPECT_TRUE(core.pickedbox.Empty());
    EXPECT_TRUE(ok::RestoreSideOf(core).lineEntries.empty());
    EXPECT_EQ(ui.LastStatus(), "done");
    EXPECT_EQ(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::step).back(), ok::RestoreStep::Open);
    const auto log = core.log.Lines();
    ASSERT_EQ(log.size(), before.size() + 1);
    EXPECT_EQ(log.back().rfind(std::to_string(before.size()) + " filies restored at ", 0), 0u) << log.back();
    // The set's log file is the one a backup of the set writes.
    EXPECT_EQ(FileText(programDir + "home.log"), CrLf(log));
}

// A restore's log is no backup: the set's log file keeps the date a changed-files backup
// measures from, or, for a set never backed up, stays no mark at all.
TEST_F(RestoreRun, TheRestoresLogNeverMovesTheSetsLastBackup) {
    const int32_t lastBackup = PackFileDate({2000, 6, 1, 12, 0, 0});
    for (const bool backedUpBefore : {true, false}) {
        SCOPED_TRACE(backedUpBefore ? "a set backed up before" : "a set never backed up here");
        const std::string logFile = programDir + "home.log";
        fs::remove(logFile);
        if (backedUpBefore) {
            oktest::WriteAll(logFile, "Compressing " + src + "notes.txt\r\n1 files, 0.1 megs backed up at 06/01/2000 12:00\r\n");
            ASSERT_TRUE(Fs().SetFileDate(logFile, lastBackup));
        }
        BackupTree();
        Open();
        SelectAllRestoreLines(core);
        ASSERT_TRUE(Go(Different(true)));
        ASSERT_EQ(AbortOrConfirmTransfer(core, false), TransferAction::FinishRestore);
        FinishRestore(core);
        EXPECT_TRUE(Errors().empty()) << Errors().front();
        EXPECT_EQ(FileText(logFile), CrLf(core.log.Lines())) << "the log file holds the restore's lines";

        core.state.LastBackupStamp = 12345;
        ui.ClearEvents();
        ReadLastBackupStamp(core);
        EXPECT_EQ(core.state.LastBackupStamp, backedUpBefore ? lastBackup : 0);
        const bool shown = !oktest::Given(ui.DestinationViews(), &ok::DestinationPageView::lastBackup).empty();
        EXPECT_EQ(shown, backedUpBefore) << "Last Backed Up shows only a backup's date";
    }
}

// The sizes of the archive blocks of home.001 as ArchiveBlockSizes reads them ahead when the
// expansion begins, and as the expansion meets them (16 + each block header's archive size).
struct BlockSizes {
    std::map<uint16_t, int64_t> ahead, met;
};
BlockSizes ReadBlockSizes(const std::string& dest, const std::string& scratch) {
    BlockSizes s;
    TSegBuilder reader;
    reader.SegPopUp = false;
    reader.SetSegDir(dest);
    reader.SetSegBaseName("home");
    reader.SetSegTmpDir(scratch + "/tmp");
    reader.MakeDirectories = true;
    reader.OnSegBeforeExpand = [&](TSegArcList& list) {
        s.ahead = ArchiveBlockSizes(reader);
        for (TSegArc& arc : list) arc.BaseDir = scratch + "/again/" + std::to_string(arc.ArcNumber) + "/";
    };
    reader.OnSegAfterArchive = [&](const TSegArcHeader& h, const std::string&) { s.met[h.ArcIndex] = 16 + h.ArcSize; };
    reader.SegRestore();
    return s;
}

class RestoreBlocks : public RestoreRun {
protected:
    std::map<uint16_t, int64_t> BlockSizesMet() {
        const BlockSizes s = ReadBlockSizes(dest, tmp / "read");
        EXPECT_EQ(s.ahead, s.met);
        return s.met;
    }
};

// Read ahead over one segment or many (the headers fall anywhere, split across segment files),
// the sizes are the expansion's; with a later segment not there (another disk) there are none.
TEST_F(RestoreBlocks, TheSizesReadAheadAreThoseTheExpansionMeets) {
    for (int32_t segmentSize : {0, 16384}) {
        SCOPED_TRACE(segmentSize);
        for (const auto& e : std::filesystem::directory_iterator(dest)) std::filesystem::remove_all(e.path());
        Backup({src + "*"}, "lzh5", true, segmentSize);
        const std::map<uint16_t, int64_t> met = BlockSizesMet();
        EXPECT_GE(met.size(), 8u);
        if (segmentSize == 0) continue;
        ASSERT_TRUE(Fs().FileExists(dest + "home.003"));
        // The last segment on another disk: no sizes, and the restore goes without a total.
        std::filesystem::path last;
        for (int n = 2; Fs().FileExists(dest + "home.00" + std::to_string(n)); ++n) last = dest + "home.00" + std::to_string(n);
        std::filesystem::rename(last, tmp / "elsewhere");
        TSegBuilder reader;
        reader.SegPopUp = false;
        reader.SetSegDir(dest);
        reader.SetSegBaseName("home");
        reader.SetSegTmpDir(tmp / "tmp");
        bool asked = false;
        reader.OnSegBeforeExpand = [&](TSegArcList& list) {
            asked = true;
            EXPECT_TRUE(ArchiveBlockSizes(reader).empty());
            list.clear();
        };
        try {
            reader.SegRestore();
        } catch (const Exception&) {
        }
        EXPECT_TRUE(asked);
        std::filesystem::rename(tmp / "elsewhere", last);
    }
}

// The bytes of a restore are those of the archive blocks it expands, read from their headers
// before the first: the window has a megabyte total (and so the time still needed) from the
// start, the bar is those bytes' share, and both end full.
TEST_F(RestoreBlocks, TheTransferWindowCountsFilesAndBytesAsTheyAreRestored) {
    BackupTree();
    const auto before = oktest::TreeSnapshot(src);
    int64_t blocks = 0;
    for (const auto& [index, size] : BlockSizesMet()) blocks += size;
    ASSERT_GT(blocks, 0);
    MoveTreeAway();

    struct Case {
        const char* what;
        bool all;
    } cases[] = {{"every file", true}, {"one file", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        if (c.all) {
            SelectAllRestoreLines(core);
        } else {
            core.pickedbox.SetSelected(0, true);
        }
        ui.ClearEvents();
        ASSERT_TRUE(Go(Original(true)));
        const std::vector<TransferView> views = ui.Transfers();
        size_t first = 0;
        while (first < views.size() && views[first].filesTotal == 0) ++first;
        ASSERT_LT(first, views.size());
        const int64_t files = c.all ? static_cast<int64_t>(before.size()) : 1;
        EXPECT_EQ(views[first].filesTotal, files);
        EXPECT_EQ(views[first].filesDone, 0);
        const int64_t total = views[first].bytesTotal;
        if (c.all) {
            EXPECT_EQ(total, blocks);
        } else {
            EXPECT_GT(total, 0);
            EXPECT_LT(total, blocks);
        }
        int64_t lastBytes = 0;
        for (size_t i = first; i < views.size(); ++i) {
            const TransferView& v = views[i];
            EXPECT_EQ(v.bytesTotal, total);
            EXPECT_GE(v.bytesDone, lastBytes) << v.text;
            EXPECT_LE(v.bytesDone, total) << v.text;
            if (i + 1 < views.size()) {
                EXPECT_EQ(v.progress, static_cast<int>(v.bytesDone * 100 / total)) << v.text;
            }
            lastBytes = v.bytesDone;
        }
        EXPECT_EQ(views.back().filesDone, files);
        EXPECT_EQ(views.back().bytesDone, total);
        EXPECT_EQ(views.back().progress, 100);
        FinishRestore(core);
    }
}

struct OverwriteCase {
    const char* name;
    bool overwrite;
    const char* expectedNotes;
    int written;
};

class OverwriteChoice : public RestoreRun, public ::testing::WithParamInterface<OverwriteCase> {};

// Three selected files of which one is still there: Overwrite off leaves it and writes the other
// two; Overwrite on replaces it.
TEST_P(OverwriteChoice, AnExistingFileIsReplacedOnlyWithOverwrite) {
    const OverwriteCase& c = GetParam();
    BackupTree();
    Open();
    Select({"notes.txt", "README", "noise.bin"});
    fs::remove(src + "README");
    fs::remove(src + "noise.bin");
    oktest::WriteAll(src + "notes.txt", "mine, newer than the backup");
    ASSERT_TRUE(Go(Original(c.overwrite)));
    EXPECT_EQ(Text(src + "notes.txt"), *c.expectedNotes ? std::string(c.expectedNotes)
                                                         : std::string(5000, 'n') + "end of notes");
    EXPECT_TRUE(fs::exists(src + "README"));
    EXPECT_EQ(oktest::ReadAll(src + "noise.bin"), oktest::RandomBytes(40000, 3));
    EXPECT_EQ(core.transfer.text, std::to_string(c.written) + " files successfully restored");
    // The existence test dropped the line before the run.
    EXPECT_EQ(core.pickedbox.Count(), static_cast<size_t>(c.written));
}

INSTANTIATE_TEST_SUITE_P(Cases, OverwriteChoice,
                         ::testing::Values(OverwriteCase{"off", false, "mine, newer than the backup", 2},
                                           OverwriteCase{"on", true, "", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreRun, OverwriteOnGivesTheBackedUpContentBack) {
    BackupTree();
    const std::string saved = Text(src + "notes.txt");
    oktest::WriteAll(src + "notes.txt", "changed");
    Open();
    Select({"notes.txt"});
    ASSERT_TRUE(Go(Original(true)));
    EXPECT_EQ(Text(src + "notes.txt"), saved);
}

// Different Location keeps the tree below the deepest folder all chosen files share: files of
// the same name in sibling folders stay two files, and one folder's files land directly in the
// chosen folder.
TEST_F(RestoreRun, DifferentLocationKeepsTheTreeBelowTheFolderTheChosenFilesShare) {
    BackupTree();
    Open();
    Select({"a/same.txt", "b/same.txt", "deep/er/f2.txt"});
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_TRUE(Errors().empty());
    std::vector<std::string> names;
    for (const auto& [name, snap] : oktest::TreeSnapshot(out)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"a/same.txt", "b/same.txt", "deep/er/f2.txt"}));
    EXPECT_EQ(Text(out + "a/same.txt"), "the one from a");
    EXPECT_EQ(Text(out + "b/same.txt"), "the one from b, a little longer");
    EXPECT_TRUE(ui.Saw("status", "restoring to " + out));
    EXPECT_EQ(ExpandingLines().size(), 3u);
    EXPECT_EQ(core.transfer.text, "3 files successfully restored");

    // Files of one folder go straight into the chosen folder.
    FinishRestore(core);
    fs::remove_all(out);
    Open();
    Select({"deep/er/f1.txt", "deep/er/f3.txt"});
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_EQ(oktest::AppFixture::Names(out), (std::vector<std::string>{"f1.txt", "f3.txt"}));
    EXPECT_EQ(Text(out + "f3.txt"), "file 3");
}

TEST_F(RestoreRun, DifferentLocationWithOverwriteOffKeepsWhatTheFolderHolds) {
    BackupTree();
    fs::create_directories(out);
    oktest::WriteAll(out + "notes.txt", "already here");
    Open();
    Select({"notes.txt", "README"});
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_EQ(Text(out + "notes.txt"), "already here");
    EXPECT_EQ(Text(out + "README"), "no extension here\n");
    EXPECT_EQ(core.transfer.text, "1 files successfully restored");
}

// Different Location with its box emptied: the files go back where they came from, so that is
// where an existing file must be looked for.
TEST_F(RestoreRun, DifferentLocationWithoutAFolderRestoresInPlaceAndStillKeepsExistingFiles) {
    BackupTree();
    Open();
    Select({"notes.txt", "README"});
    oktest::WriteAll(src + "notes.txt", "mine");
    fs::remove(src + "README");
    ASSERT_TRUE(Go(RestoreControls{false, false, ""}));
    EXPECT_EQ(Text(src + "notes.txt"), "mine");
    EXPECT_EQ(Text(src + "README"), "no extension here\n");
}

TEST_F(RestoreRun, NothingSelectedWritesNothingAndStillEnds) {
    BackupTree();
    MoveTreeAway();
    Open();
    ASSERT_TRUE(Go(Original(false)));
    EXPECT_FALSE(fs::exists(src));
    EXPECT_EQ(core.run.FileCount, 1);
    EXPECT_EQ(core.transfer.buttonCaption, "OK");
    EXPECT_EQ(core.transfer.text, "0 files successfully restored");
    EXPECT_TRUE(core.pickedbox.Empty());
}

TEST_F(RestoreRun, OnlyTheSelectedFilesAreRestored) {
    BackupTree();
    MoveTreeAway();
    Open();
    Select({"deep/er/f1.txt", "README"});
    ASSERT_TRUE(Go(Original(false)));
    const auto restored = oktest::TreeSnapshot(src);
    ASSERT_EQ(restored.size(), 2u);
    EXPECT_TRUE(restored.count("deep/er/f1.txt"));
    EXPECT_TRUE(restored.count("README"));
    EXPECT_EQ(core.run.Percent, 100);
}

// A file reached by two set lines is archived twice; each entry has a line of its own, and a line
// restores the entry it shows, also the lines after the duplicate.
TEST_F(RestoreRun, DuplicateEntriesKeepLinesAndEntriesInStep) {
    Write("x/a.txt", "a");
    Write("x/b.txt", "b");
    Write("x/c.txt", "c");
    Backup({src + "x/*", src + "x/b.txt"}, "lzh5", false);
    Open();
    ASSERT_EQ(core.pickedbox.Count(), 4u);
    EXPECT_EQ(ui.LastStatus(), "4 files archived");
    const auto lines = core.pickedbox.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), src + "x/b.txt"), 2);
    // Every line after the second b: restoring it alone writes exactly that file.
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        fs::remove_all(src + "x");
        ClearRestoreList(core);
        Open();
        core.pickedbox.SetSelected(i, true);
        ASSERT_TRUE(Go(Original(false)));
        const auto restored = oktest::TreeSnapshot(src + "x/");
        ASSERT_EQ(restored.size(), 1u);
        EXPECT_EQ(src + "x/" + restored.begin()->first, lines[i]);
        FinishRestore(core);
    }
}

// The scan lists are written under the key as well, so the archive opens only with the
// password; the key at Go decides again.
TEST_F(RestoreRun, APasswordProtectedArchiveNeedsTheRightPassword) {
    const int32_t key = PasswordKey("secret");
    core.SegBuilder.Key = key;
    BackupTree();
    oktest::WriteAll(src + "notes.txt", "current notes");
    fs::remove(src + "README");

    core.SegBuilder.Key = 0;
    ui.answers = {Answer::Cancel};
    Open();
    EXPECT_EQ(ui.Texts("message"), std::vector<std::string>{"File locked -- valid key required"});
    EXPECT_TRUE(core.pickedbox.Empty());

    struct Case {
        const char* password;
        bool ok;
    } cases[] = {{"", false}, {"wrong", false}, {"secret", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        core.SegBuilder.Key = key;
        Open();
        Select({"notes.txt", "README"});
        ui.ClearEvents();
        core.SegBuilder.Key = *c.password ? PasswordKey(c.password) : 0;
        ASSERT_TRUE(Go(Original(true)));
        if (c.ok) {
            EXPECT_TRUE(Errors().empty());
            EXPECT_EQ(Text(src + "README"), "no extension here\n");
            EXPECT_EQ(Text(src + "notes.txt"), std::string(5000, 'n') + "end of notes");
        } else {
            EXPECT_EQ(Errors(), std::vector<std::string>{"Error: File locked -- valid key required"});
            EXPECT_EQ(Text(src + "notes.txt"), "current notes") << "the file there stays as it was";
            EXPECT_FALSE(fs::exists(src + "README"));
            EXPECT_FALSE(core.run.last.finished);
            EXPECT_EQ(core.transfer.buttonCaption, "Abort") << "the window keeps its last state";
            EXPECT_TRUE(core.transfer.closable) << "and its close box closes it";
        }
        if (c.ok) {
            EXPECT_FALSE(core.transfer.closable);
        }
        EXPECT_TRUE(oktest::TemporaryLeftovers(src).empty());
    }
}

TEST_F(RestoreRun, AMissingMiddleSegmentEndsWithTheCancelledPrompt) {
    oktest::WriteAll(src + "big.bin", oktest::RandomBytes(200000, 9));
    Backup({src + "*"}, "lzh5", true, 16384);
    ASSERT_TRUE(fs::exists(dest + "home.008"));
    fs::remove(dest + "home.006");
    Open();
    SelectAllRestoreLines(core);
    ui.answers = {Answer::Cancel};
    ASSERT_TRUE(Go(Different(true)));
    bool prompted = false;
    for (const auto& d : ui.Texts("okcancel")) prompted |= d.rfind("Unable to locate \"home.006\"", 0) == 0;
    EXPECT_TRUE(prompted);
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: (TSegArchiver) Operation aborted by user"});
    // What was written before the gap is whole; nothing is half there. (The whole tree was
    // chosen, so out holds it below src.)
    const auto restored = oktest::TreeSnapshot(out);
    EXPECT_LT(restored.size(), core.pickedbox.Count());
    for (const auto& [name, snap] : restored) EXPECT_EQ(snap.bytes, oktest::ReadAll(src + name)) << name;
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
}

// A damaged entry costs that file only: it is named with the checksum message, the file that was
// there stays as it was, every other file is restored, and the end text says how many could not.
TEST_F(RestoreRun, ACorruptedByteCostsThatFileOnly) {
    Write("corrupt.txt", "UNIQUE-" + std::string(3000, 'q'));
    BackupTree("none");
    ASSERT_TRUE(oktest::PatchFile(dest + "home.001", "UNIQUE-qqq", "UNIQUE-qqx", 0));
    Open();
    SelectAllRestoreLines(core);
    fs::create_directories(out);
    oktest::WriteAll(out + "corrupt.txt", "the original");
    ASSERT_TRUE(Go(Different(true)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Text(out + "corrupt.txt"), "the original");
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
    const auto log = core.log.Lines();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Left out " + src + "corrupt.txt: Bad checksum during expansion -- data may be invalid"),
              log.end());
    // Every other file is there and whole, also those after the damaged one.
    const auto restored = oktest::TreeSnapshot(out);
    auto all = oktest::TreeSnapshot(src);
    all.erase("corrupt.txt");
    for (const auto& [name, snap] : all) {
        ASSERT_TRUE(restored.count(name)) << name;
        EXPECT_EQ(restored.at(name).bytes, snap.bytes) << name;
    }
    EXPECT_TRUE(core.run.last.finished);
    EXPECT_EQ(core.run.last.filesLeftOut, 1);
    EXPECT_EQ(core.transfer.text, std::to_string(all.size()) + " files restored, 1 could not be restored");
    EXPECT_EQ(core.transfer.buttonCaption, "OK");
}

TEST_F(RestoreRun, AbortStopsTheRunAndLeavesTheFileBeingWrittenAsItWas) {
    oktest::WriteAll(src + "big.bin", oktest::RandomBytes(400000, 5));
    BackupTree();
    fs::create_directories(out);
    oktest::WriteAll(out + "big.bin", "what was here");
    Open();
    SelectAllRestoreLines(core);
    const size_t big = LineOf(src + "big.bin");
    ui.ClearEvents();
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind == "log" && e.text == "Expanding " + out + "big.bin") core.run.AbortRequested = true;
    };
    ASSERT_TRUE(Go(Different(true)));
    ui.onEvent = nullptr;
    EXPECT_TRUE(ui.Saw("message", "Transfer Aborted"));
    EXPECT_TRUE(Errors().empty()) << "an abort is no error: " << Errors().front();
    EXPECT_TRUE(core.run.last.aborted);
    EXPECT_FALSE(core.run.AbortRequested);
    EXPECT_FALSE(core.transferOpen);
    EXPECT_EQ(Text(out + "big.bin"), "what was here");
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
    EXPECT_EQ(ExpandingLines().size(), big + 1) << "no file after it was begun";
    EXPECT_TRUE(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::step).empty()) << "the page stays on step 4";
    EXPECT_TRUE(ui.BackupSteps().empty());
    EXPECT_FALSE(fs::exists(programDir + "home.log"));
    EXPECT_FALSE(core.pickedbox.Empty());
}

TEST_F(RestoreRun, ASecondGoWhileARunWorksIsRefused) {
    BackupTree();
    MoveTreeAway();
    Open();
    SelectAllRestoreLines(core);
    std::promise<void> reached, release;
    std::shared_future<void> released(release.get_future());
    bool once = false;
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind != "log" || once) return;
        once = true;
        reached.set_value();
        released.wait();
    };
    ASSERT_TRUE(RestoreSelected(core, Original(false)));
    ASSERT_EQ(reached.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(RestoreSelected(core, Original(false)));
    EXPECT_FALSE(OpenRestoreArchive(core, dest + "home.001"));
    EXPECT_EQ(DeleteArchive(core), DeleteArchiveResult::NothingDone);
    release.set_value();
    core.JoinWorker();
    ui.onEvent = nullptr;
    EXPECT_TRUE(fs::exists(dest + "home.001"));
    EXPECT_EQ(oktest::TreeSnapshot(src), oktest::TreeSnapshot(Moved()));
    EXPECT_EQ(core.transfer.buttonCaption, "OK");
}

// After an error the list holds only what the run kept; the next Go reads the archive list again
// and restores the entries that were chosen.
TEST_F(RestoreRun, GoAfterAnErrorReadsTheListAgainAndKeepsTheChoice) {
    BackupTree();
    MoveTreeAway();
    Open();
    const size_t all = core.pickedbox.Count();
    Select({"README", "deep/er/f3.txt", "noise.bin"});
    oktest::FaultFileSystem faults;
    {
        ScopedFileSystem scope(faults);
        faults.freeSpace = 100;  // room for the two small files only
        ASSERT_TRUE(Go(Original(false)));
    }
    ASSERT_EQ(Errors().size(), 1u);
    ASSERT_EQ(core.pickedbox.Count(), 3u) << "the run kept the chosen lines";

    ui.ClearEvents();
    std::vector<size_t> counts;
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind == "status" && e.text == "preparing restore") counts.push_back(core.pickedbox.Count());
    };
    ASSERT_TRUE(Go(Original(false)));
    ui.onEvent = nullptr;
    EXPECT_EQ(counts, std::vector<size_t>{all}) << "the whole list is back before the run";
    EXPECT_TRUE(Errors().empty());
    const auto restored = oktest::TreeSnapshot(src);
    EXPECT_EQ(restored.size(), 3u);
    EXPECT_TRUE(restored.count("README"));
    EXPECT_TRUE(restored.count("deep/er/f3.txt"));
    EXPECT_EQ(restored.at("noise.bin").bytes, oktest::RandomBytes(40000, 3));
}

TEST_F(RestoreRun, AFullDiskEndsWithTheRealPathAndNothingHalfWritten) {
    BackupTree();
    oktest::WriteAll(src + "noise.bin", "kept");
    Open();
    Select({"noise.bin"});
    oktest::FaultFileSystem faults;
    {
        ScopedFileSystem scope(faults);
        faults.freeSpace = 100;
        ASSERT_TRUE(Go(Original(true)));
    }
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Not enough disk space to expand " + src + "noise.bin"});
    EXPECT_EQ(Text(src + "noise.bin"), "kept");
    EXPECT_TRUE(oktest::TemporaryLeftovers(src).empty());
}

TEST_F(RestoreRun, AWriteFailureMidFileLeavesTheOriginalAndTheFilesBefore) {
    BackupTree();
    const auto before = oktest::TreeSnapshot(src);
    Open();
    SelectAllRestoreLines(core);
    const size_t noise = LineOf(src + "noise.bin");
    oktest::WriteAll(src + "noise.bin", "kept");
    oktest::FaultFileSystem faults;
    {
        ScopedFileSystem scope(faults);
        // The temporary file of the noise file (the run numbers them in order) fails its first
        // write, half of it written.
        faults.pathFilter = "-" + std::to_string(noise + 1) + ".tmp";
        faults.FailAt(oktest::FaultFileSystem::Op::Write, 1);
        ASSERT_TRUE(Go(Original(true)));
        ASSERT_TRUE(faults.Hit());
    }
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].find(".okrestore"), std::string::npos) << Errors()[0];
    EXPECT_EQ(Text(src + "noise.bin"), "kept");
    EXPECT_TRUE(oktest::TemporaryLeftovers(src).empty());
    for (size_t i = 0; i < noise; ++i) {
        const std::string rel = core.pickedbox.Line(i).substr(src.size());
        EXPECT_EQ(oktest::ReadAll(src + rel), before.at(rel).bytes) << rel;
    }
}

}  // namespace

namespace {

// A folder that cannot be made is told with the reason: the chosen folder ends the run at once,
// a folder below it costs the files that go there.
TEST_F(RestoreRun, AFolderThatCannotBeMadeIsToldWithItsReason) {
    BackupTree();
    Open();
    SelectAllRestoreLines(core);
    oktest::WriteAll(tmp / "file", "in the way");
    ASSERT_TRUE(Go(RestoreControls{false, false, tmp / "file/out"}));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Unable to create directory \"" + tmp / "file" +
                                                 "\": a file of that name is in the way"});

    ui.ClearEvents();
    fs::create_directories(out);
    oktest::WriteAll(out + "deep", "a file where a folder goes");
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    const auto log = core.log.Lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Left out " + out + "deep/er/f0.txt: " + out + "deep is not a folder"),
              log.end());
    EXPECT_EQ(core.run.last.filesLeftOut, 4);
    EXPECT_EQ(Text(out + "notes.txt"), std::string(5000, 'n') + "end of notes");
}

}  // namespace
