// A changed-files run's dated set never takes the name of a set already at the destination: the
// minute form while it is free, then the seconds, then a counter. Two changed runs in one minute
// leave two archives, each with the files it took.
#include "app/dated_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/backup_run.h"
#include "app/destination.h"
#include "app/logfiles.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "segment/seg_archiver.h"
#include "tests/app/app_fixture.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

// Each case gives the files already present and the base name expected for the one fixed time the
// test uses, 3 June 09:05:07. Numbers are not padded, so the minute form is "home-6-3 9.5", the
// seconds add ".7", and the counter starts at "-2".
struct NameCase {
    const char* label;
    std::vector<std::string> present;  // files in the destination folder
    std::string expected;
};

class FreeDatedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FreeDatedName, IsTheFirstFormNoSetTakes) {
    oktest::TempDir dir;
    for (const auto& name : GetParam().present) oktest::WriteAll(dir / name, std::string("x"));
    const TDateTime t = EncodeDateTime(2027, 6, 3, 9, 5, 7);
    EXPECT_EQ(FreeDatedBaseName(dir.path() + "/", "home", t), GetParam().expected);
}

// The labels become test name suffixes, so they must be unique and hold only letters, digits or
// underscores. The "9.50" case guards against plain prefix matching: that name begins with
// "home-6-3 9.5" but belongs to another set.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreeDatedName,
    ::testing::Values(
        NameCase{"Free", {"home.001"}, "home-6-3 9.5"},
        NameCase{"OnlyALaterSegmentOfAnotherName", {"home-6-3 9.50.001"}, "home-6-3 9.5"},
        NameCase{"MinuteTaken", {"home-6-3 9.5.001", "home-6-3 9.5.002"}, "home-6-3 9.5.7"},
        NameCase{"MinuteTakenInOtherLetterCase", {"HOME-6-3 9.5.001"}, "home-6-3 9.5.7"},
        NameCase{"MinuteHeldByACommitJournal", {"home-6-3 9.5.omnikeep-commit"}, "home-6-3 9.5.7"},
        NameCase{"SecondsTaken", {"home-6-3 9.5.001", "home-6-3 9.5.7.001"}, "home-6-3 9.5.7-2"},
        NameCase{"CounterTaken",
                 {"home-6-3 9.5.001", "home-6-3 9.5.7.001", "home-6-3 9.5.7-2.001"}, "home-6-3 9.5.7-3"}),
    [](const auto& info) { return std::string(info.param.label); });

class ChangedRuns : public oktest::AppFixture {
protected:
    ChangedRuns() {
        // Both folders keep their trailing slash because file names and the "*" mask are appended
        // directly.
        src = tmp / "src/";
        dest = tmp / "dest/";
        for (const auto& d : {src, dest, tmp / "tmp"}) fs::create_directories(d);
        core.state.SetName = "home";
        core.state.DestPath = dest;
        core.options.tempFolder = tmp / "tmp";
        core.options.method = ok::coLZH5;
        core.options.changedOnly = false;
        core.options.subfolders = true;
        core.backupbox.SetLines({src + "*"});
    }
    // Does one whole backup on the calling thread. The worker must be joined before its result is
    // read, and the countdown is ticked until it returns false, in place of a real timer. A failed
    // ASSERT here leaves only this helper, not the test that called it.
    void Run() {
        BuildBackupList(core);
        MeasureDestination(core);
        StartBackup(core, "");
        core.JoinWorker();
        ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
        const TransferAction a = AbortOrConfirmTransfer(core, true);
        ok::VerifyCountdown countdown;
        if (a == TransferAction::StartVerifyTimer)
            while (countdown.Tick(core)) {
            }
    }
    std::string src, dest;
};

TEST_F(ChangedRuns, ThreeInOneMinuteLeaveThreeArchivesEachWithItsFile) {
    oktest::WriteAll(src + "base.txt", std::string("the first full backup"));
    Run();
    core.options.changedOnly = true;
    std::vector<std::string> bases;
    for (int k = 1; k <= 3; ++k) {
        // Only version k is newer than the mark: each run takes one file of its own.
        for (const auto& e : fs::directory_iterator(src)) Fs().SetFileDate(e.path().string(), kFatDate1980 + 33);
        // The mark is 65536 above the base date and the existing files only 33, so they all count
        // as old. The new version is written after the redating and keeps its current date;
        // written earlier, it would be redated too and missed.
        ASSERT_TRUE(Fs().SetFileDate(programDir + "HOME.log", kFatDate1980 + (1 << 16)));
        oktest::WriteAll(src + "v" + std::to_string(k) + ".txt", "version " + std::to_string(k));
        ReadLastBackupStamp(core);
        Run();
        EXPECT_EQ(core.transfer.text, "1 files changed");
        bases.push_back(core.run.last.baseName);
    }
    // The set drops duplicates, so a reused name would make its size less than 3.
    EXPECT_EQ(std::set<std::string>(bases.begin(), bases.end()).size(), 3u) << "no archive replaced another";
    ASSERT_FALSE(FindFileNoCase(dest, "home.001").empty());
    // With the sources moved away, a file found at its old path can only come from the restore,
    // which must recreate the folder.
    fs::rename(src, tmp / "moved");
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(bases[k - 1]);
        TSegBuilder r;
        r.SegPopUp = false;
        r.SetSegDir(dest);
        r.SetSegBaseName(bases[k - 1]);
        r.SetSegTmpDir(tmp / "tmp");
        r.MakeDirectories = true;
        r.SegRestore();
        const std::string v = src + "v" + std::to_string(k) + ".txt";
        ASSERT_TRUE(fs::exists(v));
        EXPECT_EQ(AppFixture::FileText(v), "version " + std::to_string(k));
        // Clears the folder so that the next archive is checked alone.
        fs::remove_all(src);
    }
}

}  // namespace
