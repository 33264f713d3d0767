// omnikeep with strong protection: backup --protect with the password from a descriptor or
// OMNIKEEP_PASSWORD; list, verify and restore find the protection and need the password; a wrong
// one is told before anything is written; a changed chunk is damage named with its segment, a
// dropped, repeated or moved one costs only its own place; no name of the set and no password is
// in the clear in what the runs wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "tests/tools/omnikeep_fixture.h"
#include "tests/restore/restore_fixture.h"

namespace {

namespace fs = std::filesystem;
using oktest::OmnikeepCommand;
using Result = oktest::CommandResult;

// Searches the raw bytes of a file, so it finds only text that stands there unencoded. A false
// result therefore shows that the text can't be read straight out of the archive, not that the
// data is absent.
bool Holds(const std::string& path, const std::string& text) { return oktest::TextOf(path).find(text) != std::string::npos; }

TEST_F(OmnikeepCommand, ProtectedBackupNeedsItsPasswordEverywhere) {
    const std::string secret = "12345 no letters";  // no format key, but strong protection takes any
    // Status 2 marks a command line that can't be carried out; a missing or wrong password for an
    // existing archive gives status 1 below.
    ASSERT_EQ(Backup({"--protect"}).status, 2);  // --protect without a password
    const Result b = Backup({"--protect", "--password-fd", "5"}, &secret);
    ASSERT_EQ(b.status, 0) << b.err;
    const std::string first = dest + "home.001";
    ASSERT_TRUE(fs::exists(first));
    EXPECT_FALSE(Holds(first, "notes.txt"));
    EXPECT_FALSE(Holds(first, "two words"));
    // The positive counterpart to the two checks above: the same search does find this marker, so
    // the archive is readable to Holds and the names are really hidden.
    EXPECT_TRUE(Holds(first, "SSeg"));

    // Each command is refused twice, first with no password and then with one whose last letter
    // alone differs, and the two refusals must carry different messages.
    for (const char* command : {"list", "verify", "restore"}) {
        const Result none = Run({command, first});
        EXPECT_EQ(none.status, 1) << command;
        EXPECT_NE(none.err.find("it is a protected Omni-Keep archive"), std::string::npos) << none.err;
        const std::string wrong = "12345 no letterz";
        const Result bad = Run({command, first, "--password-fd", "5"}, &wrong);
        EXPECT_EQ(bad.status, 1) << command;
        EXPECT_NE(bad.err.find("wrong password, or the archive's protection header is damaged"), std::string::npos)
            << bad.err;
    }
    const Result l = Run({"list", first, "--password-fd", "5"}, &secret);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.out.find("two words.txt"), std::string::npos) << l.out;
    const Result v = Run({"verify", first, "--password-fd", "5"}, &secret);
    EXPECT_EQ(v.status, 0) << v.out << v.err;

    const auto before = oktest::TreeSnapshot(src);
    // With the source tree moved away, restore has to create every file again; left in place, the
    // old files would satisfy the comparison with the snapshot by themselves.
    fs::rename(src, tmp / "moved");
    const Result r = Run({"restore", first, "--password-fd", "5"}, &secret);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(oktest::TreeSnapshot(src), before);
    for (const std::string& dir : {dest, home})
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) {
                EXPECT_FALSE(Holds(e.path().string(), secret)) << e.path();
            }
}

TEST_F(OmnikeepCommand, ProtectedBackupTakesThePasswordFromTheEnvironment) {
    const std::string secret = "from the environment";
    // Runs the command with no --password-fd, so the variable is what supplies the password. The
    // final 1 given to setenv replaces a value already present in the environment. The callback
    // holds the password by reference, which is sound because Wait returns before this lambda
    // does.
    auto withPassword = [&](const std::vector<std::string>& args, const std::string& password) {
        oktest::OmnikeepProcess p(args, home, tmp.path(), nullptr,
                                  [&] { ::setenv("OMNIKEEP_PASSWORD", password.c_str(), 1); });
        return p.Wait();
    };
    std::vector<std::string> args{"backup", tmp / "home.set", dest, "--protect"};
    ASSERT_EQ(withPassword(args, secret).status, 0);
    const std::string first = dest + "home.001";
    EXPECT_EQ(withPassword({"verify", first}, secret).status, 0);
    // The refusal shows that verify really uses the variable's value; the successes above alone
    // would not prove that.
    const Result bad = withPassword({"verify", first}, "not it");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("wrong password"), std::string::npos) << bad.err;
}

TEST_F(OmnikeepCommand, AChangedChunkIsDamageNamedWithItsSegment) {
    // Enough data for several chunks.
    oktest::WriteAll(src + "large.bin", oktest::RandomBytes(400000, 11));
    const std::string secret = "pw";
    ASSERT_EQ(Backup({"--protect", "--password-fd", "5", "--method", "none"}, &secret).status, 0);
    const std::string first = dest + "home.001";
    auto bytes = oktest::ReadAll(first);
    // The archive must reach past the start of chunk 3, at 92 + 3 * 65552 = 196748, so that chunk
    // 2 is a full one and the change below falls inside it.
    ASSERT_GT(bytes.size(), 8u + 84 + 3 * 65552);
    // Offset 92 + 131104 + 100 = 131296 is 100 bytes into chunk 2, counting from zero as the
    // message does. XOR flips one bit, so the byte changes whatever its value was.
    bytes[8 + 84 + 2 * 65552 + 100] ^= 0x40;
    oktest::WriteAll(first, bytes);
    const Result v = Run({"verify", first, "--password-fd", "5"}, &secret);
    EXPECT_EQ(v.status, 1);
    // The chunk costs the file it lies in, and no other.
    EXPECT_NE(v.out.find("DAMAGED " + src + "large.bin: (TSegArchiver) The archive is damaged: chunk 2 of the "
                         "protected stream (it begins in segment \"home.001\") failed its check"),
              std::string::npos)
        << v.out << v.err;
    EXPECT_NE(v.out.find("6 files sound, 1 not sound"), std::string::npos) << v.out;
    // Taken after large.bin was written, so the snapshot includes it and the restored tree must
    // come out exactly one entry smaller.
    const auto before = oktest::TreeSnapshot(src);
    fs::rename(src, tmp / "moved");
    const Result r = Run({"restore", first, "--password-fd", "5"}, &secret);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("6 files restored, 1 could not be restored"), std::string::npos) << r.out << r.err;
    EXPECT_FALSE(fs::exists(src + "large.bin"));  // no half-written file
    auto after = oktest::TreeSnapshot(src);
    EXPECT_EQ(after.size(), before.size() - 1);
    // Compares contents only. A restored name that was not in the source makes at() throw, which
    // fails the test too.
    for (const auto& [name, snap] : after) EXPECT_EQ(snap.bytes, before.at(name).bytes) << name;
}

TEST_F(OmnikeepCommand, ADroppedRepeatedOrMovedChunkCostsOnlyItsPlace) {
    oktest::WriteAll(src + "large.bin", oktest::RandomBytes(400000, 12));
    const std::string secret = "pw";
    ASSERT_EQ(Backup({"--protect", "--password-fd", "5", "--method", "none"}, &secret).status, 0);
    const std::string first = dest + "home.001";
    const auto original = oktest::ReadAll(first);
    constexpr size_t kSealed = 65536 + 16;
    // Start of chunk i in the file: chunk(0) is 92, chunk(1) is 65644, chunk(2) is 131196. The
    // result is signed because it is added to vector iterators.
    const auto chunk = [](size_t i) { return static_cast<long>(8 + 84 + i * kSealed); };
    // Chunks 0 to 4 must be full ones; the swap below reaches to the end of chunk 3.
    ASSERT_GT(original.size(), static_cast<size_t>(chunk(5)));
    // One edit of the archive bytes, made in place, with the status verify must then return. The
    // expect text is read only when that status is 0, so the dropped case can leave it null.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        int status;
        const char* expect;
    };
    // Only dropping loses data. A repeated or swapped chunk leaves every chunk present somewhere,
    // so verify must still find all seven files sound.
    const Case cases[] = {
        {"dropped", [&](auto& b) { b.erase(b.begin() + chunk(2), b.begin() + chunk(3)); }, 1, nullptr},
        {"repeated",
         [&](auto& b) {
             // Copied out first because vector::insert must not be given a range from the vector
             // it grows. The order becomes 0, 1, 1, 2, 3 and so on.
             const std::vector<uint8_t> copy(b.begin() + chunk(1), b.begin() + chunk(2));
             b.insert(b.begin() + chunk(2), copy.begin(), copy.end());
         },
         0, "7 files sound"},
        {"swapped", [&](auto& b) { std::swap_ranges(b.begin() + chunk(2), b.begin() + chunk(3), b.begin() + chunk(3)); }, 0,
         "7 files sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the untouched archive, so the edits don't add up, and writes its
        // result over the same segment file.
        auto bytes = original;
        c.change(bytes);
        oktest::WriteAll(first, bytes);
        const Result v = Run({"verify", first, "--password-fd", "5"}, &secret);
        EXPECT_EQ(v.status, c.status) << v.out << v.err;
        if (c.status == 0) {
            EXPECT_NE(v.out.find(c.expect), std::string::npos) << v.out << v.err;
            continue;
        }
        // Before, every chunk after the dropped one failed: every file after it was lost.
        EXPECT_NE(v.out.find("DAMAGED " + src + "large.bin: (TSegArchiver) The archive is damaged: chunk 2 of the "
                             "protected stream is missing (chunk 3 stands in its place, in segment \"home.001\")"),
                  std::string::npos)
            << v.out << v.err;
        EXPECT_NE(v.out.find("6 files sound, 1 not sound"), std::string::npos) << v.out;
    }
}

}  // namespace
