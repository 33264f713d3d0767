// A backup of more files than a segmented archive has archives puts several files into each
// archive. The restore list still shows one line per file, and a line restores exactly its file:
// with Overwrite on, the other files of its archive are not touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "restore/history.h"
#include "restore/archive_check.h"
#include "restore/restore_list.h"
#include "restore/restore_run.h"
#include "restore/restore_side.h"
#include "tests/restore/restore_fixture.h"

namespace {

class SharedArchives : public oktest::RestoreFixture {};

}  // namespace

TEST_F(SharedArchives, EveryFileHasItsLineAndALineRestoresOnlyItsFile) {
    core.maxArchivesPerBackup = 3;  // stands for the format's 65535
    BackupTree();
    Open();
    const std::vector<std::string> files = {"notes.txt", "README",        "empty.dat",       "noise.bin",
                                            "a/same.txt", "b/same.txt",   "deep/er/f0.txt",  "deep/er/f1.txt",
                                            "deep/er/f2.txt", "deep/er/f3.txt"};
    ASSERT_EQ(core.pickedbox.Count(), files.size());
    for (const auto& f : files) LineOf(src + f);  // each file stands by its own path

    // Both copies change after the backup; only the chosen one is to come back.
    Write("deep/er/f1.txt", "changed since");
    Write("deep/er/f2.txt", "changed since too");
    Select({"deep/er/f1.txt"});
    ASSERT_TRUE(Go(Original(true)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Text(src + "deep/er/f1.txt"), "file 1");
    EXPECT_EQ(Text(src + "deep/er/f2.txt"), "changed since too") << "a file that was not chosen stays";
    EXPECT_EQ(ExpandingLines().size(), 1u);
}

TEST_F(SharedArchives, DifferentLocationKeepsTheNamesBelowTheCommonFolder) {
    core.maxArchivesPerBackup = 2;
    BackupTree();
    Open();
    Select({"a/same.txt", "deep/er/f3.txt"});
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_TRUE(Errors().empty());
    size_t written = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out))
        if (e.is_regular_file()) ++written;
    EXPECT_EQ(written, 2u);
}

// Names that differ in letter case alone are two files here, also in one shared archive: each
// is checked as sound, and restoring one never writes the other.
TEST_F(SharedArchives, TwinsInLetterCaseAreTwoFiles) {
    core.maxArchivesPerBackup = 2;
    Write("inc/xt_MARK.h", "the target");
    Write("inc/xt_mark.h", "the match");
    BackupTree();
    Open();
    ASSERT_EQ(ok::RestoreSideOf(core).lineEntries[LineOf(src + "inc/xt_MARK.h")],
              ok::RestoreSideOf(core).lineEntries[LineOf(src + "inc/xt_mark.h")])
        << "both in one archive";
    const ok::VerifyReport report = ok::VerifyArchive(core);
    EXPECT_TRUE(report.damaged.empty()) << report.damaged.front().path << ": " << report.damaged.front().message;
    EXPECT_EQ(report.sound, static_cast<int32_t>(core.pickedbox.Count()));

    Write("inc/xt_MARK.h", "the user's newer copy");
    std::filesystem::remove(src + "inc/xt_mark.h");
    Select({"inc/xt_mark.h"});
    ASSERT_TRUE(Go(Original(true)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Text(src + "inc/xt_mark.h"), "the match");
    EXPECT_EQ(Text(src + "inc/xt_MARK.h"), "the user's newer copy");
    EXPECT_EQ(core.transfer.text, "1 files successfully restored");
}

// A changed-files backup of more files than it has archives (several files an archive) records
// the set's whole file list all the same: a restore as of it leaves out what was deleted.
TEST_F(SharedArchives, AChangedBackupOfSharedArchivesRecordsTheWholeSetList) {
    core.maxArchivesPerBackup = 2;
    BackupTree();
    const int32_t old = ok::PackFileDate(ok::FatDateFields{2020, 1, 1, 0, 0, 0});
    for (const auto& e : std::filesystem::recursive_directory_iterator(src))
        if (e.is_regular_file()) ok::Fs().SetFileDate(e.path().string(), old);
    std::filesystem::remove(src + "README");
    Write("notes.txt", "changed");
    Write("deep/er/f1.txt", "changed too");
    Write("new.txt", "new");
    core.state.LastBackupStamp = ok::PackFileDate(ok::FatDateFields{2021, 1, 1, 0, 0, 0});
    core.options.changedOnly = true;
    core.backupbox.SetLines({src + "*"});
    ok::BuildBackupList(core);
    ASSERT_EQ(core.state.BackupList.size(), 3u);
    core.state.RunList = core.state.BackupList;
    ok::RunArchiveBuild(core);
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    core.CloseTransfer();

    const ok::history::SetHistory h = ok::history::ReadHistory(dest, "home", true);
    ASSERT_EQ(h.backups.size(), 2u);
    ASSERT_TRUE(h.backups[1].wholeList);
    std::set<std::string> now;
    for (const auto& e : std::filesystem::recursive_directory_iterator(src))
        if (e.is_regular_file()) now.insert(e.path().string());
    EXPECT_EQ(h.backups[1].wholeList->Size(), now.size());
    for (const auto& p : now) EXPECT_TRUE(h.backups[1].wholeList->Contains(p)) << p;
    EXPECT_FALSE(h.backups[1].wholeList->Contains(src + "README"));
    std::set<std::string> asOf;
    for (const auto& v : ok::history::SelectAsOf(h, 1).files) asOf.insert(v.file.path);
    EXPECT_EQ(asOf, now);
}
