// The counts the transfer window shows beside its percentage.
#include "app/transfer_progress.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(TransferCounts, TheirText) {
    const int64_t mb = 1 << 20;
    const struct {
        int64_t filesDone, filesTotal, bytesDone, bytesTotal;
        const char* text;
    } cases[] = {
        {0, 0, 0, 0, ""},  // nothing to count: nothing shown
        {0, 9584, 0, 153 * mb, "0 of 9,584 files, 0.0 of 153.0 MB"},
        {3, 9584, 13002342, 160432128, "3 of 9,584 files, 12.4 of 153.0 MB"},
        {1, 1, 0, 5, "1 of 1 file, 0.0 of 0.0 MB"},
        {1234567, 1234567, 0, -1, "1,234,567 of 1,234,567 files, 0.0 MB"},
        {2, 40, 5 * mb / 2, -1, "2 of 40 files, 2.5 MB"},  // the bytes to do are not known
    };
    for (const auto& c : cases) {
        ok::TransferView v;
        v.filesDone = c.filesDone;
        v.filesTotal = c.filesTotal;
        v.bytesDone = c.bytesDone;
        v.bytesTotal = c.bytesTotal;
        EXPECT_EQ(ok::TransferCountsText(v), c.text);
    }
    EXPECT_EQ(ok::GroupedCount(0), "0");
    EXPECT_EQ(ok::GroupedCount(999), "999");
    EXPECT_EQ(ok::GroupedCount(1000), "1,000");
    EXPECT_EQ(ok::GroupedCount(-5), "0");
}

TEST(TransferProgress, CountsFinishedFilesAndThePartOfTheCurrentOne) {
    ok::TransferProgress p;
    p.Start(3, 600);
    ok::TransferView v;
    p.Fill(v);
    EXPECT_EQ(v.filesDone, 0);
    EXPECT_EQ(v.filesTotal, 3);
    EXPECT_EQ(v.bytesDone, 0);
    EXPECT_EQ(v.bytesTotal, 600);

    p.BeginFile(100);
    p.Progress(50);
    p.Fill(v);
    EXPECT_EQ(v.filesDone, 1);
    EXPECT_EQ(v.bytesDone, 50);
    p.Progress(-1);  // an abort's answer is no progress
    EXPECT_EQ(p.BytesDone(), 50);
    p.Progress(150);
    EXPECT_EQ(p.BytesDone(), 100);
    p.BeginFile(200);
    EXPECT_EQ(p.BytesDone(), 100);
    p.Progress(25);
    EXPECT_EQ(p.BytesDone(), 150);
    p.BeginFile(-1);  // a size that could not be read counts as nothing
    p.Progress(100);
    EXPECT_EQ(p.BytesDone(), 300);
    p.BeginFile(400);  // more files than announced (a run list that grew): the counts stay in range
    p.Fill(v);
    EXPECT_EQ(v.filesDone, 3);
    EXPECT_EQ(v.bytesDone, 300);
    p.Progress(100);
    EXPECT_EQ(p.BytesDone(), 600);
    p.Finish();
    EXPECT_EQ(p.BytesDone(), 600);

    // Unknown bytes to do: the bytes done are what was seen.
    p.Start(2, -1);
    p.BeginFile(1000);
    p.BeginFile(10);
    p.Finish();
    p.Fill(v);
    EXPECT_EQ(v.bytesDone, 1010);
    EXPECT_EQ(v.bytesTotal, -1);
}

// A backup's bytes are done as they reach the archive: a file whose coding was done ahead (its
// events come all at once in its turn) counts only as its block is written, and the bar is the
// bytes' share, full at the end beside "N of N files".
TEST(TransferProgress, ABackupCountsTheBytesItsBlocksHaveWritten) {
    ok::TransferProgress p;
    p.CountWrittenBlocks();
    p.Start(2, 1000);
    ok::TransferView v;
    p.BeginFile(800);
    p.Progress(100);  // coded already
    p.Fill(v);
    EXPECT_EQ(v.bytesDone, 0);
    EXPECT_EQ(v.progress, 0);
    p.BlockProgress(50);
    p.Fill(v);
    EXPECT_EQ(v.bytesDone, 400);
    EXPECT_EQ(v.progress, 40);
    p.BlockWritten();
    p.BeginFile(200);
    p.Fill(v);
    EXPECT_EQ(v.bytesDone, 800);
    EXPECT_EQ(v.filesDone, 2);
    EXPECT_EQ(v.progress, 80);
    p.BlockProgress(-1);  // no progress
    p.BlockWritten();
    p.Fill(v);
    EXPECT_EQ(v.bytesDone, 1000);
    EXPECT_EQ(v.progress, 100);
    p.Finish();
    p.Fill(v);
    EXPECT_EQ(v.progress, 100);
    EXPECT_EQ(ok::TransferCountsText(v), "2 of 2 files, 0.0 of 0.0 MB");

    // Files left out: their bytes never reach the archive, yet the finished run is full.
    p.Start(3, 3000);
    p.BeginFile(1000);
    p.BlockWritten();
    p.Finish();
    p.Fill(v);
    EXPECT_EQ(v.bytesDone, 3000);
    EXPECT_EQ(v.progress, 100);

    // Without bytes to count the bar goes by the files begun.
    p.Start(4, 0);
    p.BeginFile(0);
    p.Fill(v);
    EXPECT_EQ(v.progress, 25);
}

// A restore measures its bytes itself (the archive blocks it has expanded).
TEST(TransferProgress, ARestoreGivesItsOwnMeasure) {
    ok::TransferProgress p;
    p.Start(2, 500);
    p.BeginFile(10000);  // the expanded size is not what is measured
    p.SetBytesDone(125);
    ok::TransferView v;
    p.Fill(v);
    EXPECT_EQ(v.bytesDone, 125);
    EXPECT_EQ(v.progress, 25);
    p.SetBytesDone(900);  // never past the bytes to do
    EXPECT_EQ(p.BytesDone(), 500);
    p.Finish();
    EXPECT_EQ(p.BytesDone(), 500);
    EXPECT_EQ(p.Percent(), 100);
}

TEST(TransferCounts, TimeLeft) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {{0, "0:00 left"}, {17, "0:17 left"}, {725, "12:05 left"}, {3729, "1:02:09 left"}, {-5, "0:00 left"}};
    for (const auto& c : cases) EXPECT_EQ(ok::TimeLeftText(c.seconds), c.text) << c.seconds;
}

TEST(TransferProgress, AsksForAtMostTenUpdatesASecond) {
    ok::TransferProgress p;
    p.Start(1, 1000);
    p.BeginFile(1000);
    const auto start = std::chrono::steady_clock::now();
    int due = 0;
    for (int i = 0; i < 2000000; ++i) due += p.Progress(i % 101) ? 1 : 0;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(due, ms / 100 + 1) << ms << " ms";
}

}  // namespace

namespace {

// The transfer view is made from the run's events: a Progress event brings the counts, the bar and
// the file being done; no other event changes it.
TEST(TransferProgress, TheViewFollowsTheProgressEvents) {
    ok::TransferProgress p;
    p.Start(4, 400);
    p.BeginFile(100);
    p.Progress(50);
    const ok::RunEvent counts = p.Counts(ok::RunKind::Backup, "docs/b.txt");
    EXPECT_EQ(counts.kind, ok::RunEventKind::Progress);
    EXPECT_EQ(counts.percent, p.Percent());

    ok::TransferView v;
    v.text = "preparing";
    v.SetButton(ok::TransferButton::Abort);
    ASSERT_TRUE(ok::FoldIntoTransfer(counts, v));
    ok::TransferView filled;
    p.Fill(filled);
    EXPECT_EQ(v.progress, filled.progress);
    EXPECT_EQ(v.filesDone, 1);
    EXPECT_EQ(v.filesTotal, 4);
    EXPECT_EQ(v.bytesDone, filled.bytesDone);
    EXPECT_EQ(v.bytesTotal, 400);
    EXPECT_EQ(v.text, "docs/b.txt");
    // Counts without a file (before the first one) keep the text shown.
    EXPECT_TRUE(ok::FoldIntoTransfer(p.Counts(ok::RunKind::Backup, ""), v));
    EXPECT_EQ(v.text, "docs/b.txt");

    ok::RunEvent failed;
    failed.kind = ok::RunEventKind::Finished;
    failed.run = ok::RunKind::Backup;
    failed.status = ok::RunStatus::Failed;
    failed.text = "disk full";
    ok::RunEvent aborted = failed;
    aborted.status = ok::RunStatus::Aborted;
    const ok::TransferView before = v;
    for (const ok::RunEvent& e : {ok::RunEvent::Started(ok::RunKind::Backup, "/a/c.txt", "c.txt"),
                                  ok::RunEvent::File(ok::RunEventKind::FileLeftOut, ok::RunKind::Backup, "/a/d.txt",
                                                     ok::FileReason::InUse, "in use"),
                                  failed, aborted}) {
        EXPECT_FALSE(ok::FoldIntoTransfer(e, v));
        EXPECT_EQ(v.text, before.text);
        EXPECT_EQ(v.filesDone, before.filesDone);
        EXPECT_EQ(v.progress, before.progress);
    }
    // A run that went to its end says so in the window's text.
    ok::RunEvent done = failed;
    done.status = ok::RunStatus::Incomplete;
    done.filesWritten = 3;
    done.filesNotWritten = 1;
    EXPECT_TRUE(ok::FoldIntoTransfer(done, v));
    EXPECT_EQ(v.text, "3 files successfully backed up; 1 files left out, each named in the log");
    EXPECT_EQ(v.button, ok::TransferButton::Abort) << "the button is the run's to set";
}

}  // namespace
