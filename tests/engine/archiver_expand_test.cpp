// ExpandStream / ExpandFiles and ScanCompressedStream: round trips, keys, checksums, names,
// malformed input.
#include <sys/stat.h>

#include "platform/file_date.h"
#include "platform/paths.h"
#include "tests/engine/engine_test_helpers.h"
#include "tests/support/fault_file_system.h"

namespace {

using oktest::ArchiveBytes;
using oktest::RawEntry;
using oktest::ReadAll;
using oktest::WriteAll;

// Runs archives built in memory through an archiver that writes below out/, so a target that
// escapes that folder still lands in the test's temporary folder, where it can be looked for.
class ExpandTest : public ::testing::Test {
protected:
    oktest::TempDir dir;
    ok::TArchiver arc;
    std::string P(const std::string& name) const { return dir / name; }
    // Expands archive bytes below P("out/").
    ok::TStringList Expand(const std::vector<uint8_t>& bytes, ok::TStringList* selection = nullptr) {
        // Each call sets the target path and MakeDirectories again. A test that needs other values
        // for these two has to call ExpandStream itself.
        arc.SetTargetPath(P("out"));
        arc.MakeDirectories = true;
        ok::MemoryStream s(bytes);
        // A null selection expands every entry. Otherwise the list names the entries wanted and
        // comes back holding the target paths that were written.
        arc.ExpandStream(s, selection);
        return selection ? *selection : ok::TStringList{};
    }
    std::string Out(const std::string& name) const { return dir / ("out/" + name); }
    std::string OutText(const std::string& name) const { return oktest::Text(ReadAll(Out(name))); }
};

// --- round trips over every method and key ---------------------------------------------------------

struct RoundTripCase {
    ok::TCompressionMethod method;
    int32_t key;
};

// Uses its own folder and two separate archivers instead of ExpandTest, so that the reader knows
// nothing of the writer but the archive file and the key.
class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, FilesComeBackWithTheirDatesAndAttributes) {
    const auto [method, key] = GetParam();
    if (!oktest::CodecAvailable(method)) GTEST_SKIP() << "codec not built yet";
    oktest::TempDir dir;
    ok::Fs().ForceDirectories(dir / "src/sub");
    // The contents cover different paths through the coders: no data, long repeats with some text
    // after them, noise that does not shrink, a read-only file and one long run of a single byte.
    struct F {
        std::string name;
        std::vector<uint8_t> data;
    } files[] = {
        {"empty.txt", {}},
        {"text.txt", oktest::Bytes(std::string(5000, 'x') + "the quick brown fox jumps over the lazy dog")},
        {"sub/noise.bin", oktest::RandomBytes(70000, 3)},
        {"sub/ro.txt", oktest::Bytes("read only")},
        {"runs.bin", std::vector<uint8_t>(100000, 0x90)},
    };
    ok::TStringList list;
    int32_t date = ok::PackFileDate({2003, 3, 3, 3, 3, 4});
    for (const auto& f : files) {
        WriteAll(dir / ("src/" + f.name), f.data);
        ASSERT_TRUE(ok::Fs().SetFileDate(dir / ("src/" + f.name), date));
        // Every file gets a date of its own, March 3 to 7, so a date restored to the wrong file
        // would show.
        date += 1 << 16;  // next day
        list.push_back(dir / ("src/" + f.name));
    }
    // This comes last, because a read-only file could no longer be written or dated as freely as
    // the loop above does.
    ASSERT_TRUE(ok::Fs().SetFileAttributes(dir / "src/sub/ro.txt", ok::faReadOnly));

    ok::TArchiver a;
    a.Key = key;
    a.SetTargetPath(dir / "src");
    a.CompressFiles(dir / "t.arc", list, method);
    // Checked before expanding, so that a source left out while compressing is not mistaken for a
    // fault in expansion.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[2], "sub\\noise.bin");

    ok::TArchiver b;
    b.Key = key;
    // Neither dst nor dst/sub exists yet, so without this setting no entry would find its folder.
    b.MakeDirectories = true;
    b.SetTargetPath(dir / "dst");
    b.ExpandFiles(dir / "t.arc", nullptr);
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ReadAll(dir / ("dst/" + f.name)), f.data);
        EXPECT_EQ(ok::Fs().FileDate(dir / ("dst/" + f.name)), ok::Fs().FileDate(dir / ("src/" + f.name)));
        EXPECT_EQ(ok::Fs().FileAttributes(dir / ("dst/" + f.name)), ok::Fs().FileAttributes(dir / ("src/" + f.name)));
    }
}

// Each method runs once without a key and at least once with one. The keys include the largest
// positive value and negative ones, where every bit or nearly every bit is set.
INSTANTIATE_TEST_SUITE_P(Methods, RoundTrip,
                         ::testing::Values(RoundTripCase{ok::coNone, 0}, RoundTripCase{ok::coRLE, 0},
                                           RoundTripCase{ok::coLZH, 0}, RoundTripCase{ok::coLZH5, 0},
                                           RoundTripCase{ok::coNone, 0x5A5A1234}, RoundTripCase{ok::coRLE, 99},
                                           RoundTripCase{ok::coLZH, 0x7FFFFFFF}, RoundTripCase{ok::coLZH5, 12345},
                                           RoundTripCase{ok::coRLE, -7}, RoundTripCase{ok::coLZH5, -1}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so a
                             // minus sign is spelled out: RLE with the key -7 ends in
                             // "_keyminus7".
                             return std::string(oktest::MethodName(info.param.method)) + "_key" +
                                    (info.param.key < 0 ? "minus" + std::to_string(-info.param.key)
                                                        : std::to_string(info.param.key));
                         });

// --- selection, names and target paths ---------------------------------------------------------------

TEST_F(ExpandTest, SelectionListIsCaseInsensitiveAndReturnsTargetNames) {
    const auto bytes = ArchiveBytes("NON", {{"A.txt", oktest::Bytes("a")},
                                            {"Docs\\b.txt", oktest::Bytes("b")},
                                            {"c.txt", oktest::Bytes("c")}});
    // The names differ from the entries in letter case and order, and one matches no entry. A name
    // that is not found is dropped from the list without an error.
    ok::TStringList sel = {"c.TXT", "docs\\B.TXT", "not-there"};
    Expand(bytes, &sel);
    EXPECT_EQ(sel, (ok::TStringList{Out("Docs/b.txt"), Out("c.txt")}));  // archive order
    EXPECT_FALSE(ok::Fs().Exists(Out("A.txt")));
    EXPECT_EQ(OutText("Docs/b.txt"), "b");
}

TEST_F(ExpandTest, TargetNames) {
    // An absolute stored name pointing into the temporary folder, so that following it literally
    // does no harm outside.
    const std::string abs = ok::ToStoredName(P("abs/x.txt"));  // "\...\abs\x.txt"
    const auto bytes = ArchiveBytes("NON", {{"Docs\\a.txt", oktest::Bytes("rel")}, {abs, oktest::Bytes("abs")}});
    // With a target folder both land below it; the absolute name loses its leading separator.
    Expand(bytes);
    EXPECT_EQ(OutText("Docs/a.txt"), "rel");
    // FromStoredName returns the name with its leading separator, so it can be appended to the
    // folder as it is.
    EXPECT_EQ(oktest::Text(ReadAll(P("out") + ok::FromStoredName(abs))), "abs");
    EXPECT_FALSE(ok::Fs().Exists(P("abs/x.txt")));
    // Without one the absolute name is written where it says.
    ok::TArchiver plain;
    plain.MakeDirectories = true;
    ok::MemoryStream s(bytes);
    // Only the absolute entry is selected. With no target path, the relative Docs\a.txt would have
    // no folder of the test to go to.
    ok::TStringList all = {abs};
    plain.ExpandStream(s, &all);
    EXPECT_EQ(all, ok::TStringList{P("abs/x.txt")});
    EXPECT_EQ(oktest::Text(ReadAll(P("abs/x.txt"))), "abs");
}

// The names climb out directly, after a subfolder, after a leading separator, as a bare ".." and
// with '/' in place of '\'. All of them are refused, whatever folder they would really reach.
TEST_F(ExpandTest, ADotDotNameIsRefusedAndNothingIsWrittenForIt) {
    for (const std::string evil : {"..\\evil.txt", "sub\\..\\..\\evil.txt", "\\..\\evil.txt", "..", "a/../../evil.txt"}) {
        SCOPED_TRACE(evil);
        // The refused entry stands between two good ones. This shows that the error comes when the
        // walk reaches it, so the first target is already written and the last is not.
        const auto bytes = ArchiveBytes("NON", {{"first.txt", oktest::Bytes("1")},
                                                {evil, oktest::Bytes("evil")},
                                                {"after.txt", oktest::Bytes("2")}});
        try {
            Expand(bytes);
            ADD_FAILURE() << "no error";
        } catch (const ok::EUnsafeName& e) {
            EXPECT_EQ(e.Message(), "Refusing unsafe name in archive: " + evil);
        }
        EXPECT_EQ(OutText("first.txt"), "1") << "earlier targets stay";
        EXPECT_FALSE(ok::Fs().Exists(P("evil.txt")));
        EXPECT_FALSE(ok::Fs().Exists(dir.path() + "/../evil.txt"));
        EXPECT_FALSE(ok::Fs().Exists(Out("after.txt")));
    }
    // A name with a NUL byte would be cut short by the system: refused too.
    const auto bytes = ArchiveBytes("NON", {{std::string("a\0b", 3), oktest::Bytes("x")}});
    EXPECT_THROW(Expand(bytes), ok::EUnsafeName);
    // "a" is what would remain of the name after a cut at the NUL byte.
    EXPECT_FALSE(ok::Fs().Exists(Out("a")));
}

TEST_F(ExpandTest, CheckFileSkipsRenamesAndStops) {
    const auto bytes = ArchiveBytes("NON", {{"1.txt", oktest::Bytes("1")},
                                            {"2.txt", oktest::Bytes("2")},
                                            {"3.txt", oktest::Bytes("3")},
                                            {"4.txt", oktest::Bytes("4")}});
    // When expanding, the handler gets the full target path, not the stored name as when
    // compressing. A new name it sets is therefore a full path too.
    arc.OnCheckFile = [&](std::string& name, ok::TProcessMode mode) {
        EXPECT_EQ(mode, ok::pmExpand);
        if (name == Out("2.txt")) name = "";
        if (name == Out("3.txt")) name = Out("three.txt");
        if (name == Out("4.txt")) name = "*";
    };
    ok::TStringList sel = {"1.txt", "2.txt", "3.txt", "4.txt"};
    Expand(bytes, &sel);
    EXPECT_EQ(sel, (ok::TStringList{Out("1.txt"), Out("three.txt")}));
    EXPECT_FALSE(ok::Fs().Exists(Out("2.txt")));
    EXPECT_FALSE(ok::Fs().Exists(Out("4.txt")));
}

// Each empty entry still takes up 27 bytes, 25 for its header and 2 for its name. A walk that
// ended with the last data byte would lose both files.
TEST_F(ExpandTest, ZeroLengthEntriesAfterTheLastDataAreStillWritten) {
    const auto bytes = ArchiveBytes("NON", {{"data.txt", oktest::Bytes("d")}, {"e1", {}}, {"e2", {}}});
    Expand(bytes);
    EXPECT_TRUE(ok::Fs().FileExists(Out("e1")));
    EXPECT_TRUE(ok::Fs().FileExists(Out("e2")));
}

TEST_F(ExpandTest, MissingFoldersAndCreationFailures) {
    const auto bytes = ArchiveBytes("NON", {{"deep\\x.txt", oktest::Bytes("x")}, {"y.txt", oktest::Bytes("y")}});
    ok::Fs().ForceDirectories(P("out"));
    arc.SetTargetPath(P("out"));
    arc.MakeDirectories = false;
    // ExpandStream is called directly, because the Expand helper would turn MakeDirectories on.
    // Every run gets a new stream, since expanding moves the position forward.
    ok::MemoryStream s(bytes);
    ok::TStringList sel = {"deep\\x.txt", "y.txt"};
    arc.ExpandStream(s, &sel);  // the folder is not made, so the entry is skipped
    EXPECT_EQ(sel, ok::TStringList{Out("y.txt")});
    // The same missing folder that was passed over above now ends the expansion with an error.
    arc.ExceptionOnFileError = true;
    ok::MemoryStream s2(bytes);
    EXPECT_THROW(arc.ExpandStream(s2, nullptr), ok::EFCreateError);
    // A folder that cannot be made is the platform's input/output error.
    WriteAll(P("out/deep"), std::string("a file where the folder should be"));
    arc.MakeDirectories = true;
    ok::MemoryStream s3(bytes);
    EXPECT_THROW(arc.ExpandStream(s3, nullptr), ok::EInOutError);
}

// --- keys and checksums -------------------------------------------------------------------------------

class KeyTest : public ExpandTest {
protected:
    // A second archiver writes the locked archive, so arc starts each test without a key.
    void SetUp() override {
        WriteAll(P("secret.txt"), std::string("secret text, secret text, secret text"));
        ok::TArchiver w;
        w.Key = 0x11223344;
        w.SetTargetPath(dir.path());
        ok::TStringList files = {P("secret.txt")};
        w.CompressFiles(P("k.arc"), files, ok::coNone);
        bytes = ReadAll(P("k.arc"));
    }
    std::vector<uint8_t> bytes;
};

// Scanning reads only the headers, which are not coded with the key, so a locked entry can be
// listed without one.
TEST_F(KeyTest, ScanShowsTheEntryLocked) {
    ok::MemoryStream s(bytes);
    ok::TEntryList list;
    arc.ScanCompressedStream(s, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].second.Locked);
}

TEST_F(KeyTest, NoKeyWrongKeyRightKey) {
    // No key: refused before anything is read or created.
    arc.Key = 0;
    EXPECT_THROW(Expand(bytes), ok::EInvalidKey);
    EXPECT_FALSE(ok::Fs().Exists(Out("secret.txt")));
    // Wrong key: refused, and the target is not left behind.
    arc.Key = 0x11223345;
    try {
        Expand(bytes);
        ADD_FAILURE() << "no error";
    } catch (const ok::EInvalidKey& e) {
        EXPECT_EQ(e.Message(), "File locked -- valid key required");
    }
    EXPECT_FALSE(ok::Fs().Exists(Out("secret.txt")));
    // Right key.
    arc.Key = 0x11223344;
    // The successful run comes last, because the checks above need the target to be absent.
    Expand(bytes);
    EXPECT_EQ(OutText("secret.txt"), "secret text, secret text, secret text");
}

// A target that already exists keeps its content both when the key is missing and when it proves
// wrong. Only the run with the right key replaces it.
TEST_F(KeyTest, AWrongKeyNeverCostsTheFileAlreadyThere) {
    ok::Fs().ForceDirectories(P("out"));
    WriteAll(Out("secret.txt"), std::string("the user's current file"));
    for (const int32_t key : {0, 42}) {
        arc.Key = key;
        EXPECT_THROW(Expand(bytes), ok::EInvalidKey);
        EXPECT_EQ(OutText("secret.txt"), "the user's current file");
    }
    arc.Key = 0x11223344;
    Expand(bytes);
    EXPECT_EQ(OutText("secret.txt"), "secret text, secret text, secret text");
}

// Whether a key is applied depends on the entry's lock. With no lock the data is not XORed and the
// checksum is not offset, even though arc has a key set.
TEST_F(KeyTest, AnUnlockedEntryIgnoresTheReadersKey) {
    const auto plain = ArchiveBytes("NON", {{"p.txt", oktest::Bytes("plain")}});
    arc.Key = 555;
    Expand(plain);
    EXPECT_EQ(OutText("p.txt"), "plain");
}

// Unlike a wrong key, a bad checksum leaves the target in place, since damaged data may still be
// of use. The file even gets its attributes, and then the error ends the expansion before the next
// entry.
TEST_F(ExpandTest, ABadChecksumKeepsTheData) {
    RawEntry e{"bad.txt", oktest::Bytes("data")};
    e.checksum = 1;
    e.attributes = ok::faArchive | ok::faReadOnly;
    try {
        Expand(ArchiveBytes("RLE", {e, {"next.txt", oktest::Bytes("n")}}));
        ADD_FAILURE() << "no error";
    } catch (const ok::EBadChecksum& ex) {
        EXPECT_EQ(ex.Message(), "Bad checksum during expansion -- data may be invalid");
    }
    EXPECT_EQ(OutText("bad.txt"), "data");
    EXPECT_EQ(ok::Fs().FileAttributes(Out("bad.txt")) & ok::faReadOnly, ok::faReadOnly) << "gets its attributes";
    EXPECT_FALSE(ok::Fs().Exists(Out("next.txt")));
}

// On a stored entry, a checksum of 0 counts as no checksum given: the sum of this text is
// certainly not 0, and yet it passes. A coded entry gets no such exception.
TEST_F(ExpandTest, ChecksumZeroIsAcceptedOnStoredEntriesOnly) {
    RawEntry stored{"s.txt", oktest::Bytes("anything")};
    stored.checksum = 0;
    Expand(ArchiveBytes("NON", {stored}));
    EXPECT_EQ(OutText("s.txt"), "anything");
    // The same under RLE coding is checked.
    RawEntry rle{"r.txt", oktest::Bytes("xyz")};
    rle.method = ok::coRLE;
    rle.checksum = 0;
    EXPECT_THROW(Expand(ArchiveBytes("NON", {rle})), ok::EBadChecksum);
}

// The entry's method byte chooses the decoder, not the identifier in the archive header.
TEST_F(ExpandTest, AStoredEntryUnderAnLh5Header) {
    Expand(ArchiveBytes("LH5", {{"m0.txt", oktest::Bytes("stored as is")}}));
    EXPECT_EQ(OutText("m0.txt"), "stored as is");
}

TEST_F(ExpandTest, DateAndAttributesAreRestored) {
    RawEntry e{"d.txt", oktest::Bytes("d")};
    e.date = ok::PackFileDate({2012, 12, 12, 12, 12, 12});
    e.attributes = ok::faArchive | ok::faReadOnly;
    Expand(ArchiveBytes("NON", {e}));
    EXPECT_EQ(ok::Fs().FileDate(Out("d.txt")), e.date);
    // Asks the system directly: a read-only entry must leave no write permission for owner, group
    // or others.
    struct stat st {};
    ASSERT_EQ(::stat(Out("d.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

// --- free space ---------------------------------------------------------------------------------------

TEST_F(ExpandTest, AFailedFreeSpaceQueryRefusesNewTargets) {
    oktest::FaultFileSystem faults;
    // -1 stands for a query that failed.
    faults.freeSpace = -1;
    ok::ScopedFileSystem scope(faults);
    ok::Fs().ForceDirectories(P("out"));
    WriteAll(Out("exists.txt"), std::string("0123456789"));
    arc.CheckSpaceBeforeExpand = true;
    // An existing target counts its own size as room: 10 - 1 = 9 bytes.
    EXPECT_EQ(arc.FreeSpaceFor(Out("exists.txt")), 9);
    EXPECT_EQ(arc.FreeSpaceFor(Out("new.txt")), -1);
    // The nine bytes fit exactly into the nine counted as free.
    Expand(ArchiveBytes("NON", {{"exists.txt", oktest::Bytes("123456789")}}));
    EXPECT_EQ(OutText("exists.txt"), "123456789");
    try {
        // Even an entry of 0 bytes needs more than the -1 a failed query gives, so an unknown
        // amount of space refuses every new target.
        Expand(ArchiveBytes("NON", {{"empty.txt", {}}}));
        ADD_FAILURE() << "no error";
    } catch (const ok::EInsufficientDiskSpace& e) {
        EXPECT_EQ(e.Message(), "Not enough disk space to expand " + Out("empty.txt"));
    }
    EXPECT_FALSE(ok::Fs().Exists(Out("empty.txt")));
}

TEST_F(ExpandTest, FreeSpaceIsCappedAndSkippedWhenTheCheckIsOff) {
    oktest::FaultFileSystem faults;
    // 5 << 40 bytes do not fit into a signed 32-bit number, so the answer is capped at 2147483647.
    // The same value is given when the check is off.
    faults.freeSpace = int64_t{5} << 40;
    ok::ScopedFileSystem scope(faults);
    EXPECT_EQ(arc.FreeSpaceFor(P("x")), 2147483647);  // check off
    arc.CheckSpaceBeforeExpand = true;
    EXPECT_EQ(arc.FreeSpaceFor(P("x")), 2147483647);
    faults.freeSpace = 100;
    EXPECT_EQ(arc.FreeSpaceFor(P("x")), 100);
    RawEntry big{"big.txt", oktest::Bytes("ab")};
    // The size declared in the header is what counts: 101 is refused with 100 bytes free, although
    // only two coded bytes follow.
    big.expanded = 101;
    EXPECT_THROW(Expand(ArchiveBytes("NON", {big})), ok::EInsufficientDiskSpace);
    faults.freeSpace = -2;  // the real file system
    // The folders of this path do not exist yet, but the query still has to find the disk they
    // would be on.
    EXPECT_GT(arc.FreeSpaceFor(P("nowhere/yet/x")), 0);
}

// The free space asked for one target is kept for the next ones in its folder: an entry whose
// damaged header gives a size below zero adds nothing to it, so a later entry too large for the
// disk is still refused before its target is touched.
TEST_F(ExpandTest, ASizeBelowZeroDoesNotMakeRoomForTheNextEntry) {
    oktest::FaultFileSystem faults;
    // About 105 million bytes are free and big.txt declares about 1074 million. If the first
    // entry's -2147483648 were subtracted from the space left, it would seem to be about 2252
    // million and big.txt would pass.
    faults.freeSpace = int64_t{100} << 20;
    ok::ScopedFileSystem scope(faults);
    arc.CheckSpaceBeforeExpand = true;
    RawEntry big{"big.txt", oktest::Bytes("ab")};
    big.expanded = 1 << 30;
    auto bytes = ArchiveBytes("NON", {{"negative.txt", {}}, big});
    // Skips the archive header (21) and goes to the last byte of the expanded size, which starts
    // at offset 8 of the entry. The number is little-endian, so this byte holds the sign.
    bytes[21 + 8 + 3] = 0x80;  // the first entry's expanded size: -2^31
    // A size below zero is damage (the entry cannot decode to it); the expansion goes on.
    std::vector<std::string> damaged;
    arc.OnEntryError = [&](const std::string& target, const ok::Exception&) { damaged.push_back(target); };
    // Too little space ends the expansion even though OnEntryError is set, while the damaged entry
    // before it was only reported.
    EXPECT_THROW(Expand(bytes), ok::EInsufficientDiskSpace);
    EXPECT_EQ(damaged, std::vector<std::string>{Out("negative.txt")});
    EXPECT_TRUE(ok::Fs().Exists(Out("negative.txt")));
    EXPECT_FALSE(ok::Fs().Exists(Out("big.txt")));
}

// --- headers, scanning and malformed input ------------------------------------------------------------------

TEST_F(ExpandTest, HeaderChecks) {
    // Each copy breaks one byte of a good header: the fourth signature letter, the archive type at
    // offset 12, or the first letter of the identifier, which turns NON into QON.
    auto good = ArchiveBytes("NON", {{"a", oktest::Bytes("a")}});
    auto badSig = good;
    badSig[3] = 'X';
    auto badType = good;
    badType[12] = 0;
    auto unknown = good;
    unknown[5] = 'Q';
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {badSig, "Can't recognize compressed file header"},
        {badType, "Archive type must be caMulti"},
        {unknown, "Unrecognized compression method: \"QON\" in header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Scanning and expanding must reject a header with the same message, and a rejected scan
        // adds nothing to the list.
        for (bool scan : {false, true}) {
            ok::MemoryStream s(c.bytes);
            ok::TEntryList list;
            try {
                if (scan)
                    arc.ScanCompressedStream(s, list);
                else
                    Expand(c.bytes);
                ADD_FAILURE() << "no error";
            } catch (const ok::Exception& e) {
                EXPECT_EQ(e.Message(), c.message);
            }
            EXPECT_TRUE(list.empty());
        }
    }
    EXPECT_FALSE(ok::Fs().Exists(Out("a")));
}

// The archiver leaves the coding of a custom method to three events: OnCompress codes and names
// its method, OnRecognize accepts that name when the header is read, and OnExpand decodes. The
// example inverts every byte, so it undoes itself and keeps the length.
TEST_F(ExpandTest, CustomMethodThroughTheEvents) {
    arc.OnRecognize = [](const std::string& id, bool& ok) { ok = id == "XOR"; };
    arc.OnCompress = [](ok::Stream& dest, ok::Stream& src, std::string& id, int32_t& size, int32_t& sum) {
        id = "XOR";
        uint8_t buf[256];
        size = 0;
        sum = 0;
        while (size_t n = src.Read(buf, sizeof buf)) {
            for (size_t i = 0; i < n; ++i) {
                // The sum is taken before the byte is inverted. The handler for expanding sums
                // after undoing the inversion, so both add up the plain data and the checksums
                // agree.
                sum += buf[i];
                buf[i] ^= 0xFF;
            }
            dest.Write(buf, n);
            size += static_cast<int32_t>(n);
        }
    };
    arc.OnExpand = [](ok::Stream& dest, ok::Stream& src, int32_t srcSize, int32_t destSize, const std::string& id,
                      int32_t& sum) {
        EXPECT_EQ(id, "XOR");
        // Holds only because this coding keeps the length. In general the two sizes differ.
        EXPECT_EQ(srcSize, destSize);
        std::vector<uint8_t> buf(static_cast<size_t>(srcSize));
        src.ReadBuffer(buf.data(), buf.size());
        sum = 0;
        for (auto& b : buf) {
            b ^= 0xFF;
            sum += b;
        }
        dest.Write(buf.data(), buf.size());
    };
    WriteAll(P("c.txt"), std::string("custom coded"));
    arc.SetTargetPath(dir.path());
    ok::TStringList files = {P("c.txt")};
    arc.CompressFiles(P("c.arc"), files, ok::coCustom);
    const auto bytes = ReadAll(P("c.arc"));
    // The header carries the name the handler put into id, while the entry itself is marked only
    // as coCustom.
    EXPECT_EQ(oktest::Text({bytes.begin() + 5, bytes.begin() + 8}), "XOR");
    EXPECT_EQ(bytes[21 + 16], ok::coCustom);
    Expand(bytes);
    EXPECT_EQ(OutText("c.txt"), "custom coded");
}

// 46 is the smallest archive with an entry: 21 bytes of header and 25 of entry header, with an
// empty name and no data.
TEST_F(ExpandTest, ScanThresholdIs46Bytes) {
    const auto one = ArchiveBytes("NON", {{"", {}}});  // header and one empty entry: 46 bytes
    ASSERT_EQ(one.size(), 46u);
    ok::TEntryList list;
    ok::MemoryStream s46(one);
    arc.ScanCompressedStream(s46, list);
    EXPECT_EQ(list.size(), 1u);
    // 45 bytes: nothing is read, not even a damaged header.
    std::vector<uint8_t> short45(45, 0xEE);
    ok::MemoryStream s45(short45);
    list.clear();
    // These bytes carry no signature, which would be an error in a longer stream.
    EXPECT_NO_THROW(arc.ScanCompressedStream(s45, list));
    EXPECT_TRUE(list.empty());
}

// Positions count from the start of the stream, not of the archive, and point at the entry's
// header. The archive begins at 100, so the first entry is at 100 + 21 = 121. The second follows
// 25 header, 5 name and 2 data bytes later, at 153.
TEST_F(ExpandTest, ScanFromAnOffsetReportsStreamPositions) {
    std::vector<uint8_t> bytes(100, 0x55);  // something before the archive
    const auto a = ArchiveBytes("RLE", {{"x.txt", oktest::Bytes("xx"), -1, ok::coNone, -1, 2},
                                        {"y.txt", oktest::Bytes("yyy")}});
    bytes.insert(bytes.end(), a.begin(), a.end());
    ok::MemoryStream s(bytes);
    s.Seek(100, ok::SeekOrigin::Begin);
    ok::TEntryList list = {{"kept", {}}};
    arc.ScanCompressedStream(s, list);
    ASSERT_EQ(list.size(), 3u) << "the list is not cleared";
    EXPECT_EQ(list[1].first, "x.txt");
    EXPECT_EQ(list[1].second.Position, 121);
    EXPECT_TRUE(list[1].second.Locked);
    EXPECT_EQ(list[1].second.CompressedSize, 2);
    // Two letters 'x' of 120 each.
    EXPECT_EQ(list[1].second.Checksum, 240);
    EXPECT_EQ(list[1].second.Attributes, ok::faArchive);
    EXPECT_EQ(list[2].second.Position, 121 + 25 + 5 + 2);
    EXPECT_FALSE(list[2].second.Locked);
}

TEST_F(ExpandTest, TrailingBytesFewerThan25AreIgnored) {
    auto bytes = ArchiveBytes("NON", {{"a.txt", oktest::Bytes("a")}});
    // Adds 24 bytes, one fewer than an entry header needs.
    for (int extra = 1; extra < 25; ++extra) bytes.push_back(0xAB);
    ok::MemoryStream s(bytes);
    ok::TEntryList list;
    arc.ScanCompressedStream(s, list);
    EXPECT_EQ(list.size(), 1u);
    ok::TStringList sel = {"a.txt"};
    Expand(bytes, &sel);
    EXPECT_EQ(sel, ok::TStringList{Out("a.txt")});
    // A name cut short ends the walk too.
    auto cut = ArchiveBytes("NON", {{"a.txt", oktest::Bytes("a")}, {"longname.txt", {}}});
    // Nine of the twelve letters of the last name remain, while its header still announces twelve.
    cut.resize(cut.size() - 3);
    ok::MemoryStream s2(cut);
    list.clear();
    arc.ScanCompressedStream(s2, list);
    EXPECT_EQ(list.size(), 1u);
}

// 20 bytes are one too few for an archive header. This counts as an archive without entries, not
// as an error, and the selection comes back empty because nothing was written.
TEST_F(ExpandTest, ShortStreamsHoldNoEntries) {
    ok::TStringList sel = {"x"};
    Expand(std::vector<uint8_t>(20, 0), &sel);
    EXPECT_TRUE(sel.empty());
    Expand(ArchiveBytes("NON", {}), &sel);
    EXPECT_TRUE(sel.empty());
}

TEST_F(ExpandTest, MalformedSizesAndMethodsAreErrors) {
    auto negative = ArchiveBytes("NON", {{"n.txt", oktest::Bytes("n")}});
    // Sets the sign in the coded size, which starts at offset 12 of the entry. Without a usable
    // size the next entry cannot be found, so the scan fails as well.
    negative[21 + 12 + 3] = 0x80;  // coded size < 0
    EXPECT_THROW(Expand(negative), ok::EInvalidHeader);
    ok::MemoryStream s(negative);
    ok::TEntryList list;
    EXPECT_THROW(arc.ScanCompressedStream(s, list), ok::EInvalidHeader);

    RawEntry weird{"w.txt", oktest::Bytes("w")};
    // The known methods are numbered 0 to 4. The message gives the number, as there is no
    // identifier for it.
    weird.method = 9;
    try {
        Expand(ArchiveBytes("NON", {weird}));
        ADD_FAILURE() << "no error";
    } catch (const ok::EUnrecognizedCompressionMethod& e) {
        EXPECT_EQ(e.Message(), "Unrecognized compression method: \"9\" in header");
    }
    EXPECT_FALSE(ok::Fs().Exists(Out("w.txt")));
    // A coded size beyond the end of the stream writes what is there and fails the checksum.
    RawEntry cut{"cut.txt", oktest::Bytes("abcdef")};
    auto bytes = ArchiveBytes("NON", {cut});
    bytes.resize(bytes.size() - 3);
    // Only "abc" is left, with a sum of 294, while the header holds 597 for "abcdef".
    EXPECT_THROW(Expand(bytes), ok::EBadChecksum);
    EXPECT_EQ(OutText("cut.txt"), "abc");
}

TEST_F(ExpandTest, ExpandFilesHoldsTheArchiveExclusively) {
    WriteAll(P("x.arc"), ArchiveBytes("NON", {{"x.txt", oktest::Bytes("x")}}));
    arc.SetTargetPath(P("out"));
    arc.MakeDirectories = true;
    // The handler runs in the middle of the expansion, the one moment at which the test can see
    // that the archive is held. After the call it must be free again.
    arc.OnCheckFile = [&](std::string&, ok::TProcessMode) { EXPECT_FALSE(ok::Fs().CanOpenExclusive(P("x.arc"))); };
    arc.ExpandFiles(P("x.arc"), nullptr);
    EXPECT_TRUE(ok::Fs().CanOpenExclusive(P("x.arc")));
    EXPECT_EQ(OutText("x.txt"), "x");
}

}  // namespace

// --- damaged entries cost only themselves, names match exactly first -----------------------------

namespace {

struct Failure {
    std::string target;
    std::string message;
};

// Adds a handler that collects the entries that failed. The list grows across calls, so a test
// that expands more than once clears it in between.
class DamageTest : public ExpandTest {
protected:
    std::vector<Failure> failures;
    void ReportFailures() {
        // Setting this event changes how errors are handled: a failing entry is passed to it and
        // the walk goes on, instead of an exception leaving ExpandStream.
        arc.OnEntryError = [this](const std::string& target, const ok::Exception& e) {
            failures.push_back({target, e.Message()});
        };
    }
};

}  // namespace

// Three kinds of failure stand between two good entries: a wrong checksum, an unknown method and a
// lock with no key set. Each is reported in archive order, and the returned list names only the
// entries that succeeded.
TEST_F(DamageTest, AnEntryThatFailsIsToldAndTheNextOnesAreWritten) {
    RawEntry bad{"b.txt", oktest::Bytes("beta")};
    bad.checksum = 1;
    RawEntry method{"m.txt", oktest::Bytes("m")};
    method.method = 9;
    RawEntry locked{"l.txt", oktest::Bytes("l")};
    locked.lock = 2;
    const auto bytes = ArchiveBytes("NON", {{"a.txt", oktest::Bytes("alpha")}, bad, method, locked,
                                            {"c.txt", oktest::Bytes("gamma")}});
    ReportFailures();
    ok::TStringList sel = {"a.txt", "b.txt", "m.txt", "l.txt", "c.txt"};
    Expand(bytes, &sel);
    EXPECT_EQ(sel, (ok::TStringList{Out("a.txt"), Out("c.txt")}));
    EXPECT_EQ(OutText("c.txt"), "gamma");
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0].target, Out("b.txt"));
    EXPECT_EQ(failures[0].message, "Bad checksum during expansion -- data may be invalid");
    EXPECT_EQ(failures[1].message, "Unrecognized compression method: \"9\" in header");
    EXPECT_EQ(failures[2].message, "File locked -- valid key required");
    // Without the handler the first failure ends the expansion, as before.
    arc.OnEntryError = nullptr;
    // The error is that of b.txt, the first of the three in the archive.
    EXPECT_THROW(Expand(bytes), ok::EBadChecksum);
}

TEST_F(DamageTest, AnArchiveThatCannotBeWalkedOnIsToldWithoutATarget) {
    auto negative = ArchiveBytes("NON", {{"a.txt", oktest::Bytes("a")}, {"n.txt", oktest::Bytes("n")}});
    // Passes the archive header (21) and the whole first entry (25 + 5 + 1) to reach the last byte
    // of the second entry's coded size.
    negative[21 + 25 + 5 + 1 + 12 + 3] = 0x80;  // the second entry's coded size < 0
    ReportFailures();
    ok::TStringList sel = {"a.txt", "n.txt"};
    Expand(negative, &sel);
    EXPECT_EQ(sel, ok::TStringList{Out("a.txt")});
    ASSERT_EQ(failures.size(), 1u);
    // The target is empty because the fault concerns the archive as a whole. What was expanded
    // before it still counts.
    EXPECT_EQ(failures[0].target, "");
    EXPECT_EQ(failures[0].message, "Can't recognize compressed file header");

    failures.clear();
    auto header = ArchiveBytes("NON", {{"a.txt", oktest::Bytes("a")}});
    header[0] = 'X';
    sel = {"a.txt"};
    Expand(header, &sel);
    // With a damaged archive header no entry is reached, so the list that asked for a.txt comes
    // back empty.
    EXPECT_TRUE(sel.empty());
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].target, "");
}

// A decoder that needs more than a few bytes past its coded data stops: the entry is damaged (a
// wrong key, for a locked one), told at once instead of after the whole declared size.
TEST_F(DamageTest, ADecoderRunningPastItsDataEndsTheEntryAtOnce) {
    for (const auto method : {ok::coLZH, ok::coLZH5}) {
        for (const bool locked : {false, true}) {
            SCOPED_TRACE(std::to_string(method) + (locked ? " locked" : ""));
            std::vector<uint8_t> text(5000);
            // Repeats an 18-letter phrase over 5000 bytes, which codes to far fewer.
            for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("some text to code "[i % 18]);
            ok::TCodingState state;
            ok::MemoryStream src(text), coded;
            uint32_t sum = 0;
            ok::CodeStream(state,
                           ok::CodeRequest::Compress(method, src, static_cast<int32_t>(text.size()), coded)
                               .WithKey(locked ? 77 : 0),
                           sum);
            RawEntry e{"big.bin", coded.Bytes()};
            e.method = method;
            // The coded data is valid but ends after 5000 bytes of text. Going by this size alone,
            // the decoder would have to produce nearly 2 GiB.
            e.expanded = 2147483647;
            // CodeStream gives the sum without the key, so the key is added here as it is when an
            // archive is written.
            e.checksum = sum + (locked ? 77 : 0);
            e.lock = locked ? 2 : 0;
            failures.clear();
            ReportFailures();
            arc.Key = locked ? 77 : 0;
            ok::TStringList sel = {"big.bin", "after.txt"};
            Expand(ArchiveBytes("LZH", {e, {"after.txt", oktest::Bytes("after")}}), &sel);
            ASSERT_EQ(failures.size(), 1u);
            // The key is right in both cases. For a locked entry, damage cannot be told from a
            // wrong key, so it is reported as a key problem.
            EXPECT_EQ(failures[0].message, locked ? "File locked -- valid key required"
                                                  : "Bad checksum during expansion -- data may be invalid");
            // What was written stops within a few blocks of the text's end.
            if (!locked) {
                // 1 << 20 is 1 MiB: far above the 5000 real bytes and far below the declared size.
                EXPECT_LT(ok::Fs().FileSize(Out("big.bin")), 1 << 20);
            }
            EXPECT_EQ(OutText("after.txt"), "after") << "the next entry is written";
        }
    }
}

TEST_F(ExpandTest, ANameIsMatchedInAnotherLetterCaseOnlyWhenNoEntryCarriesItExactly) {
    const auto twins = ArchiveBytes("NON", {{"xt_MARK.h", oktest::Bytes("upper")}, {"xt_mark.h", oktest::Bytes("lower")}});
    ok::TStringList one = {"xt_mark.h"};
    Expand(twins, &one);
    EXPECT_EQ(one, ok::TStringList{Out("xt_mark.h")});
    EXPECT_FALSE(ok::Fs().Exists(Out("xt_MARK.h"))) << "the twin is another file";
    // A name the archive holds only in another case (written on Windows) is still found.
    const auto windows = ArchiveBytes("NON", {{"LETTER.DOC", oktest::Bytes("dear")}});
    ok::TStringList letter = {"letter.doc"};
    Expand(windows, &letter);
    EXPECT_EQ(letter, ok::TStringList{Out("LETTER.DOC")});

    // The first list holds the names asked for, the second all entries of the archive. Match
    // returns the place in the first list, or -1. "B.txt" has no exact entry, so it falls back to
    // b.txt and answers 1, while "a.txt" has one and so leaves A.txt out.
    const ok::TEntrySelection picks({"a.txt", "B.txt", "c.TXT"}, {"A.txt", "a.txt", "b.txt", "C.txt", "c.txt"});
    EXPECT_EQ(picks.Match("a.txt"), 0);
    EXPECT_EQ(picks.Match("A.txt"), -1) << "a.txt is carried exactly";
    EXPECT_EQ(picks.Match("b.txt"), 1);
    EXPECT_EQ(picks.Match("C.txt"), 2) << "no entry is c.TXT: both of its case forms answer";
    EXPECT_EQ(picks.Match("c.txt"), 2);
    EXPECT_EQ(picks.Match("d.txt"), -1);
}

// Names given once are answered in their order without a look-up, and by looking up from the
// first entry out of that order on: the answers are those of the looked-up form.
TEST(EntrySelection, NamesGivenOnceAnswerInOrderAndOutOfIt) {
    const ok::TStringList names = {"a", "b", "c", "D"};
    // true promises that no name is given twice. The entry names are not passed in this form.
    const ok::TEntrySelection inOrder(names, true);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(inOrder.Match(names[static_cast<size_t>(i)]), i);
    // A new object is needed, because the one above has already moved on through its names.
    const ok::TEntrySelection shuffled(names, true);
    EXPECT_EQ(shuffled.Match("a"), 0);
    // "b" would be next in order, so this is where the look-up begins.
    EXPECT_EQ(shuffled.Match("c"), 2);
    EXPECT_EQ(shuffled.Match("b"), 1);
    EXPECT_EQ(shuffled.Match("a"), 0) << "a second entry of a name answers its one place";
    EXPECT_EQ(shuffled.Match("x"), -1);
    // "D" differs only in letter case. Whether it may answer depends on no entry being named
    // exactly "D", and that cannot be known without the entry names. "x" matches nothing in any
    // case, so -1 is certain.
    EXPECT_EQ(shuffled.Match("d"), ok::TEntrySelection::kNeedsEntryNames);
}

// An archive whose entries repeat a name of a selection given once writes the first only.
TEST_F(ExpandTest, ASelectionGivenOnceStillRefusesASecondEntryOfAName) {
    const auto twice = ArchiveBytes("NON", {{"a.txt", oktest::Bytes("first")}, {"b.txt", oktest::Bytes("b")},
                                            {"a.txt", oktest::Bytes("second")}});
    // Both settings must give the same files and errors. The setting may change how names are
    // looked up, but not the outcome.
    for (bool unique : {false, true}) {
        SCOPED_TRACE(unique);
        ok::TStringList names = {"a.txt", "b.txt"};
        std::vector<std::string> errors;
        const ok::TEntryErrorEvent onError = [&](const std::string& t, const ok::Exception& e) {
            // Only the file name is kept, so the expected text does not depend on the temporary
            // folder.
            errors.push_back(ok::ExtractFileName(t) + ": " + e.Message());
        };
        arc.SelectionUnique = unique;
        arc.OnEntryError = onError;
        Expand(twice, &names);
        arc.OnEntryError = nullptr;
        // The second a.txt is refused before it can overwrite the first, and the refusal is
        // reported as a duplicate entry.
        EXPECT_EQ(OutText("a.txt"), "first");
        EXPECT_EQ(errors, std::vector<std::string>{"a.txt: " + ok::EDuplicateEntry().Message()});
    }
}
