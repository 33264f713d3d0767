// Two backups of overlapping sets at once: neither leaves the other's files out as "in use".
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/omnikeep_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(ConcurrentBackups, OfOverlappingSetsTakeEveryFile) {
    oktest::TempDir tmp;
    const std::string src = tmp / "src/";
    for (int i = 0; i < 2000; ++i) {
        const std::string sub = src + "d" + std::to_string(i % 8) + "/";
        fs::create_directories(sub);
        oktest::WriteAll(sub + "f" + std::to_string(i) + ".txt", "file " + std::to_string(i));
    }
    // One set of the whole tree, one of a part of it: every file of the part is tested by both.
    oktest::WriteAll(tmp / "whole.set", std::string(src + "*\r\n"));
    oktest::WriteAll(tmp / "part.set", std::string(src + "d1/*\r\n" + src + "d2/*\r\n" + src + "d3/*\r\n"));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<oktest::OmnikeepProcess>> runs;
        for (const std::string set : {"whole", "part"}) {
            const std::string run = tmp / (set + std::to_string(round));
            for (const auto& d : {run + "/dest", run + "/home", run + "/tmp"}) fs::create_directories(d);
            runs.push_back(std::make_unique<oktest::OmnikeepProcess>(
                std::vector<std::string>{"backup", tmp / (set + ".set"), run + "/dest", "--method", "none"},
                run + "/home", run + "/tmp"));
        }
        for (auto& r : runs) {
            const oktest::CommandResult done = r->Wait();
            EXPECT_EQ(done.status, 0) << done.err;
            EXPECT_EQ(done.err.find("in use"), std::string::npos) << done.err;
        }
    }
}

}  // namespace
