// A file of 2 GiB or more (sparse here) cannot be stored: the backup leaves it out and names it
// with its reason, and every later verify and restore of that archive names it as left out when
// the backup was made (no damage: their exit status is that of a sound archive) and answers for
// every other file as sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/tools/omnikeep_runner.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(LargeFile, IsLeftOutAndTheRestOfTheArchiveVerifiesSound) {
    oktest::TempDir tmp;
    const std::string src = tmp / "src/", dest = tmp / "dest/", home = tmp / "home/", out = tmp / "out/";
    for (const auto& d : {src, dest, home}) fs::create_directories(d);
    oktest::WriteAll(src + "a.txt", std::string("small and sound"));
    {
        const int fd = ::open((src + "huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (int64_t{3} << 30)), 0);  // 3 GiB, no block written
        ::close(fd);
    }
    oktest::WriteAll(tmp / "big.set", std::string(src + "*\r\n"));
    const auto backup = oktest::RunOmnikeep({"backup", tmp / "big.set", dest}, home, tmp.path());
    EXPECT_EQ(backup.status, 1) << "a file of the set was not written";
    EXPECT_NE(backup.err.find("Left out " + src + "huge.bin: Cannot store \"" + src +
                              "huge.bin\": it is 2 GiB or larger"),
              std::string::npos)
        << backup.err;

    const std::string leftOut = src + "huge.bin: left out when the backup was made: Cannot store";
    const auto verify = oktest::RunOmnikeep({"verify", dest + "big.001"}, home, tmp.path());
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("LEFT OUT " + leftOut), std::string::npos) << verify.out;
    EXPECT_NE(verify.out.find("1 file sound, 0 not sound"), std::string::npos) << verify.out;
    EXPECT_EQ(verify.out.find("DAMAGED"), std::string::npos) << verify.out;

    const auto restore = oktest::RunOmnikeep({"restore", dest + "big.001", "--to", out}, home, tmp.path());
    EXPECT_EQ(restore.status, 0) << restore.out << restore.err;
    EXPECT_EQ(restore.out.find("DAMAGED"), std::string::npos) << restore.out;
    EXPECT_EQ(restore.err.find("DAMAGED"), std::string::npos) << restore.err;
    EXPECT_EQ(oktest::TextOf(out + "a.txt"), "small and sound");
    EXPECT_FALSE(fs::exists(out + "huge.bin"));
}

}  // namespace
