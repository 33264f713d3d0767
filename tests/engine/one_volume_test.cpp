// A walk of one volume does not enter folders that lie on another file system.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/file_matcher.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/test_support.h"

namespace {

// Reports the folder named "mnt" as lying on a file system of its own.
class MountedFolder : public oktest::FaultFileSystem {
public:
    bool ListDirectoryKinds(const std::string& dir, std::vector<ok::DirEntry>& out,
                            std::string* failure = nullptr) override {
        if (!FaultFileSystem::ListDirectoryKinds(dir, out, failure)) return false;
        for (auto& e : out) e.device = e.name == "mnt" ? 2 : 1;
        return true;
    }
    uint64_t DeviceOf(const std::string&) override { return 1; }
};

}  // namespace

TEST(OneVolumeWalk, StopsAtOtherFileSystems) {
    oktest::TempDir dir;
    std::filesystem::create_directories(dir / "mnt/inner");
    std::filesystem::create_directories(dir / "home");
    oktest::WriteAll(dir / "mnt/inner/far.txt", std::string("x"));
    oktest::WriteAll(dir / "home/near.txt", std::string("y"));
    MountedFolder fs;
    ok::ScopedFileSystem scope(fs);
    std::vector<std::string> all, local;
    ok::ListOptions recursive;
    recursive.recursive = true;
    ok::ListMatchingFiles(all, dir / "*.*", recursive);
    ok::ListOptions oneVolume = recursive;
    oneVolume.oneVolume = true;
    ok::ListMatchingFiles(local, dir / "*.*", oneVolume);
    EXPECT_EQ(all, (std::vector<std::string>{dir / "home/near.txt", dir / "mnt/inner/far.txt"}));
    EXPECT_EQ(local, (std::vector<std::string>{dir / "home/near.txt"}));
}
