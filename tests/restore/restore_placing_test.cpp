// A restore of many small files makes, seals and names them on several threads: the files, the
// counts and the messages are those of a run that does it all on its own thread (a file system
// the tests wrap is used from one thread only), with files made without a name or (where the
// file system cannot) under a temporary one; files larger than the threads take go between
// them, and a full disk ends the run with a real file's name and no file half written.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>

#include "platform/file_date.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/forwarding_file_system.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

// The native files through a wrapper that may be used from several threads: folders are then
// held by path, and a file is made under a temporary name (no file without a name).
class NamedTemporaries final : public oktest::ForwardingFileSystem {
public:
    bool ThreadSafe() const override { return true; }
};

enum class Placing { OneThread, Unnamed, Named };

struct PlacingRecord {
    std::map<std::string, oktest::FileSnapshot> files;
    std::vector<std::string> expanding;  // the log's lines for the files begun, in order
    std::vector<std::string> told;       // every other log line and message, sorted
    int32_t written = 0, leftOut = 0;
    bool finished = false;
};

class RestorePlacing : public oktest::RestoreFixture, public ::testing::WithParamInterface<bool> {
protected:
    // Four folders of 300 files of 0 to 3,000 bytes, and one file above what the threads take
    // among them.
    void BackupManyFiles() {
        fs::remove_all(src);
        for (int d = 0; d < 4; ++d) fs::create_directories(src + "d" + std::to_string(d));
        for (int d = 0; d < 4; ++d)
            for (int f = 0; f < 300; ++f) {
                const int n = d * 300 + f;
                oktest::WriteAll(src + "d" + std::to_string(d) + "/f" + std::to_string(n) + ".txt",
                                 oktest::RandomBytes(static_cast<size_t>((n * 977) % 3001), static_cast<uint32_t>(n)));
            }
        oktest::WriteAll(src + "d2/large.bin", oktest::RandomBytes(3 << 19, 99));
        BackupTree();
    }

    PlacingRecord Run(Placing placing) {
        PlacingRecord r;
        fs::remove_all(out);
        fs::create_directories(out + "d1");
        oktest::WriteAll(out + "d1/f310.txt", std::string("mine"));
        EXPECT_TRUE(Fs().SetFileDate(out + "d1/f310.txt", PackFileDate({2020, 2, 3, 4, 5, 6})));
        ui.ClearEvents();
        core.ClearLog();
        Open();
        SelectAllRestoreLines(core);
        {
            oktest::ForwardingFileSystem oneThread;
            NamedTemporaries named;
            std::optional<ScopedFileSystem> scope;
            if (placing == Placing::OneThread) scope.emplace(oneThread);
            if (placing == Placing::Named) scope.emplace(named);
            EXPECT_TRUE(Go(Different(GetParam())));
        }
        for (const auto& l : core.log.Lines()) (l.rfind("Expanding ", 0) == 0 ? r.expanding : r.told).push_back(l);
        for (const auto& d : ui.Dialogs()) r.told.push_back(d);
        std::sort(r.told.begin(), r.told.end());
        r.files = oktest::TreeSnapshot(out);
        r.written = core.run.last.filesWritten;
        r.leftOut = core.run.last.filesLeftOut;
        r.finished = core.run.last.finished;
        if (r.finished) FinishRestore(core);
        EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
        return r;
    }
};

TEST_P(RestorePlacing, ManySmallFilesComeBackAsFromOneThread) {
    BackupManyFiles();
    const PlacingRecord one = Run(Placing::OneThread);
    for (const Placing placing : {Placing::Unnamed, Placing::Named}) {
    SCOPED_TRACE(placing == Placing::Unnamed ? "unnamed" : "named");
    const PlacingRecord many = Run(placing);

    EXPECT_TRUE(one.finished);
    EXPECT_EQ(many.finished, one.finished);
    EXPECT_EQ(one.written, GetParam() ? 1201 : 1200);
    EXPECT_EQ(many.written, one.written);
    EXPECT_EQ(many.leftOut, one.leftOut);
    EXPECT_EQ(many.expanding, one.expanding);
    EXPECT_EQ(oktest::FirstDifference(many.told, one.told), "");
    ASSERT_EQ(many.files.size(), 1201u);
    for (const auto& [rel, file] : one.files) EXPECT_TRUE(many.files.at(rel) == file) << rel;
    EXPECT_EQ(many.files.at("d1/f310.txt").bytes.size(), GetParam() ? (310u * 977) % 3001 : 4u);
    EXPECT_EQ(many.files.at("d3/f1199.txt").bytes, oktest::RandomBytes((1199u * 977) % 3001, 1199));
    EXPECT_EQ(many.files.at("d2/large.bin").bytes, oktest::RandomBytes(3 << 19, 99));
    }
}

INSTANTIATE_TEST_SUITE_P(Overwrite, RestorePlacing, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// On a file system that fills up midway (a small tmpfs; root only), the run ends with the
// system's reason and the name of a file it was making, never a temporary's; every file that has
// its name is whole.
class RestorePlacingFullDisk : public oktest::RestoreFixture, public ::testing::WithParamInterface<Placing> {};

TEST_P(RestorePlacingFullDisk, EndsTheRunWithARealNameAndLeavesOnlyWholeFiles) {
    fs::remove_all(src);
    for (int d = 0; d < 3; ++d) fs::create_directories(src + "d" + std::to_string(d));
    for (int f = 0; f < 3000; ++f)
        oktest::WriteAll(src + "d" + std::to_string(f % 3) + "/f" + std::to_string(f) + ".bin",
                         oktest::RandomBytes(1500 + f % 700, static_cast<uint32_t>(f)));
    BackupTree();
    fs::create_directories(out);
    if (::geteuid() != 0 || ::mount("okfull", out.c_str(), "tmpfs", 0, "size=1m,nr_inodes=4000") != 0)
        GTEST_SKIP() << "a small tmpfs needs root";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{out};
    Open();
    SelectAllRestoreLines(core);
    // Without the look at the free space first, as on a file system that cannot tell it.
    core.SegBuilder.CheckSpaceBeforeExpand = false;
    {
        NamedTemporaries named;
        std::optional<ScopedFileSystem> scope;
        if (GetParam() == Placing::Named) scope.emplace(named);
        ASSERT_TRUE(Go(Different(false)));
    }

    EXPECT_FALSE(core.run.last.finished);
    const std::string error = core.run.last.error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_NE(error.find(out + "d"), std::string::npos) << error;
    EXPECT_EQ(error.find("unnamed"), std::string::npos) << error;
    EXPECT_EQ(error.find(".okrestore"), std::string::npos) << error;
    const auto files = oktest::TreeSnapshot(out);
    EXPECT_GT(files.size(), 0u);
    EXPECT_LT(files.size(), 3000u);
    for (const auto& [rel, file] : files) {
        const int f = std::stoi(rel.substr(rel.find("/f") + 2));
        EXPECT_EQ(file.bytes, oktest::RandomBytes(1500 + f % 700, static_cast<uint32_t>(f))) << rel;
    }
    EXPECT_EQ(static_cast<size_t>(core.run.last.filesWritten), files.size());
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Placing, RestorePlacingFullDisk, ::testing::Values(Placing::Unnamed, Placing::Named),
                         [](const ::testing::TestParamInfo<Placing>& info) {
                             return info.param == Placing::Unnamed ? "Unnamed" : "Named";
                         });

}  // namespace
