// Crafted archives through the omnikeep command: each case holds one kind of damage or of name,
// and says what list, verify and restore report and with which exit status. In the expected
// texts "@" stands for the folder the archive's files came from and "#" for the folder the
// restore writes into (--to).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "tests/codecs/codec_helpers.h"
#include "tests/restore/crafted_archive.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/restore/restore_fixture.h"

namespace fs = std::filesystem;

namespace {

using oktest::CraftedArchive;
using oktest::RawEntry;
using oktest::StoredEntry;
using Arcs = std::vector<CraftedArchive>;

const std::string kChecksum = "Bad checksum during expansion -- data may be invalid";
const std::string kMissing = "The archive holds no such file: it is damaged";

// Two archives of one file each, the usual shape of a backup.
Arcs TwoFiles(const std::string& s) {
    return {{s + "a.txt", {"a.txt"}, oktest::ArchiveBytes("NON", {StoredEntry("a.txt", "alpha")})},
            {s + "b.txt", {"b.txt"}, oktest::ArchiveBytes("NON", {StoredEntry("b.txt", "beta")})}};
}

Arcs Sound(const std::string& s) { return TwoFiles(s); }

// One flipped byte in b's stored name: the archive no longer yields b.txt.
Arcs FlippedNameByte(const std::string& s) {
    Arcs a = TwoFiles(s);
    a[1].archive = oktest::ArchiveBytes("NON", {StoredEntry("b.txu", "beta")});
    return a;
}

// b's archive block ends inside its entry header.
Arcs BlockCutShort(const std::string& s) {
    Arcs a = TwoFiles(s);
    a[1].archive.resize(30);
    return a;
}

// b's archive does not begin with the archive signature.
Arcs DamagedArchiveHeader(const std::string& s) {
    Arcs a = TwoFiles(s);
    a[1].archive[3] = 'X';
    return a;
}

// One archive of three files whose middle entry fails its checksum.
Arcs DamagedMiddleEntry(const std::string& s) {
    RawEntry bad = StoredEntry("b.txt", "beta");
    bad.checksum = oktest::ByteSum(bad.data) + 1;
    return {{s + "*", {"a.txt", "b.txt", "c.txt"},
             oktest::ArchiveBytes("NON", {StoredEntry("a.txt", "alpha"), bad, StoredEntry("c.txt", "gamma")})}};
}

// Two names that differ in letter case alone are two files.
Arcs CaseTwins(const std::string& s) {
    return {{s + "*", {"xt_MARK.h", "xt_mark.h"},
             oktest::ArchiveBytes("NON", {StoredEntry("xt_MARK.h", "upper"), StoredEntry("xt_mark.h", "lower")})}};
}

// An archive made on Windows may store a name in another letter case than its scan list.
Arcs WindowsLetterCase(const std::string& s) {
    return {{s + "letter.doc", {"letter.doc"}, oktest::ArchiveBytes("NON", {StoredEntry("LETTER.DOC", "dear")})}};
}

// A few bytes of LZH data that declare a file of 2^31 - 1 bytes.
RawEntry HugeEntry(const std::string& name, uint8_t method, int32_t size) {
    RawEntry e{name, oktest::RandomBytes(190, 17)};
    e.method = method;
    e.expanded = size;
    return e;
}
Arcs LzhDeclaringTwoGiB(const std::string& s) {
    return {{s + "big.bin", {"big.bin"}, oktest::ArchiveBytes("LZH", {HugeEntry("big.bin", ok::coLZH, 2147483647)})}};
}
// Sound LZH5 data of a short text whose entry declares 50 MB: past the text the decoder needs
// bits that are not there.
Arcs Lh5Declaring50MB(const std::string& s) {
    std::vector<uint8_t> text(3000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("a short text, said twice. "[i % 26]);
    const auto coded = oktest::Compress(ok::coLZH5, text);
    RawEntry e{"big.bin", coded.bytes};
    e.method = ok::coLZH5;
    e.expanded = 50000000;
    e.checksum = coded.checksum;
    Arcs a = TwoFiles(s);
    a.insert(a.begin(), {s + "big.bin", {"big.bin"}, oktest::ArchiveBytes("LH5", {e})});
    return a;
}

// Names stored by their full path, as an archive made from a mask of absolute paths holds them.
Arcs FullPathNames(const std::string& s) {
    return {{s + "*.*", {"\\abs\\x.txt", "y.txt"},
             oktest::ArchiveBytes("NON", {StoredEntry("\\abs\\x.txt", "ex"), StoredEntry("y.txt", "why")})}};
}
Arcs NoBaseFolder(const std::string&) {
    return {{"*.*", {"\\home\\ann\\a.txt"}, oktest::ArchiveBytes("NON", {StoredEntry("\\home\\ann\\a.txt", "ann")})}};
}

// A NUL byte in the template's folder.
Arcs NulInTemplate(const std::string& s) {
    return {{s + std::string("sub\0dir\\a.txt", 13), {"a.txt"}, oktest::ArchiveBytes("NON", {StoredEntry("a.txt", "alpha")})}};
}

struct CraftedCase {
    const char* label;
    Arcs (*build)(const std::string& storedFolder);
    int listExit;
    std::string listErr;
    int verifyExit;
    std::string verifyOut;
    int restoreExit;  // -1: not restored (the case is about reading)
    std::string restoreOut;
    std::string restoreErr;
    std::map<std::string, std::string> restored;  // below "#"
};

class CraftedArchives : public ::testing::TestWithParam<CraftedCase> {
protected:
    CraftedArchives() {
        orig = tmp / "orig/";
        out = tmp / "out/";
        home = tmp / "home/";
        segs = tmp / "segs";
        for (const auto& d : {orig, home, segs}) fs::create_directories(d);
    }
    std::string Expand(std::string text) const {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + orig.size()))
            text.replace(at, 1, orig);
        for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + out.size()))
            text.replace(at, 1, out);
        return text;
    }
    oktest::CommandResult Run(const std::vector<std::string>& args) { return oktest::RunOmnikeep(args, home, tmp.path()); }

    oktest::TempDir tmp;
    std::string orig, out, home, segs;
};

TEST_P(CraftedArchives, ReportEveryFileTheyDoNotYieldAndEndAsTheySay) {
    const CraftedCase& c = GetParam();
    oktest::WriteCraftedSegment(segs, "crafted", oktest::CraftedStream(c.build(ok::ToStoredName(orig)), "crafted"));
    const std::string archive = segs + "/crafted.001";

    const auto list = Run({"list", archive});
    EXPECT_EQ(list.status, c.listExit) << list.err;
    EXPECT_EQ(list.err, Expand(c.listErr));

    const auto verify = Run({"verify", archive});
    EXPECT_EQ(verify.status, c.verifyExit) << verify.err;
    EXPECT_EQ(verify.out, Expand(c.verifyOut));

    if (c.restoreExit < 0) return;
    const auto restore = Run({"restore", archive, "--to", out});
    EXPECT_EQ(restore.status, c.restoreExit) << restore.err;
    EXPECT_EQ(restore.out, Expand(c.restoreOut));
    EXPECT_EQ(restore.err, Expand(c.restoreErr));
    std::map<std::string, std::string> written;
    for (const auto& [name, snap] : oktest::TreeSnapshot(out)) written[name] = std::string(snap.bytes.begin(), snap.bytes.end());
    EXPECT_EQ(written, c.restored);
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
    EXPECT_TRUE(fs::is_empty(orig)) << "nothing is written outside the chosen folder";
}

const std::string kOk2 = "2 files sound, 0 not sound\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, CraftedArchives,
    ::testing::Values(
        CraftedCase{"Sound", Sound, 0, "", 0, kOk2, 0, "2 files restored\n", "", {{"a.txt", "alpha"}, {"b.txt", "beta"}}},
        CraftedCase{"FlippedNameByte", FlippedNameByte,
                    1, "omnikeep: @b.txt: " + kMissing + "\n",
                    1, "DAMAGED @b.txt: " + kMissing + "\n1 file sound, 1 not sound\n",
                    1, "1 file restored, 1 could not be restored\n", "omnikeep: Left out @b.txt: " + kMissing + "\n",
                    {{"a.txt", "alpha"}}},
        CraftedCase{"BlockCutShort", BlockCutShort,
                    1, "omnikeep: @b.txt: " + kMissing + "\n",
                    1, "DAMAGED @b.txt: " + kMissing + "\n1 file sound, 1 not sound\n",
                    1, "1 file restored, 1 could not be restored\n", "omnikeep: Left out @b.txt: " + kMissing + "\n",
                    {{"a.txt", "alpha"}}},
        CraftedCase{"DamagedArchiveHeader", DamagedArchiveHeader,
                    1, "omnikeep: @b.txt: Can't recognize compressed file header\n",
                    1, "DAMAGED @b.txt: Can't recognize compressed file header\n1 file sound, 1 not sound\n",
                    1, "1 file restored, 1 could not be restored\n",
                    "omnikeep: Left out @b.txt: Can't recognize compressed file header\n", {{"a.txt", "alpha"}}},
        CraftedCase{"DamagedMiddleEntry", DamagedMiddleEntry,
                    0, "",
                    1, "DAMAGED @b.txt: " + kChecksum + "\n2 files sound, 1 not sound\n",
                    1, "2 files restored, 1 could not be restored\n", "omnikeep: Left out @b.txt: " + kChecksum + "\n",
                    {{"a.txt", "alpha"}, {"c.txt", "gamma"}}},
        CraftedCase{"CaseTwins", CaseTwins, 0, "", 0, kOk2, 0, "2 files restored\n", "",
                    {{"xt_MARK.h", "upper"}, {"xt_mark.h", "lower"}}},
        CraftedCase{"WindowsLetterCase", WindowsLetterCase, 0, "", 0, "1 file sound, 0 not sound\n", 0,
                    "1 file restored\n", "", {{"letter.doc", "dear"}}},
        CraftedCase{"LzhDeclaringTwoGiB", LzhDeclaringTwoGiB, 0, "",
                    1, "DAMAGED @big.bin: " + kChecksum + "\n0 files sound, 1 not sound\n", -1, "", "", {}},
        CraftedCase{"Lh5Declaring50MB", Lh5Declaring50MB, 0, "",
                    1, "DAMAGED @big.bin: " + kChecksum + "\n2 files sound, 1 not sound\n",
                    1, "2 files restored, 1 could not be restored\n", "omnikeep: Left out @big.bin: " + kChecksum + "\n",
                    {{"a.txt", "alpha"}, {"b.txt", "beta"}}},
        CraftedCase{"FullPathNames", FullPathNames, 0, "", 0, kOk2, 0, "2 files restored\n", "",
                    {{"abs/x.txt", "ex"}, {"y.txt", "why"}}},
        CraftedCase{"NoBaseFolder", NoBaseFolder, 0, "", 0, "1 file sound, 0 not sound\n", 0, "1 file restored\n", "",
                    {{"a.txt", "ann"}}},
        CraftedCase{"NulInTemplate", NulInTemplate,
                    1, "omnikeep: @sub\\0dir/a.txt: Refusing unsafe name in archive: @sub\\0dir/a.txt\n",
                    1, "DAMAGED @sub\\0dir/a.txt: Refusing unsafe name in archive: @sub\\0dir/a.txt\n"
                       "0 files sound, 1 not sound\n",
                    1, "", "omnikeep: Error: Refusing unsafe name in archive: @sub\\0dir/a.txt\n", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// An entry of several files gives each its line: the paths given restore those files alone, a
// folder given all the files below it.
TEST_F(CraftedArchives, PathsTakeTheirFilesOutOfAnEntryOfSeveral) {
    const std::string s = ok::ToStoredName(orig);
    const Arcs arcs{{s + "*.*", {"a.txt", "sub\\b.txt", "sub\\c.txt", "d.txt"},
                     oktest::ArchiveBytes("NON", {StoredEntry("a.txt", "alpha"), StoredEntry("sub\\b.txt", "beta"),
                                                  StoredEntry("sub\\c.txt", "gamma"), StoredEntry("d.txt", "delta")})}};
    oktest::WriteCraftedSegment(segs, "crafted", oktest::CraftedStream(arcs, "crafted"));
    const std::string archive = segs + "/crafted.001";
    struct Case {
        std::vector<std::string> paths;
        std::map<std::string, std::string> restored;
    };
    for (const Case& c : {Case{{"d.txt"}, {{"d.txt", "delta"}}},
                          Case{{"sub/c.txt", "a.txt"}, {{"a.txt", "alpha"}, {"sub/c.txt", "gamma"}}},
                          Case{{"sub/"}, {{"b.txt", "beta"}, {"c.txt", "gamma"}}}}) {
        SCOPED_TRACE(c.paths[0]);
        fs::remove_all(out);
        std::vector<std::string> args{"restore", archive, "--to", out};
        for (const auto& p : c.paths) args.push_back(orig + p);
        const auto r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(c.restored.size()) + (c.restored.size() == 1 ? " file" : " files") + " restored\n");
        std::map<std::string, std::string> written;
        for (const auto& [name, snap] : oktest::TreeSnapshot(out))
            written[name] = std::string(snap.bytes.begin(), snap.bytes.end());
        EXPECT_EQ(written, c.restored);
    }
}

// An archive whose own names lead through a link: template "@*" with the entry a\passwd, and
// "@a" a link to a canary folder. Whatever is chosen (every file, the one file, its folder), with
// Overwrite or without, the file is named as not restored and nothing is written in the canary.
TEST_F(CraftedArchives, NoFileIsWrittenThroughALinkInTheArchivesOwnNames) {
    const std::string s = ok::ToStoredName(orig);
    const Arcs arcs{{s + "*", {"a\\passwd", "b.txt"},
                     oktest::ArchiveBytes("NON", {StoredEntry("a\\passwd", "root::0:0"), StoredEntry("b.txt", "beta")})}};
    oktest::WriteCraftedSegment(segs, "crafted", oktest::CraftedStream(arcs, "crafted"));
    const std::string archive = segs + "/crafted.001";
    const std::string canary = tmp / "canary/";
    const std::string kNotRestored = "1 could not be restored\n";
    const std::string kKept = "1 file was there already and was left as it is (--overwrite replaces it)\n";
    struct Case {
        std::vector<std::string> args;
        bool canaryHolds;  // the canary holds a passwd of its own
        int status;
        std::string out;
    };
    // Without Overwrite, the file the link leads to is taken for the one there and kept.
    for (const Case& c : {Case{{}, false, 1, "1 file restored, " + kNotRestored},
                          Case{{}, true, 0, "1 file restored\n" + kKept},
                          Case{{"--overwrite"}, true, 1, "1 file restored, " + kNotRestored},
                          Case{{orig + "a/passwd"}, false, 1, "0 files restored, " + kNotRestored},
                          Case{{"--overwrite", orig + "a/passwd"}, true, 1, "0 files restored, " + kNotRestored},
                          Case{{orig + "a/"}, false, 1, "0 files restored, " + kNotRestored},
                          Case{{"--overwrite", orig + "a/"}, true, 1, "0 files restored, " + kNotRestored}}) {
        SCOPED_TRACE((c.args.empty() ? std::string("all") : c.args.back()) + (c.canaryHolds ? " over theirs" : ""));
        fs::remove_all(orig);
        fs::remove_all(canary);
        fs::create_directories(orig);
        fs::create_directories(canary);
        if (c.canaryHolds) oktest::WriteAll(canary + "passwd", "theirs");
        fs::create_directory_symlink(canary, orig + "a");
        std::vector<std::string> args{"restore", archive};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.status == 0 ? std::string()
                                       : "omnikeep: Left out " + orig + "a/passwd: " + orig + "a is a symbolic link\n");
        std::map<std::string, std::string> inCanary;
        for (const auto& [name, snap] : oktest::TreeSnapshot(canary))
            inCanary[name] = std::string(snap.bytes.begin(), snap.bytes.end());
        using Files = std::map<std::string, std::string>;
        const Files expected = c.canaryHolds ? Files{{"passwd", "theirs"}} : Files{};
        EXPECT_EQ(inCanary, expected);
        EXPECT_TRUE(fs::is_symlink(orig + "a"));
        EXPECT_TRUE(oktest::TemporaryLeftovers(canary).empty());
    }
}

}  // namespace
