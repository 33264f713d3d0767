// omnikeep backup --segment-size, run as a process: every segment but the last holds exactly the
// bytes asked for, and list, verify and restore read the archive across them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/transfer_progress.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/rclone_server.h"
#include "tests/tools/omnikeep_fixture.h"
#include "tests/tools/omnikeep_runner.h"

namespace fs = std::filesystem;

namespace {

using Result = oktest::CommandResult;
using oktest::OmnikeepCommand;

// The sizes of BASE.001, BASE.002, ... in dest, in order.
std::vector<uintmax_t> SegmentSizes(const std::string& dest, const std::string& base = "home") {
    std::vector<uintmax_t> sizes;
    for (int n = 1; n < 1000; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s.%03d", base.c_str(), n);
        if (!fs::exists(dest + name)) break;
        sizes.push_back(fs::file_size(dest + name));
    }
    return sizes;
}

TEST_F(OmnikeepCommand, SegmentsHoldTheChosenSizeAndReadBackAcrossThem) {
    struct Case {
        const char* given;
        uintmax_t bytes;
    } cases[] = {{"16K", 16384}, {"20000", 20000}};
    const auto before = oktest::TreeSnapshot(src);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        fs::remove_all(dest);
        fs::create_directories(dest);
        const Result dry = Backup({"--segment-size", c.given, "--dry-run"});
        EXPECT_EQ(dry.status, 0) << dry.err;
        EXPECT_NE(dry.out.find("segments of " + ok::GroupedCount(static_cast<int64_t>(c.bytes)) + " bytes"),
                  std::string::npos)
            << dry.out;

        const Result b = Backup({"--segment-size=" + std::string(c.given), "--method", "none"});
        ASSERT_EQ(b.status, 0) << b.err;
        const std::vector<uintmax_t> sizes = SegmentSizes(dest);
        ASSERT_GE(sizes.size(), 3u);
        for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], c.bytes) << "segment " << i + 1;
        EXPECT_GT(sizes.back(), 8u);
        EXPECT_LE(sizes.back(), c.bytes);

        const Result l = Run({"list", dest + "home.001"});
        EXPECT_EQ(l.status, 0) << l.err;
        for (const auto& [rel, snap] : before) EXPECT_NE(l.out.find(src + rel), std::string::npos) << rel;
        const Result v = Run({"verify", dest + "home.001"});
        EXPECT_EQ(v.status, 0) << v.err;
        EXPECT_EQ(v.out, std::to_string(before.size()) + " files sound, 0 not sound\n");
        const std::string out = tmp / ("out-" + std::string(c.given) + "/");
        const Result r = Run({"restore", dest + "home.001", "--to", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(oktest::TreeSnapshot(out), before);
    }
}

// The backup of paths takes the option as the backup of a set does.
TEST_F(OmnikeepCommand, ABackupOfPathsTakesTheSegmentSize) {
    const Result b = Run({"backup", src, dest, "--segment-size", "16K", "--name", "docs", "--method", "none"});
    ASSERT_EQ(b.status, 0) << b.err;
    const std::vector<uintmax_t> sizes = SegmentSizes(dest, "docs");
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes.front(), 16384u);
}

// A backup to a remote takes segments of 100 MB unless a size was chosen; a chosen one holds
// there as on a disk, and the archive reads back across them.
TEST_F(OmnikeepCommand, OnARemoteTheChosenSizeTakesThePlaceOfTheRemotesOwn) {
    if (!oktest::RcloneServer::Installed()) GTEST_SKIP() << "rclone is not installed (scripts/deps.sh installs it)";
    oktest::RcloneServer server(tmp / "store", tmp / "rclone.conf");
    ::setenv("RCLONE_CONFIG", server.Config().c_str(), 1);
    fs::create_directories(tmp / "store/b");
    const Result dry = Run({"backup", tmp / "home.set", "rclone:t:b/", "--dry-run"});
    EXPECT_NE(dry.out.find("segments of 100,000,000 bytes"), std::string::npos) << dry.out << dry.err;
    const Result b = Run({"backup", tmp / "home.set", "rclone:t:b/", "--segment-size", "16K", "--method", "none"});
    ASSERT_EQ(b.status, 0) << b.err;
    const std::vector<uintmax_t> sizes = SegmentSizes(tmp / "store/b/");
    ASSERT_GE(sizes.size(), 3u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 16384u) << "segment " << i + 1;
    const Result v = Run({"verify", "rclone:t:b/home.001"});
    EXPECT_EQ(v.status, 0) << v.err;
    ::unsetenv("RCLONE_CONFIG");
}

}  // namespace
