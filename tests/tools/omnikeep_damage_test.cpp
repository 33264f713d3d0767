// Damage costs only what it touches: crafted archives whose archive blocks are damaged (a header,
// a size, a cut, a zeroed range) or whose entries decode to another length than they declare,
// through omnikeep list, verify and restore. Each case says the exit status, the report and the
// files on disk; the folder the files came from and a canary folder beside it stay untouched. In
// the expected texts "@" stands for the folder the archive's files came from, "#" for the folder
// the restore writes into.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "tests/restore/crafted_archive.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/restore/restore_fixture.h"

namespace fs = std::filesystem;

namespace {

using oktest::CraftedArchive;
using oktest::RawEntry;
using oktest::StoredEntry;
using Bytes = std::vector<uint8_t>;

const std::string kChecksum = "Bad checksum during expansion -- data may be invalid";
const std::string kMissing = "The archive holds no such file: it is damaged";
const std::string kNoBlock = "(TSegArchiver) Invalid Archive ID Header";

// Three archives of one file each: a.txt, b.txt, c.txt.
std::vector<CraftedArchive> ThreeFiles(const std::string& s) {
    return {{s + "a.txt", {"a.txt"}, oktest::ArchiveBytes("NON", {StoredEntry("a.txt", "alpha")})},
            {s + "b.txt", {"b.txt"}, oktest::ArchiveBytes("NON", {StoredEntry("b.txt", "beta")})},
            {s + "c.txt", {"c.txt"}, oktest::ArchiveBytes("NON", {StoredEntry("c.txt", "gamma")})}};
}
Bytes Stream(const std::vector<CraftedArchive>& arcs) { return oktest::CraftedStream(arcs, "crafted"); }

// Where the header of archive block k begins in the stream.
size_t BlockAt(const Bytes& s, int k) {
    const std::string text(s.begin(), s.end());
    size_t at = text.find("SArc");
    for (int i = 0; i < k; ++i) at = text.find("SArc", at + 1);
    return at;
}
void PutI32(Bytes& s, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

Bytes SecondHeaderSignature(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    b[BlockAt(b, 1) + 2] = 'X';
    return b;
}
Bytes SecondHeaderZeroed(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    const size_t at = BlockAt(b, 1);
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 30), 0);
    return b;
}
// The first block says it is 10 bytes shorter than it is: its entry is cut, and the next
// header is not where the sizes put it.
Bytes FirstSizeTooSmall(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    const size_t at = BlockAt(b, 0);
    PutI32(b, at + 12, 21 + 25 + 5 + 5 - 3);
    return b;
}
// The middle block claims more than the whole stream holds.
Bytes SecondSizeHuge(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    PutI32(b, BlockAt(b, 1) + 12, 1 << 30);
    return b;
}
// The last block claims more than is left (a set cut after it would look the same).
Bytes LastSizeTooLarge(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    PutI32(b, BlockAt(b, 2) + 12, 5000);
    return b;
}
// Cut inside the second block's entry, in its name: the entry is not there.
Bytes CutInSecondBlock(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    b.resize(BlockAt(b, 1) + 16 + 21 + 25 + 2);
    return b;
}
// Garbage between the first and the second block: the sizes lead into it.
Bytes GarbageBetweenBlocks(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    const size_t at = BlockAt(b, 1);
    const Bytes junk(37, 0xA5);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
    return b;
}
// Entries that decode to another length than they declare.
Bytes RleTenForFive(const std::string& s) {
    RawEntry e{"rle.txt", {'a', 0x94, 10}};
    e.method = ok::coRLE;
    e.expanded = 5;
    e.checksum = 'a' * 10;
    auto arcs = ThreeFiles(s);
    arcs.insert(arcs.begin() + 1, {s + "rle.txt", {"rle.txt"}, oktest::ArchiveBytes("RLE", {e})});
    return Stream(arcs);
}
Bytes RleBombDeclaringThousand(const std::string& s) {
    Bytes coded{'x'};
    while (coded.size() < (8u << 20)) {
        coded.push_back(0x94);
        coded.push_back(255);
    }
    RawEntry e{"bomb.bin", coded};
    e.method = ok::coRLE;
    e.expanded = 1000;
    e.checksum = 'x' * 1000;
    auto arcs = ThreeFiles(s);
    arcs.insert(arcs.begin() + 1, {s + "bomb.bin", {"bomb.bin"}, oktest::ArchiveBytes("RLE", {e})});
    return Stream(arcs);
}
Bytes StoredLongerThanDeclared(const std::string& s) {
    RawEntry e = StoredEntry("long.txt", "ten bytes!");
    e.expanded = 4;
    auto arcs = ThreeFiles(s);
    arcs[0].records.push_back("long.txt");
    arcs[0].archive = oktest::ArchiveBytes("NON", {StoredEntry("a.txt", "alpha"), e});
    return Stream(arcs);
}

// A name longer than the system takes (4096 bytes): that file only is not restored.
std::string LongName(const char* sep) {
    std::string n;
    for (int i = 0; i < 400; ++i) n += std::string("d123456789") + sep;
    return n + "x.txt";
}
Bytes NameOverTheLimit(const std::string& s) {
    return Stream({{s + "*", {"a.txt", LongName("\\"), "c.txt"},
                    oktest::ArchiveBytes("NON", {StoredEntry("a.txt", "alpha"), StoredEntry(LongName("\\"), "long"),
                                                 StoredEntry("c.txt", "gamma")})}});
}

// A scan list naming a file twice: one file, restored and checked alike.
Bytes ListedTwice(const std::string& s) {
    auto arcs = ThreeFiles(s);
    arcs[1].records = {"b.txt", "b.txt"};
    return Stream(arcs);
}
// Two entries of one name: the first is written, the second is not written over it.
Bytes TwoEntriesOneName(const std::string& s) {
    auto arcs = ThreeFiles(s);
    arcs[1].archive = oktest::ArchiveBytes("NON", {StoredEntry("b.txt", "beta"), StoredEntry("b.txt", "other")});
    return Stream(arcs);
}
// An entry a\b, then an entry a: a folder a is there when the file a comes.
Bytes FileWhereAFolderIs(const std::string& s) {
    return Stream({{s + "*", {"a\\b", "a"},
                    oktest::ArchiveBytes("NON", {StoredEntry("a\\b", "inner"), StoredEntry("a", "file a")})}});
}
// Damage before the archive blocks: the segment header's signature, the second scan list's
// checksum, the second scan header's signature.
Bytes SegmentHeaderSignature(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    b[1] = 'X';
    return b;
}
size_t ScanAt(const Bytes& s, int k) {
    const std::string text(s.begin(), s.end());
    size_t at = text.find("Scan");
    for (int i = 0; i < k; ++i) at = text.find("Scan", at + 1);
    return at;
}
Bytes SecondListDamaged(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    const size_t at = ScanAt(b, 1);
    const size_t templateLength = b[at + 6] | (b[at + 7] << 8);
    PutI32(b, at + 17 + templateLength + 21 + 17, 12345);  // the list entry's checksum
    return b;
}
Bytes SecondScanSignature(const std::string& s) {
    Bytes b = Stream(ThreeFiles(s));
    b[ScanAt(b, 1) + 1] = 'X';
    return b;
}
const std::string kListDamaged = "the archive's list of files is damaged (" + kChecksum + ")";
const std::string kScanLost = "the scan block of its archive is damaged";

const std::string kTwice = "The archive holds this file twice: the later copy was not written over the first";

struct DamageCase {
    const char* label;
    Bytes (*build)(const std::string& storedFolder);
    int listExit;
    std::string listErr;
    int verifyExit;
    std::string verifyOut;
    int restoreExit;
    std::string restoreOut;
    std::string restoreErr;
    std::map<std::string, std::string> restored;
};

class DamagedArchives : public ::testing::TestWithParam<DamageCase> {
protected:
    DamagedArchives() {
        for (const auto& d : {orig, home, segs, canary}) fs::create_directories(d);
        oktest::WriteAll(canary + "keep.txt", std::string("the canary"));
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
    std::string orig = tmp / "orig/", out = tmp / "out/", home = tmp / "home/", segs = tmp / "segs",
                canary = tmp / "canary/";
};

TEST_P(DamagedArchives, CostOnlyTheFilesTheDamageTouches) {
    const DamageCase& c = GetParam();
    oktest::WriteCraftedSegment(segs, "crafted", c.build(ok::ToStoredName(orig)));
    const std::string archive = segs + "/crafted.001";
    const auto canaryBefore = oktest::TreeSnapshot(canary);

    const auto list = Run({"list", archive});
    EXPECT_EQ(list.status, c.listExit) << list.err;
    EXPECT_EQ(list.err, Expand(c.listErr));
    for (const auto& [name, text] : c.restored) EXPECT_NE(list.out.find(name), std::string::npos) << name << " listed";

    const auto verify = Run({"verify", archive});
    EXPECT_EQ(verify.status, c.verifyExit) << verify.err;
    EXPECT_EQ(verify.out, Expand(c.verifyOut));

    const auto restore = Run({"restore", archive, "--to", out});
    EXPECT_EQ(restore.status, c.restoreExit) << restore.err;
    EXPECT_EQ(restore.out, c.restoreOut);
    EXPECT_EQ(restore.err, Expand(c.restoreErr));
    std::map<std::string, std::string> written;
    for (const auto& [name, snap] : oktest::TreeSnapshot(out)) written[name] = std::string(snap.bytes.begin(), snap.bytes.end());
    EXPECT_EQ(written, c.restored);
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
    EXPECT_TRUE(fs::is_empty(orig)) << "nothing is written outside the chosen folder";
    EXPECT_EQ(oktest::TreeSnapshot(canary), canaryBefore);
}

std::string Damaged(const std::string& name, const std::string& why) { return "DAMAGED @" + name + ": " + why + "\n"; }
std::string LeftOut(const std::string& name, const std::string& why) { return "omnikeep: Left out @" + name + ": " + why + "\n"; }
std::string Listed(const std::string& name, const std::string& why) { return "omnikeep: @" + name + ": " + why + "\n"; }
const std::map<std::string, std::string> kAC{{"a.txt", "alpha"}, {"c.txt", "gamma"}};
const std::map<std::string, std::string> kABC{{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedArchives,
    ::testing::Values(
        DamageCase{"SecondHeaderSignature", SecondHeaderSignature, 1, Listed("b.txt", kNoBlock), 1,
                   Damaged("b.txt", kNoBlock) + "2 files sound, 1 not sound\n", 1,
                   "2 files restored, 1 could not be restored\n", LeftOut("b.txt", kNoBlock), kAC},
        DamageCase{"SecondHeaderZeroed", SecondHeaderZeroed, 1, Listed("b.txt", kNoBlock), 1,
                   Damaged("b.txt", kNoBlock) + "2 files sound, 1 not sound\n", 1,
                   "2 files restored, 1 could not be restored\n", LeftOut("b.txt", kNoBlock), kAC},
        DamageCase{"FirstSizeTooSmall", FirstSizeTooSmall, 0, "", 1,
                   Damaged("a.txt", kChecksum) + "2 files sound, 1 not sound\n", 1,
                   "2 files restored, 1 could not be restored\n", LeftOut("a.txt", kChecksum),
                   {{"b.txt", "beta"}, {"c.txt", "gamma"}}},
        DamageCase{"SecondSizeHuge", SecondSizeHuge, 0, "", 0, "3 files sound, 0 not sound\n", 0, "3 files restored\n", "",
                   kABC},
        DamageCase{"LastSizeTooLarge", LastSizeTooLarge, 0, "", 0, "3 files sound, 0 not sound\n", 0,
                   "3 files restored\n", "", kABC},
        DamageCase{"CutInSecondBlock", CutInSecondBlock, 1, Listed("b.txt", kMissing) + Listed("c.txt", kNoBlock), 1,
                   Damaged("b.txt", kMissing) + Damaged("c.txt", kNoBlock) + "1 file sound, 2 not sound\n", 1,
                   "1 file restored, 2 could not be restored\n", LeftOut("b.txt", kMissing) + LeftOut("c.txt", kNoBlock),
                   {{"a.txt", "alpha"}}},
        DamageCase{"GarbageBetweenBlocks", GarbageBetweenBlocks, 0, "", 0, "3 files sound, 0 not sound\n", 0,
                   "3 files restored\n", "", kABC},
        DamageCase{"RleTenForFive", RleTenForFive, 0, "", 1,
                   Damaged("rle.txt", kChecksum) + "3 files sound, 1 not sound\n", 1,
                   "3 files restored, 1 could not be restored\n", LeftOut("rle.txt", kChecksum), kABC},
        DamageCase{"RleBombDeclaringThousand", RleBombDeclaringThousand, 0, "", 1,
                   Damaged("bomb.bin", kChecksum) + "3 files sound, 1 not sound\n", 1,
                   "3 files restored, 1 could not be restored\n", LeftOut("bomb.bin", kChecksum), kABC},
        DamageCase{"NameOverTheLimit", NameOverTheLimit, 0, "", 0, "3 files sound, 0 not sound\n", 1,
                   "2 files restored, 1 could not be restored\n", LeftOut(LongName("/"), "File name too long"), kAC},
        DamageCase{"ListedTwice", ListedTwice, 0, "", 0, "3 files sound, 0 not sound\n", 0, "3 files restored\n", "",
                   kABC},
        DamageCase{"TwoEntriesOneName", TwoEntriesOneName, 0, "", 1,
                   Damaged("b.txt", kTwice) + "3 files sound, 1 not sound\n", 1,
                   "3 files restored, 1 could not be restored\n", LeftOut("b.txt", kTwice), kABC},
        DamageCase{"FileWhereAFolderIs", FileWhereAFolderIs, 0, "", 0, "2 files sound, 0 not sound\n", 1,
                   "1 file restored, 1 could not be restored\n", "omnikeep: Left out #a: a folder of that name is there\n",
                   {{"a/b", "inner"}}},
        DamageCase{"SegmentHeaderSignature", SegmentHeaderSignature, 0, "", 0, "3 files sound, 0 not sound\n", 0,
                   "3 files restored\n", "", kABC},
        DamageCase{"SecondListDamaged", SecondListDamaged, 1, Listed("b.txt", kListDamaged), 1,
                   Damaged("b.txt", kListDamaged) + "2 files sound, 1 not sound\n", 1,
                   "2 files restored, 1 could not be restored\n",
                   LeftOut("b.txt", kListDamaged + ": its files are not restored"), kAC},
        DamageCase{"SecondScanSignature", SecondScanSignature, 1, "omnikeep: b.txt: " + kScanLost + "\n", 1,
                   "DAMAGED b.txt: " + kScanLost + "\n2 files sound, 1 not sound\n", 1,
                   "2 files restored, 1 could not be restored\n",
                   "omnikeep: Left out archive 2 of the set: " + kScanLost + ": its files are not restored\n", kAC},
        DamageCase{"StoredLongerThanDeclared", StoredLongerThanDeclared, 0, "", 1,
                   Damaged("long.txt", kChecksum) + "3 files sound, 1 not sound\n", 1,
                   "3 files restored, 1 could not be restored\n", LeftOut("long.txt", kChecksum), kABC}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
