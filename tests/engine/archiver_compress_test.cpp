// CompressFiles: the bytes written, stored names, skipped files, fallbacks and merging.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_date.h"
#include "platform/paths.h"
#include "tests/engine/engine_test_helpers.h"
#include "tests/support/fault_file_system.h"

namespace {

using oktest::ReadAll;
using oktest::WriteAll;

// Each test gets its own temporary folder and one archiver. Settings made on arc (key, target
// path, events) last for the whole test, so later calls in the same test still run with them. File
// writes a source and returns its full path, the form CompressFiles takes.
class CompressTest : public ::testing::Test {
protected:
    oktest::TempDir dir;
    ok::TArchiver arc;
    std::string P(const std::string& name) const { return dir / name; }
    std::string File(const std::string& name, const std::string& text) {
        WriteAll(P(name), text);
        return P(name);
    }
    ok::TEntryList Scan(const std::string& archive) {
        ok::TEntryList list;
        arc.ScanCompressedFile(archive, list);
        return list;
    }
};

// With no sources and no archive yet, a bare header is still written: 5 signature bytes, 3 for the
// identifier, 4 for the total, 1 for the type, 4 zero bytes and 4 for the lock make 21. The
// identifier is that of the requested method.
TEST_F(CompressTest, EmptyListGivesThe21ByteArchive) {
    ok::TStringList files;
    arc.CompressFiles(P("a.arc"), files, ok::coLZH5);
    const std::vector<uint8_t> expected = {'Z', 'O', 'L', 'T', 0x1A, 'L', 'H', '5', 0, 0, 0, 0, 1,
                                           0,   0,   0,   0,   0,    0,   0,   0};
    EXPECT_EQ(ReadAll(P("a.arc")), expected);
    EXPECT_TRUE(files.empty());
}

TEST_F(CompressTest, OneStoredEntryByteForByte) {
    const std::string src = File("abc.txt", "abc");
    const int32_t date = ok::PackFileDate({2010, 4, 5, 6, 7, 8});
    // The date is set after the content is written, because writing would change it again, and the
    // date is part of the expected bytes.
    ASSERT_TRUE(ok::Fs().SetFileDate(src, date));
    arc.SetTargetPath(dir.path());
    ok::TStringList files = {src};
    arc.CompressFiles(P("one.arc"), files, ok::coNone);
    // CompressFiles rewrites the list it is given: full source paths go in, the stored names of
    // the written entries come out.
    ASSERT_EQ(files, ok::TStringList{"abc.txt"});

    std::vector<uint8_t> expected = {'Z', 'O', 'L', 'T', 0x1A, 'N', 'O', 'N', 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    const auto d = static_cast<uint32_t>(date);
    const std::vector<uint8_t> entry = {7, 0,                                                    // name length
                                        uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24),
                                        0x20, 0,                                                 // archive bit
                                        3, 0, 0, 0,                                              // expanded
                                        3, 0, 0, 0,                                              // coded
                                        0,                                                       // method
                                        0x26, 0x01, 0, 0,                                        // 294
                                        0, 0, 0, 0};                                             // lock
    expected.insert(expected.end(), entry.begin(), entry.end());
    // The name follows its header without a terminator, since the header holds its length, and the
    // data follows the name directly.
    for (char c : std::string("abc.txtabc")) expected.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(ReadAll(P("one.arc")), expected);
}

// The key is applied byte by byte, lowest byte first, repeating every four data bytes. With
// 0x04030201, 'a' is XORed with 1, 'b' with 2, 'c' with 3, 'd' with 4 and 'e' with 1 again. The
// negative key covers the sign handling.
TEST_F(CompressTest, AKeyXorsTheDataOffsetsTheChecksumAndLocks) {
    for (const int32_t key : {0x04030201, -7}) {
        SCOPED_TRACE(key);
        const std::string src = File("k.txt", "abcde");
        arc.SetTargetPath(dir.path());
        arc.Key = key;
        ok::TStringList files = {src};
        arc.CompressFiles(P("k.arc"), files, ok::coNone);
        const auto bytes = ReadAll(P("k.arc"));
        ASSERT_EQ(bytes.size(), 21u + 25u + 5u + 5u);
        EXPECT_EQ(bytes[17], 2) << "archive header lock";
        EXPECT_EQ(bytes[21 + 21], 2) << "entry lock";
        const auto entry = ok::DecodeEntryHeader(bytes.data() + 21);
        // The letters a to e sum to 97 + 98 + 99 + 100 + 101 = 495. The sum is unsigned so that a
        // negative key wraps: with -7 the stored checksum is 488.
        EXPECT_EQ(static_cast<uint32_t>(entry.Checksum), 495u + static_cast<uint32_t>(key));
        const uint8_t* data = bytes.data() + 21 + 25 + 5;
        const auto k = static_cast<uint32_t>(key);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(data[i], uint8_t("abcde"[i] ^ uint8_t(k >> (8 * (i % 4))))) << i;
        // Without this the next round would merge into the existing archive instead of creating
        // one.
        ASSERT_TRUE(ok::Fs().Delete(P("k.arc")));
    }
}

// The target path is cut from the front of a source path when it is a leading folder of it, and
// the rest is stored with '\' as separator. In all other cases the whole absolute path is stored.
// The last case names the source itself plus a separator, which is longer than the path and so
// cannot be its folder.
TEST_F(CompressTest, StoredNameForms) {
    ok::Fs().ForceDirectories(P("Data/Docs"));
    const std::string src = File("Data/Docs/a.txt", "x");
    struct Case {
        std::string target;
        std::string stored;
    } cases[] = {
        {P("Data"), "Docs\\a.txt"},
        {P("Data/"), "Docs\\a.txt"},
        {"", ok::ToStoredName(src)},
        // Letter case tells folders apart here, so a differently spelled base is not this folder.
        {P("DATA/"), ok::ToStoredName(src)},
        {P("Data/Docs/a.txt/"), ok::ToStoredName(src)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        arc.SetTargetPath(c.target);
        // The list is built anew in each round, because the call before replaced its path with a
        // stored name.
        ok::TStringList files = {src};
        arc.CompressFiles(P("n.arc"), files, ok::coNone);
        EXPECT_EQ(files, ok::TStringList{c.stored});
        EXPECT_EQ(oktest::StoredNames(P("n.arc")), ok::TStringList{c.stored});
        ASSERT_TRUE(ok::Fs().Delete(P("n.arc")));
    }
    // A stored absolute name keeps its leading separator, and this is how expansion can tell it
    // from a relative one.
    EXPECT_EQ(ok::ToStoredName(src).front(), '\\');
}

TEST_F(CompressTest, TargetPathGetsOneTrailingSeparator) {
    arc.SetTargetPath("/restore");
    EXPECT_EQ(arc.TargetPath(), "/restore/");
    arc.SetTargetPath("/restore/");
    EXPECT_EQ(arc.TargetPath(), "/restore/");
    // An empty path has to stay empty: a separator added to it would make it the root folder.
    arc.SetTargetPath("");
    EXPECT_EQ(arc.TargetPath(), "");
}

// The file being written is left out of the sources even when the list names it, here twice.
// Otherwise the archive would read its own growing output. When merging, the same holds for the
// temporary file, which has the archive's name with the extension ".$$$".
TEST_F(CompressTest, TheArchiveNeverSwallowsItsOwnOutput) {
    const std::string a = File("a.txt", "aaa");
    arc.SetTargetPath(dir.path());
    // New archive: the output is the archive itself.
    ok::TStringList files = {P("self.arc"), a, P("self.arc")};
    arc.CompressFiles(P("self.arc"), files, ok::coNone);
    EXPECT_EQ(files, ok::TStringList{"a.txt"});
    // Merging: the output is the ".$$$" file beside it.
    const std::string b = File("b.txt", "bbb");
    files = {P("self.$$$"), b};
    arc.CompressFiles(P("self.arc"), files, ok::coNone);
    EXPECT_EQ(files, ok::TStringList{"b.txt"});
    // New entries come before the ones copied from the old archive, so b.txt stands first although
    // a.txt was added earlier.
    EXPECT_EQ(oktest::StoredNames(P("self.arc")), (ok::TStringList{"b.txt", "a.txt"}));
    EXPECT_FALSE(ok::Fs().Exists(P("self.$$$")));
}

// When the coded data would not be smaller, the entry falls back to plain storage. Only the
// entry's method byte changes to coNone, while the archive header keeps the identifier of the
// requested method.
TEST_F(CompressTest, DataThatWouldGrowIsStored) {
    const auto noise = oktest::RandomBytes(30000, 7);
    WriteAll(P("noise.bin"), noise);
    arc.SetTargetPath(dir.path());
    ok::TStringList files = {P("noise.bin")};
    arc.CompressFiles(P("r.arc"), files, ok::coRLE);
    const auto list = Scan(P("r.arc"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second.Method, ok::coNone);
    EXPECT_EQ(list[0].second.CompressedSize, 30000);
    EXPECT_EQ(list[0].second.ExpandedSize, 30000);
    EXPECT_EQ(arc.CompressedPercent(), 100);
    const auto bytes = ReadAll(P("r.arc"));
    EXPECT_EQ(oktest::Text({bytes.begin() + 5, bytes.begin() + 8}), "RLE");
    // Header 21, entry header 25, the name "noise.bin" 9 and the raw data 30000: a partly written
    // RLE attempt left in the file would make it longer.
    EXPECT_EQ(bytes.size(), 21u + 25u + 9u + 30000u) << "nothing of the failed attempt remains";
    EXPECT_TRUE(std::equal(noise.begin(), noise.end(), bytes.end() - 30000));
}

// The archiver's LZH5 parameters are those its codings use: a large file coded side by side
// gives the archive of one thread.
TEST_F(CompressTest, Lh5ParametersReachTheCodingAndKeepTheBytes) {
    std::string text;
    // A fixed seed and unsigned arithmetic that wraps give the same text on every run. It draws on
    // at most 700 different words, so there are plenty of matches for the coder to find.
    for (uint32_t x = 5; text.size() < 600000;) {
        x = x * 1103515245u + 12345u;
        text += "word" + std::to_string((x >> 8) % 700) + ((x >> 4) % 9 == 0 ? "\n" : " ");
    }
    const std::string src = File("big.txt", text);
    arc.SetTargetPath(dir.path());
    ok::Lh5ParallelParams side;
    side.Workers = 3;
    side.Chunk = 65536;
    side.Warmup = 30000;
    // A minimum of 0 keeps the input size from ruling out the side-by-side coding.
    side.MinInput = 0;
    ok::Lh5ParallelParams one;
    one.Workers = 0;
    std::vector<std::vector<uint8_t>> archives;
    // Each pair holds the parameters and the number of finders the coder has to report: 0 for the
    // single thread, 3 for three workers.
    for (const auto& [params, finders] : {std::pair{one, 0}, std::pair{side, 3}}) {
        arc.SetLh5Parallel(params);
        EXPECT_EQ(arc.Lh5Parallel().Workers, params.Workers);
        ok::TStringList files = {src};
        arc.CompressFiles(P("lh5.arc"), files, ok::coLZH5);
        // Equal bytes alone would not show that the parameters arrived, since both ways give the
        // same archive. The statistics describe the last coding, so they are read before another
        // one runs.
        EXPECT_EQ(ok::Lh5LastParallelStats().Finders, finders);
        archives.push_back(ReadAll(P("lh5.arc")));
        ASSERT_TRUE(ok::Fs().Delete(P("lh5.arc")));
    }
    EXPECT_TRUE(archives[0] == archives[1]);
}

// The percentage is coded size times 100 divided by the original size, rounded down. An empty file
// has no such ratio and reports 100. The key set here also shows in the checksum, which is the
// byte sum plus the key.
TEST_F(CompressTest, CompressedPercentAndEmptyFiles) {
    File("runs.txt", std::string(700, 'a'));
    File("empty.txt", "");
    arc.SetTargetPath(dir.path());
    arc.Key = 1000;
    ok::TStringList files = {P("runs.txt")};
    arc.CompressFiles(P("p.arc"), files, ok::coRLE);
    auto list = Scan(P("p.arc"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_LT(list[0].second.CompressedSize, 700);
    EXPECT_EQ(arc.CompressedPercent(), list[0].second.CompressedSize * 100 / 700);

    files = {P("empty.txt")};
    // With the old archive still there, the next call would merge and the scan would find two
    // entries.
    ASSERT_TRUE(ok::Fs().Delete(P("p.arc")));
    arc.CompressFiles(P("p.arc"), files, ok::coRLE);
    list = Scan(P("p.arc"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(arc.CompressedPercent(), 100);
    EXPECT_EQ(list[0].second.ExpandedSize, 0);
    EXPECT_EQ(list[0].second.CompressedSize, 0);
    EXPECT_EQ(list[0].second.Checksum, 1000) << "checksum of an empty file is the key";
}

// The progress event is called with 0 before any data is read, and setting the value to -1 there
// cancels the entry's data. The entry itself is still written: it declares the source's 28 bytes,
// holds 0 coded bytes, and its checksum is a sum of 0 plus the key 77.
TEST_F(CompressTest, AVetoAtTheStartLeavesAnEmptyEntry) {
    File("v.txt", "some text that is never read");
    arc.SetTargetPath(dir.path());
    arc.Key = 77;
    std::vector<int32_t> seen;
    arc.OnShowProgress = [&](int32_t& p) {
        seen.push_back(p);
        p = -1;
    };
    ok::TStringList files = {P("v.txt")};
    arc.CompressFiles(P("v.arc"), files, ok::coNone);
    EXPECT_EQ(seen, std::vector<int32_t>{0});
    const auto list = Scan(P("v.arc"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].second.CompressedSize, 0);
    EXPECT_EQ(list[0].second.ExpandedSize, 28);
    EXPECT_EQ(list[0].second.Checksum, 77);
}

// The handler gets the stored name and steers by changing it: an empty name skips the file,
// another name stores the file under that name, and "*" ends the run.
TEST_F(CompressTest, CheckFileSkipsRenamesAndStops) {
    for (const char* n : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) File(n, n);
    arc.SetTargetPath(dir.path());
    std::vector<std::string> seen;
    arc.OnCheckFile = [&](std::string& name, ok::TProcessMode mode) {
        EXPECT_EQ(mode, ok::pmCompress);
        seen.push_back(name);
        if (name == "2.txt") name = "";
        if (name == "3.txt") name = "sub/three.txt";  // a native separator becomes '\'
        if (name == "4.txt") name = "*";
    };
    ok::TStringList files = {P("1.txt"), P("2.txt"), P("3.txt"), P("4.txt"), P("5.txt")};
    arc.CompressFiles(P("c.arc"), files, ok::coNone);
    EXPECT_EQ(seen, (std::vector<std::string>{"1.txt", "2.txt", "3.txt", "4.txt"}));
    // The skipped file and the one that stopped the run leave the list. 5.txt, which was never
    // reached, stays behind as the full path it came in as.
    EXPECT_EQ(files, (ok::TStringList{"1.txt", "sub\\three.txt", P("5.txt")}));
    EXPECT_EQ(oktest::StoredNames(P("c.arc")), (ok::TStringList{"1.txt", "sub\\three.txt"}));
}

TEST_F(CompressTest, SourcesThatCannotBeReadAreLeftOut) {
    File("good.txt", "good");
    // 2 GiB: the sizes of the format cannot hold it (a sparse file, nothing is written).
    {
        const int fd = ::open(P("huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // 1 << 31 is 2147483648, one more than the largest signed 32-bit size.
        ASSERT_EQ(::ftruncate(fd, int64_t{1} << 31), 0);
        ::close(fd);
    }
    // On this platform a backslash is an ordinary character in a file name. Stored as it is, the
    // name would read back as the file slash.txt in a folder named back.
    File("back\\slash.txt", "a backslash is a separator in archives");
    arc.SetTargetPath(dir.path());
    std::vector<std::string> skipped;
    // Skipped sources are reported with the path from the list, not a stored name, and in list
    // order.
    arc.OnSkipFile = [&](const std::string& path, const std::string& why) {
        EXPECT_FALSE(why.empty());
        skipped.push_back(path);
    };
    ok::TStringList files = {P("missing.txt"), P("huge.bin"), P("good.txt"), P("back\\slash.txt")};
    arc.CompressFiles(P("s.arc"), files, ok::coNone);
    EXPECT_EQ(files, ok::TStringList{"good.txt"});
    EXPECT_EQ(oktest::StoredNames(P("s.arc")), ok::TStringList{"good.txt"});
    EXPECT_EQ(skipped, (std::vector<std::string>{P("missing.txt"), P("huge.bin"), P("back\\slash.txt")}));

    // With ExceptionOnFileError each is an error that names the file.
    arc.ExceptionOnFileError = true;
    struct Case {
        std::string path;
        std::string text;
    } cases[] = {{P("missing.txt"), "missing.txt"}, {P("huge.bin"), "2147483647"}, {P("back\\slash.txt"), "backslash"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The readable file comes first, so the error strikes after an entry has already been
        // written.
        ok::TStringList one = {P("good.txt"), c.path};
        try {
            // The first round removes the archive of the run above. Later rounds remove the file
            // that the failed run before them left at this path, and the assertion counts on it
            // being there.
            ASSERT_TRUE(ok::Fs().Delete(P("s.arc")));
            arc.CompressFiles(P("s.arc"), one, ok::coNone);
            ADD_FAILURE() << "no error";
        } catch (const ok::EFOpenError& e) {
            EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
        }
    }
}

TEST_F(CompressTest, AStoredNameWithDotDotIsNotWritten) {
    ok::Fs().ForceDirectories(P("a/b"));
    File("a/b/x.txt", "x");
    arc.SetTargetPath(P("a/b/"));
    // Both paths lead to the same readable file. Cutting the target path from the first leaves
    // "..\b\x.txt", which is left out because of its "..", while the second gives plain "x.txt".
    ok::TStringList files = {P("a/b/../b/x.txt"), P("a/b/x.txt")};
    arc.CompressFiles(P("d.arc"), files, ok::coNone);
    EXPECT_EQ(files, ok::TStringList{"x.txt"});
}

// --- merging -----------------------------------------------------------------------------------

class MergeTest : public CompressTest {
protected:
    // Each merge test starts from an archive with the entries a.txt and b.txt, made with RLE
    // requested and no key.
    void SetUp() override {
        File("a.txt", "old a");
        File("b.txt", "old b");
        arc.SetTargetPath(dir.path());
        ok::TStringList files = {P("a.txt"), P("b.txt")};
        arc.CompressFiles(P("m.arc"), files, ok::coRLE);
        before = ReadAll(P("m.arc"));
    }
    // The archive's bytes before the merge, against which the tests check that old content
    // survives unchanged.
    std::vector<uint8_t> before;
};

// B.TXT and b.txt are two files on disk, but an old entry counts as replaced when its name matches
// in any letter case. The old b.txt is therefore dropped, and only a.txt is copied over.
TEST_F(MergeTest, NewEntriesFirstReplacedOnesDroppedOldOnesCopied) {
    File("B.TXT", "new B, longer");
    File("c.txt", "new c");
    ok::TStringList files = {P("B.TXT"), P("c.txt")};
    arc.CompressFiles(P("m.arc"), files, ok::coNone);
    EXPECT_EQ(files, (ok::TStringList{"B.TXT", "c.txt"}));
    const auto list = Scan(P("m.arc"));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].first, "B.TXT");
    EXPECT_EQ(list[1].first, "c.txt");
    EXPECT_EQ(list[2].first, "a.txt");
    const auto after = ReadAll(P("m.arc"));
    // Total counts every kept entry.
    EXPECT_EQ(ok::DecodeArchiveHeader(after.data()).Total, 13 + 5 + 5);
    // The header takes the identifier of the latest request, although the copied entry was made
    // under RLE. This works because each entry carries its own method byte.
    EXPECT_EQ(oktest::Text({after.begin() + 5, after.begin() + 8}), "NON");
    // The old entry a.txt is the very same bytes as before.
    const size_t oldLen = 25 + 5 + static_cast<size_t>(ok::DecodeEntryHeader(before.data() + 21).CompressedSize);
    // a.txt is the last entry, so the distance from its position to the end of the file is its
    // full length: 25 for the header, 5 for the name, then the coded data.
    ASSERT_EQ(after.size() - static_cast<size_t>(list[2].second.Position), oldLen);
    // In the old archive a.txt was the first entry, so it starts right after the 21 header bytes.
    EXPECT_TRUE(std::equal(before.begin() + 21, before.begin() + 21 + static_cast<long>(oldLen),
                           after.begin() + list[2].second.Position));
    EXPECT_FALSE(ok::Fs().Exists(P("m.$$$")));
}

// Even the identifier stays: the header still says RLE although this call asks for coNone.
TEST_F(MergeTest, MergingNothingKeepsTheArchiveAsItWas) {
    ok::TStringList none;
    arc.CompressFiles(P("m.arc"), none, ok::coNone);
    EXPECT_EQ(ReadAll(P("m.arc")), before);
}

// The header check comes before anything is replaced, for a file longer than a header (100 bytes)
// and for one too short to hold it (4 bytes).
TEST_F(MergeTest, AnExistingFileThatIsNoArchiveIsNeverReplaced) {
    const std::string doc(100, 'd');
    File("report.doc", doc);
    File("tiny.txt", "tiny");
    ok::TStringList files = {P("a.txt")};
    EXPECT_THROW(arc.CompressFiles(P("report.doc"), files, ok::coNone), ok::EInvalidHeader);
    EXPECT_EQ(oktest::Text(ReadAll(P("report.doc"))), doc);
    files = {P("a.txt")};
    EXPECT_THROW(arc.CompressFiles(P("tiny.txt"), files, ok::coNone), ok::EInvalidHeader);
    EXPECT_EQ(oktest::Text(ReadAll(P("tiny.txt"))), "tiny");
    // An empty file is taken as an empty archive.
    File("empty.arc", "");
    files = {P("a.txt")};
    arc.CompressFiles(P("empty.arc"), files, ok::coNone);
    EXPECT_EQ(oktest::StoredNames(P("empty.arc")), ok::TStringList{"a.txt"});
}

// A merge writes the complete new archive beside the old one and then renames it into place. If
// the rename fails, the old archive is intact and the merged one remains under the ".$$$" name, so
// no entry is lost.
TEST_F(MergeTest, AnArchiveThatCannotBeReplacedIsAnErrorAndStaysWhole) {
    oktest::FaultFileSystem faults;
    faults.failRename = true;
    // Replaces the file system behind ok::Fs() until the end of the test. faults is declared first
    // so that it outlives this scope.
    ok::ScopedFileSystem scope(faults);
    File("c.txt", "new c");
    ok::TStringList files = {P("c.txt")};
    EXPECT_THROW(arc.CompressFiles(P("m.arc"), files, ok::coNone), ok::EInOutError);
    EXPECT_EQ(ReadAll(P("m.arc")), before);
    EXPECT_EQ(oktest::StoredNames(P("m.$$$")), (ok::TStringList{"c.txt", "a.txt", "b.txt"}));
}

TEST_F(MergeTest, ALockedOldArchiveIsNotTouched) {
    const int fd = ::open(P("m.arc").c_str(), O_RDONLY);
    // flock ties the lock to this open descriptor, so it also stands against a second open from
    // the same process. LOCK_NB makes the call fail instead of waiting.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    File("c.txt", "new c");
    ok::TStringList files = {P("c.txt")};
    EXPECT_THROW(arc.CompressFiles(P("m.arc"), files, ok::coNone), ok::EFOpenError);
    ::close(fd);
    EXPECT_EQ(ReadAll(P("m.arc")), before);
}

}  // namespace
