// A restore and a verify with entries decoded on workers give what one thread gives: the same
// files written, the same report and the same events in the same order, over a tree of small
// files, files of a few MiB and one past the memory bound of a block, with and without a key,
// from small segments, with a damaged entry and a file the archive lacks, with Overwrite on and
// off, and with Abort.
#include <gtest/gtest.h>

#include "platform/file_date.h"
#include "restore/archive_check.h"
#include "tests/restore/restore_fixture.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

struct WorkersCase {
    const char* name;
    const char* method;
    int32_t key;
    int32_t segmentSize;  // 0: one segment
    bool overwrite;
    int abortAt;  // the "Expanding" line at which Abort is pressed (0: never)
};

struct RunRecord {
    std::vector<std::string> events;  // kind, text and detail of every call on the window
    std::map<std::string, oktest::FileSnapshot> files;
    int32_t written = 0, leftOut = 0;
    bool finished = false, aborted = false;
    std::string error;
    int32_t sound = 0;
    std::vector<std::string> damaged;
};

class RestoreWorkers : public oktest::RestoreFixture, public ::testing::WithParamInterface<WorkersCase> {
protected:
    void BackupMixedTree() {
        const WorkersCase& c = GetParam();
        for (int i = 0; i < 30; ++i) Write("small/s" + std::to_string(i) + ".txt", std::string(100 + i * 37, 'a' + i % 26));
        fs::create_directories(src + "mid");
        fs::create_directories(src + "big");
        oktest::WriteAll(src + "mid/three.bin", oktest::RandomBytes(3 << 20, 11));
        Write("mid/text.txt", std::string(2 << 20, 't') + "end");
        oktest::WriteAll(src + "big/six.bin", oktest::RandomBytes(6 << 20, 12));
        Write("hurt/missing.txt", "the archive will not hold this name");
        oktest::WriteAll(src + "hurt/damaged.txt", oktest::RandomBytes(20000, 13));
        core.SegBuilder.Key = c.key;
        Backup({src + "*"}, c.method, true, c.segmentSize);
        // One byte of the damaged file's coded data, and one letter of the other's stored name
        // (the last place each name is written: its entry) are changed.
        auto patch = [&](const std::string& name, size_t offset, uint8_t x) {
            std::vector<std::string> segments;
            for (const auto& e : fs::directory_iterator(dest)) segments.push_back(e.path().string());
            std::sort(segments.rbegin(), segments.rend());
            for (const auto& path : segments) {
                std::vector<uint8_t> bytes = oktest::ReadAll(path);
                const std::string text(bytes.begin(), bytes.end());
                const size_t at = text.rfind(name);
                if (at == std::string::npos || at + offset >= bytes.size()) continue;
                bytes[at + offset] ^= x;
                oktest::WriteAll(path, bytes);
                return true;
            }
            return false;
        };
        ASSERT_TRUE(patch("damaged.txt", 300, 0x5A));
        ASSERT_TRUE(patch("missing.txt", 2, 's' ^ 'x'));
    }

    RunRecord Run(int workers) {
        const WorkersCase& c = GetParam();
        RunRecord r;
        fs::remove_all(out);
        fs::create_directories(out);
        // A file of the tree is there already: Overwrite decides about it.
        oktest::WriteAll(out + "notes.txt", std::string("mine"));
        EXPECT_TRUE(Fs().SetFileDate(out + "notes.txt", PackFileDate({2020, 2, 3, 4, 5, 6})));
        core.SegBuilder.ExpandWorkers = workers;
        core.run.AbortRequested = false;
        ui.ClearEvents();
        int expanding = 0;
        ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
            if (e.kind == "log" && e.text.rfind("Expanding ", 0) == 0 && ++expanding == c.abortAt)
                core.run.AbortRequested = true;
        };
        Open();
        SelectAllRestoreLines(core);
        EXPECT_TRUE(Go(Different(c.overwrite)));
        ui.onEvent = nullptr;
        // The window's counts are brought up to date at most ten times a second while a file is
        // coded: an update that repeats the one before tells nothing and depends on the clock.
        std::string lastTransfer;
        for (const auto& e : ui.Events()) {
            const std::string event = e.kind + "|" + e.text + "|" + e.detail;
            if (e.kind == "transfer") {
                if (event == lastTransfer) continue;
                lastTransfer = event;
            }
            r.events.push_back(event);
        }
        r.files = oktest::TreeSnapshot(out);
        r.written = core.run.last.filesWritten;
        r.leftOut = core.run.last.filesLeftOut;
        r.finished = core.run.last.finished;
        r.aborted = core.run.last.aborted;
        r.error = core.run.last.error;
        if (r.finished) FinishRestore(core);
        EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());

        const VerifyReport report = VerifyArchive(core);
        r.sound = report.sound;
        for (const auto& d : report.damaged) r.damaged.push_back(d.path + ": " + d.message);
        return r;
    }
};

TEST_P(RestoreWorkers, GiveTheFilesTheReportAndTheEventsOfOneThread) {
    BackupMixedTree();
    const RunRecord one = Run(0);
    const RunRecord pool = Run(6);

    EXPECT_EQ(pool.error, one.error);
    EXPECT_EQ(pool.finished, one.finished);
    EXPECT_EQ(pool.aborted, one.aborted);
    EXPECT_EQ(pool.written, one.written);
    EXPECT_EQ(pool.leftOut, one.leftOut);
    EXPECT_EQ(pool.sound, one.sound);
    EXPECT_EQ(pool.damaged, one.damaged);
    ASSERT_EQ(pool.files.size(), one.files.size());
    for (const auto& [path, file] : one.files) {
        const auto it = pool.files.find(path);
        ASSERT_TRUE(it != pool.files.end()) << path;
        EXPECT_TRUE(it->second == file) << path << " differs";
    }
    EXPECT_EQ(oktest::FirstDifference(pool.events, one.events), "");

    // What the run was about.
    const WorkersCase& c = GetParam();
    const auto saw = [&](const std::string& text) {
        return std::any_of(one.events.begin(), one.events.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };
    EXPECT_EQ(one.sound + static_cast<int32_t>(one.damaged.size()), 10 + 30 + 2 + 1 + 2);
    EXPECT_EQ(one.damaged.size(), 2u);
    if (c.abortAt > 0) {
        EXPECT_TRUE(one.aborted);
        EXPECT_TRUE(saw("Transfer Aborted"));
        return;
    }
    EXPECT_TRUE(one.finished);
    EXPECT_TRUE(saw("Left out " + src + "hurt/damaged.txt: "));
    EXPECT_TRUE(saw("Left out " + src + "hurt/missing.txt: " + std::string(kNoSuchFileInArchive)));
    EXPECT_EQ(one.files.at("notes.txt").bytes.size(), c.overwrite ? 5012u : 4u);
    EXPECT_EQ(one.files.at("big/six.bin").bytes, oktest::RandomBytes(6 << 20, 12));
    EXPECT_EQ(one.files.at("mid/three.bin").bytes, oktest::RandomBytes(3 << 20, 11));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreWorkers,
    ::testing::Values(WorkersCase{"Lzh5", "lzh5", 0, 0, false, 0},
                      WorkersCase{"Lzh5KeyedOverwrite", "lzh5", 0x2345678, 0, true, 0},
                      WorkersCase{"LzhSmallSegments", "lzh", 0, 300000, true, 0},
                      WorkersCase{"StoredKeyedSmallSegments", "none", 77, 1440000, false, 0},
                      WorkersCase{"Lzh5Abort", "lzh5", 0, 0, true, 12}),
    [](const ::testing::TestParamInfo<WorkersCase>& info) { return std::string(info.param.name); });

}  // namespace
