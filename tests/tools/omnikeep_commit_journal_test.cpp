// list, verify and restore of a set caught half-renamed (the commit journal beside it, k of its n
// new segments in place): each reads the new set, and the first finishes the commit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "segment/seg_archiver.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Keyed by bare file name, so two folders compare equal only if both the names and the bytes
// match; subfolders are skipped.
std::map<std::string, std::vector<uint8_t>> Folder(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = oktest::ReadAll(e.path().string());
    return out;
}

// The parameter is how many new segments already bear their final names; a negative one counts
// back from n, which is known only once the set is built.
class JournalStates : public ::testing::TestWithParam<int> {
protected:
    JournalStates() {
        for (const auto& d : {src, segs, home, work}) fs::create_directories(d);
    }
    // The set "home" of the one file, 16384-byte segments.
    std::map<std::string, std::vector<uint8_t>> Build(const std::string& name, size_t n, uint32_t seed) {
        // Build runs twice in a test: without clearing both folders, the second map would also
        // hold segments of the first set.
        for (const auto& e : fs::directory_iterator(segs)) fs::remove(e.path());
        fs::remove_all(src);
        fs::create_directories(src);
        oktest::WriteAll(src + name, oktest::RandomBytes(n, seed));
        ok::TSegArchiver a;
        a.SegPopUp = false;
        a.SetSegBaseName("home");
        a.SetSegDir(segs);
        a.SetSegTmpDir(work);
        a.SetSegSize(16384);
        a.SetTargetPath(src);
        a.SegCompressFiles({src + name}, ok::coNone);
        return Folder(segs);
    }
    oktest::CommandResult Run(const std::vector<std::string>& args) { return oktest::RunOmnikeep(args, home, tmp.path()); }

    // Declared first because the paths below are initialized from it, in declaration order.
    oktest::TempDir tmp;
    std::string src = tmp / "src/", segs = tmp / "segs", home = tmp / "home", work = tmp / "work", out = tmp / "out/";
};

TEST_P(JournalStates, ListVerifyAndRestoreReadTheNewSet) {
    const auto oldSet = Build("old.bin", 70000, 1);
    // 40000 bytes need at least 3 segments of 16384, 70000 at least 5, so old segments beyond the
    // new set's count are left over for the commit to remove.
    const auto newSet = Build("new.bin", 40000, 2);
    // Has to be read before src is removed below.
    const auto newData = oktest::ReadAll(src + "new.bin");
    const size_t n = newSet.size();
    // With n of 3 or more, the four cases 0, 1, n - 1 and n are all different.
    ASSERT_GE(n, 3u);
    const int k = GetParam() < 0 ? static_cast<int>(n) + GetParam() + 1 : GetParam();  // -1: n, -2: n - 1
    fs::remove_all(src);
    for (const auto& e : fs::directory_iterator(segs)) fs::remove(e.path());
    for (const auto& [name, bytes] : oldSet) oktest::WriteAll(segs + "/" + name, bytes);
    int i = 0;
    // The map iterates in name order, so with k = 1 the first segment replaces its old namesake
    // and the others wait under partial names.
    for (const auto& [name, bytes] : newSet)
        oktest::WriteAll(segs + "/" + (++i <= k ? name : ok::TSegArchiver::PartialSegmentName(name)), bytes);
    // The journal records n, not how many renames were done.
    oktest::WriteAll(segs + "/" + ok::TSegArchiver::JournalName("home"), std::to_string(n) + "\n");
    const std::string archive = segs + "/home.001";

    const auto list = Run({"list", archive});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("new.bin"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("old.bin"), std::string::npos) << list.out;
    // Compares the whole folder, so the journal, partial names and surplus old segments must be
    // gone too; verify and restore then read a finished set.
    EXPECT_EQ(Folder(segs), newSet) << "the first reader finished the commit";

    const auto verify = Run({"verify", archive});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_EQ(verify.out, "1 file sound, 0 not sound\n");

    const auto restore = Run({"restore", archive, "--to", out});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(oktest::ReadAll(out + "new.bin"), newData);
    EXPECT_FALSE(fs::exists(out + "old.bin"));
}

// k of n renamed: 0, 1, n - 1 (-2) and n (-1).
INSTANTIATE_TEST_SUITE_P(Renamed, JournalStates, ::testing::Values(0, 1, -2, -1), [](const auto& info) {
    // Test names may not contain a minus sign, hence words.
    return std::string(info.param == 0 ? "None" : info.param == 1 ? "One" : info.param == -2 ? "AllButOne" : "All");
});

}  // namespace
