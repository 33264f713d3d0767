// The in-use test run ahead: the same answers, in list order, as probing each file in turn.
#include "engine/file_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct Expected {
    ok::OpenProbe probe;
    int64_t size;
};

TEST(FileProbeAhead, GivesEachFileItsOwnProbeInListOrder) {
    oktest::TempDir dir;
    // More files than one batch, so that several batches are probed on several threads; among
    // them a file held locked, one that is missing and a folder.
    const size_t n = ok::FileProbeAhead::kBatch + 700;
    std::vector<std::string> paths;
    std::vector<Expected> expected;
    for (size_t i = 0; i < n; ++i) {
        const std::string path = dir / ("f" + std::to_string(i));
        if (i == 5 || i == n - 3) {
            paths.push_back(path);  // never made
            expected.push_back({ok::OpenProbe::Unreadable, -1});
            continue;
        }
        if (i == 9) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            paths.push_back(path);
            expected.push_back({ok::OpenProbe::Unreadable, -1});
            continue;
        }
        oktest::WriteAll(path, std::string(i % 97, 'x'));
        paths.push_back(path);
        expected.push_back({ok::OpenProbe::Readable, static_cast<int64_t>(i % 97)});
    }
    const size_t held = ok::FileProbeAhead::kBatch + 11;
    const int fd = ::open(paths[held].c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    expected[held] = {ok::OpenProbe::InUse, -1};

    ok::FileProbeAhead probes(paths);
    std::string failure;
    for (size_t i = 0; i < n; ++i) {
        ok::FileInfo info;
        info.size = -1;
        const ok::OpenProbe probe = probes.Next(paths[i], &info, &failure);
        ASSERT_EQ(probe, expected[i].probe) << paths[i];
        if (probe == ok::OpenProbe::Readable) {
            EXPECT_EQ(info.size, expected[i].size) << paths[i];
            EXPECT_NE(info.fileDate, -1) << paths[i];
        }
        if (probe == ok::OpenProbe::Unreadable) {
            EXPECT_NE(failure.find(paths[i]), std::string::npos) << failure;
        }
    }
    ::close(fd);
}

TEST(FileProbeAhead, APathOutOfTurnIsProbedOnTheSpot) {
    oktest::TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 600; ++i) {
        paths.push_back(dir / ("f" + std::to_string(i)));
        oktest::WriteAll(paths.back(), std::string(static_cast<size_t>(i), 'y'));
    }
    ok::FileProbeAhead probes(paths);
    ok::FileInfo info;
    ASSERT_EQ(probes.Next(paths[0], &info, nullptr), ok::OpenProbe::Readable);
    EXPECT_EQ(info.size, 0);
    // Another file than the list's next one: its own probe, and from then on every file's.
    const std::string other = dir / "other";
    oktest::WriteAll(other, std::string(7, 'z'));
    ASSERT_EQ(probes.Next(other, &info, nullptr), ok::OpenProbe::Readable);
    EXPECT_EQ(info.size, 7);
    ASSERT_EQ(probes.Next(paths[1], &info, nullptr), ok::OpenProbe::Readable);
    EXPECT_EQ(info.size, 1);
    ASSERT_EQ(::unlink(paths[2].c_str()), 0);
    EXPECT_EQ(probes.Next(paths[2], &info, nullptr), ok::OpenProbe::Unreadable);
}

}  // namespace
