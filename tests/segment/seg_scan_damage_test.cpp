// Damage at the beginning of the logical stream costs only the lists it touches: a segment header
// without its signature or with a wrong count, a scan block whose list is damaged, one whose header
// is damaged or zeroed with its neighbours. Every archive after the damage is listed and restored
// (to its own folder, with its own bytes), and each one whose list is lost is in the list, at its
// own number, with the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
using ok::TSegArc;
using ok::TSegArchiver;
using ok::TSegArcList;
namespace fs = std::filesystem;

constexpr int kArchives = 8;

struct Case {
    const char* name;
    // Damages the logical stream (p: the sound one, parsed).
    std::function<void(std::vector<uint8_t>& s, const ParsedStream& p)> damage;
    std::vector<int> lost;  // archives whose lists are lost (their files are not restored)
    const char* why;        // what their ListDamage says (a part of it)
    std::vector<int> blocksLost = {};  // archives whose lists are read but whose blocks are lost
};

void Flip(std::vector<uint8_t>& s, size_t at) { s.at(at) ^= 0x55; }

const Case kCases[] = {
    {"SegmentHeaderSignature", [](auto& s, auto&) { Flip(s, 1); }, {}, ""},
    {"SegmentHeaderCountTooSmall", [](auto& s, auto&) { s[6] = 5; }, {}, ""},
    {"SegmentHeaderCountTooLarge", [](auto& s, auto&) { s[6] = 12; }, {}, ""},
    {"ListDataOfOneArchive", [](auto& s, auto& p) { Flip(s, p.scans[3].offset + 17 + p.scans[3].tmpl.size() + 40); },
     {3}, "the archive's list of files is damaged"},
    {"ScanSignatureOfOneArchive", [](auto& s, auto& p) { Flip(s, p.scans[2].offset + 1); }, {2},
     "the scan block of its archive is damaged"},
    {"ScanListSizeOfOneArchive", [](auto& s, auto& p) { s[p.scans[5].offset + 15] = 0x40; }, {5},
     "the scan block of its archive is damaged"},
    {"FirstScanSignature", [](auto& s, auto& p) { Flip(s, p.scans[0].offset); }, {0},
     "the scan block of its archive is damaged"},
    // A list size too small: the list is damaged, and the next header read is inside it; the
    // next scan block is found there, and the count says none was lost.
    {"ListSizeTooSmall", [](auto& s, auto& p) { s[p.scans[3].offset + 13] = static_cast<uint8_t>(s[p.scans[3].offset + 13] - 40); },
     {3}, "the archive's list of files is damaged"},
    {"TwoScanHeaders", [](auto& s, auto& p) {
         Flip(s, p.scans[1].offset + 2);
         Flip(s, p.scans[6].offset + 2);
     },
     {1, 6}, "the scan block of its archive is damaged"},
    {"ThreeScanBlocksZeroed", [](auto& s, auto& p) {
         std::fill(s.begin() + static_cast<long>(p.scans[2].offset + 3), s.begin() + static_cast<long>(p.scans[5].offset - 2), 0);
     },
     {2, 3, 4}, "the scan block of its archive is damaged"},
    // The last scan blocks and the first archive blocks in one zeroed range: the scan blocks end
    // at the first archive block found.
    {"LastScanBlocksAndFirstArchiveBlocksZeroed", [](auto& s, auto& p) {
         std::fill(s.begin() + static_cast<long>(p.scans[6].offset + 3), s.begin() + static_cast<long>(p.blocks[2].offset - 2), 0);
     },
     {6, 7}, "the scan block of its archive is damaged", {0, 1}},
    // Without the header's count the number of archives a damaged scan block held cannot be told:
    // the archives after it are not restored, rather than one restored as another.
    {"SegmentHeaderAndAScanHeader", [](auto& s, auto& p) {
         Flip(s, 0);
         Flip(s, p.scans[4].offset);
     },
     {4, 5, 6, 7}, ""},
};

class SegScanDamage : public SegFixture, public ::testing::WithParamInterface<Case> {
protected:
    // Eight archives of one file each (300 random bytes, stored) in one segment.
    void SetUp() override {
        SegFixture::SetUp();
        WriteOneFileArchives(kArchives, 300, 7, 1 << 20, data);
        ASSERT_EQ(Segments().size(), 1u);
    }
    std::vector<std::vector<uint8_t>> data;
};

TEST_P(SegScanDamage, CostsOnlyTheListsItTouches) {
    const Case& c = GetParam();
    const std::string seg = Segments()[0];
    std::vector<uint8_t> bytes = ReadAll(seg);
    std::vector<uint8_t> logical(bytes.begin() + 8, bytes.end());
    const ParsedStream sound = Parse(logical);
    ASSERT_EQ(sound.scans.size(), static_cast<size_t>(kArchives));
    c.damage(logical, sound);
    std::copy(logical.begin(), logical.end(), bytes.begin() + 8);
    WriteAll(seg, bytes);
    auto isLost = [&](int i) { return std::find(c.lost.begin(), c.lost.end(), i) != c.lost.end(); };
    auto notRestored = [&](int i) {
        return isLost(i) || std::find(c.blocksLost.begin(), c.blocksLost.end(), i) != c.blocksLost.end();
    };

    // The lists: every archive at its own number, the lost ones with their reason.
    TSegArchiver l;
    Configure(l);
    TSegArcList listed;
    ok::TSegHeader header;
    ASSERT_EQ(ErrorOf([&] { l.SegReadArcList(listed, header); }), "");
    ASSERT_EQ(listed.size(), static_cast<size_t>(kArchives));
    EXPECT_EQ(header.ArcCount, kArchives);
    for (int i = 0; i < kArchives; ++i) {
        SCOPED_TRACE(i);
        const TSegArc& arc = listed[static_cast<size_t>(i)];
        EXPECT_EQ(arc.ArcNumber, i);
        if (isLost(i)) {
            EXPECT_TRUE(arc.FileList.empty());
            EXPECT_NE(arc.ListDamage.find(c.why), std::string::npos) << arc.ListDamage;
            continue;
        }
        EXPECT_EQ(arc.ListDamage, "");
        EXPECT_EQ(arc.Template, src + "/d" + std::to_string(i) + "/*.*");
        EXPECT_EQ(arc.FileList, ok::TStringList{"f.bin"});
    }

    // The restore: each file in its own folder with its own bytes; nothing where a list is lost.
    TSegArchiver r;
    Configure(r);
    r.OnSegBeforeExpand = [&](TSegArcList& arcs) {
        for (auto& arc : arcs)
            if (!arc.BaseDir.empty())
                arc.BaseDir = out + "/" + ok::ExtractFileName(ok::ExcludeTrailingPathDelimiter(arc.BaseDir)) + "/";
    };
    std::vector<std::string> errors;
    r.OnEntryError = [&](const std::string& target, const ok::Exception& e) { errors.push_back(target + "|" + e.Message()); };
    TSegArcList expanded;
    EXPECT_EQ(ErrorOf([&] { r.SegExpandArcList(expanded); }), "");
    // A lost block is told once, as the archive's error.
    EXPECT_EQ(errors.size(), c.blocksLost.size());
    for (const auto& e : errors) EXPECT_EQ(e.rfind("|(TSegArchiver) Invalid Archive", 0), 0u) << e;
    for (int i = 0; i < kArchives; ++i) {
        SCOPED_TRACE(i);
        const std::string f = out + "/d" + std::to_string(i) + "/f.bin";
        if (notRestored(i)) {
            EXPECT_FALSE(fs::exists(f));
            continue;
        }
        ASSERT_TRUE(fs::exists(f));
        EXPECT_EQ(ReadAll(f), data[static_cast<size_t>(i)]);
    }
    size_t written = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) written += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, static_cast<size_t>(kArchives) - c.lost.size() - c.blocksLost.size());
    ExpectNoTemporaries();
}

INSTANTIATE_TEST_SUITE_P(Table, SegScanDamage, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SegFixture, AStreamWithoutAnyScanBlockIsStillAnError) {
    TSegArcList list(1);
    list[0].Template = src + "/*.*";
    list[0].BaseDir = src + "/";
    Write(src + "/a", {1, 2, 3});
    list[0].FileList = {src + "/a"};
    TSegArchiver a;
    Configure(a);
    a.SegCompressArcList(list, ok::coNone);
    const std::string seg = Segments()[0];
    std::vector<uint8_t> bytes = ReadAll(seg);
    std::fill(bytes.begin() + 8, bytes.begin() + 8 + 21 + 17, 0);  // the header and the scan header
    WriteAll(seg, bytes);
    TSegArchiver r;
    Configure(r);
    TSegArcList read;
    ok::TSegHeader header;
    EXPECT_EQ(ErrorOf([&] { r.SegReadArcList(read, header); }), "(TSegArchiver) Invalid Segment Header ID");
}

}  // namespace
