// The logical stream: segment header, scan blocks and archive blocks as written, read back and
// expanded; OnSegBeforeExpand, OnSegAfterArchive, OnSegShowProgress; aborting; damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/datetime.h"
#include "platform/paths.h"
#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
using ok::TSegArc;
using ok::TSegArchiver;
using ok::TSegArcList;
namespace fs = std::filesystem;

class SegLayout : public SegFixture {
protected:
    TSegArc Arc(const std::string& base, const std::vector<std::string>& files, const std::string& tmpl = "") {
        TSegArc arc;
        arc.BaseDir = base + "/";
        arc.Template = tmpl.empty() ? base + "/*.*" : tmpl;
        arc.BuildMode = ok::bmRecursive;
        for (const auto& f : files) arc.FileList.push_back(base + "/" + f);
        return arc;
    }
    // Three archives, each of one folder of src holding one file.
    TSegArcList ThreeArchives(size_t size = 3000) {
        TSegArcList list;
        for (const char* d : {"a", "b", "c"}) {
            Write(src + "/" + d + "/" + d + ".txt", RandomBytes(size, static_cast<uint32_t>(d[0])));
            list.push_back(Arc(src + "/" + d, {std::string(d) + ".txt"}));
        }
        return list;
    }
    void BuildList(TSegArcList list, ok::TCompressionMethod method = ok::coRLE, int32_t segSize = 1440000) {
        TSegArchiver a;
        Configure(a, segSize);
        a.SegCompressArcList(list, method);
    }
    // Restores with every archive redirected below out/<its folder name>.
    std::string Expand(TSegArchiver& r, TSegArcList& list, const std::function<void(TSegArcList&)>& edit = {}) {
        r.OnSegBeforeExpand = [&](TSegArcList& l) {
            for (auto& arc : l) arc.BaseDir = out + "/" + ok::ExtractFileName(ok::ExcludeTrailingPathDelimiter(arc.BaseDir)) + "/";
            if (edit) edit(l);
        };
        return ErrorOf([&] { r.SegExpandArcList(list); });
    }
    // Overwrites bytes of the (single) segment at a logical-stream offset.
    void Patch(size_t logicalOffset, const std::vector<uint8_t>& bytes) {
        auto seg = ReadAll(segs + "/arc.001");
        ASSERT_LE(8 + logicalOffset + bytes.size(), seg.size());
        std::copy(bytes.begin(), bytes.end(), seg.begin() + static_cast<std::ptrdiff_t>(8 + logicalOffset));
        WriteAll(segs + "/arc.001", seg);
    }
};

std::vector<uint8_t> LE32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
}

TEST_F(SegLayout, SegmentHeaderAndAnArchiveWithoutFiles) {
    Write(src + "/one.txt", Bytes("hello hello hello"));
    TSegArcList list{Arc(src, {"one.txt"}), Arc(src, {}, src + "/nothing*.q")};
    const double before = ok::Now();
    BuildList(list, ok::coLZH, 20000);
    const double after = ok::Now();

    const auto logical = Logical();
    const auto p = Parse(logical);
    EXPECT_EQ(p.version, 501);
    EXPECT_EQ(p.count, 2);
    EXPECT_EQ(p.method, ok::coLZH);
    EXPECT_GE(p.created, before);
    EXPECT_LE(p.created, after);
    EXPECT_EQ(p.segSize, 20000);
    ASSERT_EQ(p.scans.size(), 2u);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.end, logical.size());

    // The empty archive: a 17-byte scan header with record length and list size 0, then the
    // template; its block holds a 21-byte archive without entries.
    EXPECT_EQ(p.scans[1].recordLength, 0);
    EXPECT_TRUE(p.scans[1].list.empty());
    EXPECT_EQ(p.scans[1].tmpl, ok::ToStoredName(src + "/nothing*.q"));
    EXPECT_EQ(p.scans[1].buildMode, ok::bmRecursive);
    EXPECT_EQ(p.blocks[1].index, 1);
    EXPECT_EQ(p.blocks[1].fileCount, 0);
    EXPECT_EQ(p.blocks[1].archive.size(), 21u);
    EXPECT_EQ(p.blocks[0].index, 0);
    EXPECT_EQ(p.blocks[0].fileCount, 1);
    // Scan blocks all come before the archive blocks.
    EXPECT_LT(p.scans[1].offset, p.blocks[0].offset);
    ExpectNoTemporaries();
}

// The files a.txt and sub/long.doc under the base folder give records of 12 bytes: "a.txt" and
// seven spaces, then "sub\long.doc"; reading gives the native names back.
TEST_F(SegLayout, ScanListRecords) {
    Write(src + "/a.txt", Bytes("A"));
    Write(src + "/sub/long.doc", Bytes("LONG"));
    TSegArcList list{Arc(src, {"a.txt", "sub/long.doc"})};
    BuildList(list, ok::coLZH);
    const auto p = Parse(Logical());
    ASSERT_EQ(p.scans.size(), 1u);
    EXPECT_EQ(p.scans[0].recordLength, 12);
    EXPECT_EQ(p.scans[0].tmpl, ok::ToStoredName(src) + "\\*.*");

    // The compressed list is a TArchiver archive of one entry named after the base name.
    const std::string listArc = dir / "list.arc";
    WriteAll(listArc, p.scans[0].list);
    ok::TArchiver plain;
    ok::TEntryList entries;
    plain.ScanCompressedFile(listArc, entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "arc.$S$");
    EXPECT_EQ(entries[0].second.Method == ok::coLZH || entries[0].second.Method == ok::coNone, true);
    plain.SetTargetPath(dir / "listout");
    plain.MakeDirectories = true;
    plain.ExpandFiles(listArc, nullptr);
    EXPECT_EQ(ReadAll(dir / "listout/arc.$S$"), Bytes("a.txt       sub\\long.doc"));

    TSegArchiver r;
    Configure(r);
    TSegArcList back;
    ok::TSegHeader header;
    r.SegReadArcList(back, header);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].FileList, (ok::TStringList{"a.txt", "sub/long.doc"}));
    EXPECT_EQ(back[0].Template, src + "/*.*");
    EXPECT_EQ(back[0].BaseDir, src + "/");
    EXPECT_EQ(back[0].BuildMode, ok::bmRecursive);
    EXPECT_EQ(back[0].ArcNumber, 0);
    ExpectNoTemporaries();

    // And the round trip restores both.
    TSegArcList expanded;
    TSegArchiver x;
    Configure(x);
    EXPECT_EQ(Expand(x, expanded), "");
    const std::string base = out + "/" + ok::ExtractFileName(src);
    EXPECT_EQ(ReadAll(base + "/sub/long.doc"), Bytes("LONG"));
    EXPECT_EQ(expanded[0].FileList, (ok::TStringList{base + "/a.txt", base + "/sub/long.doc"}));
}

TEST_F(SegLayout, ReadingTheListSetsSegSizeAndReadsOnlyTheScanBlocks) {
    BuildList(ThreeArchives(12000), ok::coRLE, 20000);
    ASSERT_GT(Segments().size(), 1u);
    TSegArchiver r;
    Configure(r, 1440000);
    std::vector<int> segments;
    r.OnSegBefore = [&](ok::TSegMode mode, const std::string&, uint16_t n) {
        EXPECT_EQ(mode, ok::smList);
        segments.push_back(n);
    };
    TSegArcList list(2);  // cleared first
    ok::TSegHeader header;
    r.SegReadArcList(list, header);
    EXPECT_EQ(r.SegSize(), 20000);
    EXPECT_EQ(header.SegSize, 20000);
    EXPECT_EQ(header.ArcCount, 3);
    EXPECT_EQ(header.Method, ok::coRLE);
    ASSERT_EQ(list.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list[static_cast<size_t>(i)].ArcNumber, i);
    EXPECT_EQ(segments, std::vector<int>{1});
}

// OnSegBeforeExpand may drop archives or empty the list; the remaining ones must keep their order.
TEST_F(SegLayout, BeforeExpandSelectsArchives) {
    struct Case {
        const char* name;
        std::function<void(TSegArcList&)> edit;
        std::string error;
        std::vector<std::string> restored;
        int blocksExpanded;
    };
    const std::vector<Case> cases = {
        {"all", {}, "", {"a", "b", "c"}, 3},
        {"drop first", [](TSegArcList& l) { l.erase(l.begin()); }, "", {"b", "c"}, 2},
        {"drop middle", [](TSegArcList& l) { l.erase(l.begin() + 1); }, "", {"a", "c"}, 2},
        {"swap", [](TSegArcList& l) { std::swap(l[0], l[1]); }, "(TSegArchiver) Invalid Archive sequence number", {"b"}, 1},
        {"empty", [](TSegArcList& l) { l.clear(); }, "", {}, 0},
    };
    BuildList(ThreeArchives());
    for (const auto& c : cases) {
        fs::remove_all(out);
        int afterArchive = 0;
        TSegArchiver r;
        Configure(r);
        r.OnSegAfterArchive = [&](const ok::TSegArcHeader&, const std::string&) { ++afterArchive; };
        TSegArcList list;
        EXPECT_EQ(Expand(r, list, c.edit), c.error) << c.name;
        for (const char* d : {"a", "b", "c"}) {
            const bool wanted = std::find(c.restored.begin(), c.restored.end(), d) != c.restored.end();
            EXPECT_EQ(fs::exists(out + "/" + d + "/" + d + ".txt"), wanted) << c.name << " " << d;
        }
        EXPECT_EQ(afterArchive, c.blocksExpanded) << c.name;
        ExpectNoTemporaries();
    }

    // With the list emptied no archive block is read at all, even a damaged one.
    const auto p = Parse(Logical());
    Patch(p.blocks[0].offset, Bytes("XXXX"));
    TSegArchiver r;
    Configure(r);
    TSegArcList list;
    EXPECT_EQ(Expand(r, list, [](TSegArcList& l) { l.clear(); }), "");
    TSegArchiver r2;
    Configure(r2);
    EXPECT_EQ(Expand(r2, list), "(TSegArchiver) Invalid Archive ID Header");
}

TEST_F(SegLayout, ChangedBaseDirCreatesMissingFolders) {
    Write(src + "/x/deep/f.bin", RandomBytes(5000, 9));
    TSegArcList list{Arc(src + "/x", {"deep/f.bin"})};
    BuildList(list);
    TSegArchiver r;
    Configure(r);
    const std::string target = out + "/not/yet/there";
    r.OnSegBeforeExpand = [&](TSegArcList& l) { l[0].BaseDir = target; };
    TSegArcList back;
    r.SegExpandArcList(back);
    EXPECT_EQ(ReadAll(target + "/deep/f.bin"), RandomBytes(5000, 9));
    EXPECT_EQ(back[0].FileList, ok::TStringList{target + "/deep/f.bin"});
    EXPECT_TRUE(r.MakeDirectories);
    EXPECT_EQ(r.TargetPath(), target + "/");
}

// The user's TArchiver handlers never see the scan lists, and are back after each operation.
TEST_F(SegLayout, HandlersAreAsideDuringScanBlocks) {
    std::vector<std::string> seen;
    int progress = 0;
    auto install = [&](TSegArchiver& a) {
        a.OnCheckFile = [&](std::string& name, ok::TProcessMode) { seen.push_back(name); };
        a.OnShowProgress = [&](int32_t&) { ++progress; };
    };
    auto list = ThreeArchives();
    TSegArchiver a;
    Configure(a);
    install(a);
    std::vector<int> percents;
    a.OnSegShowProgress = [&](int32_t p) { percents.push_back(p); };
    std::vector<std::string> templates;
    a.OnSegAfterArchive = [&](const ok::TSegArcHeader& h, const std::string& t) {
        templates.push_back(t);
        EXPECT_EQ(h.ArcIndex, templates.size() - 1);
        EXPECT_EQ(h.FileCount, 1);
        EXPECT_GT(h.ArcSize, 21);
    };
    a.SegCompressArcList(list, ok::coLZH);
    EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_GT(progress, 0);
    EXPECT_TRUE(a.OnCheckFile && a.OnShowProgress);
    EXPECT_EQ(templates, (std::vector<std::string>{src + "/a/*.*", src + "/b/*.*", src + "/c/*.*"}));
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    // After a writer each FileList holds the stored names.
    EXPECT_EQ(list[1].FileList, ok::TStringList{"b.txt"});

    seen.clear();
    TSegArchiver r;
    Configure(r);
    install(r);
    TSegArcList back;
    EXPECT_EQ(Expand(r, back), "");
    EXPECT_EQ(seen, (std::vector<std::string>{out + "/a/a.txt", out + "/b/b.txt", out + "/c/c.txt"}));
    EXPECT_TRUE(r.OnCheckFile && r.OnShowProgress);
}

TEST_F(SegLayout, WritersRefuseEmptyArguments) {
    const std::string invalid = "(TSegArchiver) Invalid argument passed to method";
    TSegArchiver a;
    Configure(a);
    TSegArcList none;
    TSegArc empty = Arc(src, {});
    EXPECT_EQ(ErrorOf([&] { a.SegCompressArcList(none, ok::coLZH); }), invalid);
    EXPECT_EQ(ErrorOf([&] { a.SegCompressArc(empty, ok::coLZH); }), invalid);
    EXPECT_EQ(ErrorOf([&] { a.SegCompressFiles({}, ok::coLZH); }), invalid);
    EXPECT_TRUE(Segments().empty());
}

// Abort of a whole build: set from the progress handler, it stops the file being coded, lets no
// further file be archived, keeps the segments written and ends with the abort message.
TEST_F(SegLayout, AbortFromTheProgressHandlerEndsTheBuild) {
    TSegArcList list;
    for (int i = 0; i < 5; ++i) {
        const std::string d = src + "/d" + std::to_string(i);
        Write(d + "/f.bin", RandomBytes(60000, static_cast<uint32_t>(i)));
        list.push_back(Arc(d, {"f.bin"}));
    }
    TSegArchiver a;
    Configure(a);
    int checked = 0;
    a.OnCheckFile = [&](std::string&, ok::TProcessMode) { ++checked; };
    a.OnShowProgress = [&](int32_t& percent) {
        if (checked == 2 && percent > 0) {
            a.Aborted = true;
            percent = -1;
        }
    };
    EXPECT_EQ(ErrorOf([&] { a.SegCompressArcList(list, ok::coRLE); }), kAborted);
    EXPECT_EQ(checked, 2);
    ExpectNoTemporaries();
    const auto logical = Logical();
    ASSERT_FALSE(logical.empty());
    const auto p = Parse(logical);
    EXPECT_EQ(p.scans.size(), 5u);
    EXPECT_EQ(p.blocks.size(), 1u);  // the cut-short second archive was not written

    // The list of what was meant to be in it still reads.
    TSegArchiver r;
    Configure(r);
    TSegArcList back;
    ok::TSegHeader header;
    r.SegReadArcList(back, header);
    EXPECT_EQ(back.size(), 5u);
}

TEST_F(SegLayout, AbortAfterAnArchiveAndDuringARestore) {
    BuildList(ThreeArchives());
    {
        TSegArchiver r;
        Configure(r);
        r.OnSegAfterArchive = [&](const ok::TSegArcHeader& h, const std::string&) {
            if (h.ArcIndex == 0) r.Aborted = true;
        };
        TSegArcList list;
        EXPECT_EQ(Expand(r, list), kAborted);
        EXPECT_TRUE(fs::exists(out + "/a/a.txt"));
        EXPECT_FALSE(fs::exists(out + "/b"));
        ExpectNoTemporaries();
    }
    fs::remove_all(out);
    {
        TSegArchiver r;
        Configure(r);
        int checked = 0;
        r.OnCheckFile = [&](std::string&, ok::TProcessMode) {
            if (++checked == 1) r.Aborted = true;
        };
        TSegArcList list;
        EXPECT_EQ(Expand(r, list), kAborted);
        EXPECT_EQ(checked, 1);
        EXPECT_FALSE(fs::exists(out + "/b"));
        ExpectNoTemporaries();
    }
}

TEST_F(SegLayout, NamesLongerThanTheTransferBufferAreRefused) {
    const std::string longName(8200, 'n');
    {
        TSegArcList list{Arc(src, {longName})};
        TSegArchiver a;
        Configure(a);
        const std::string e = ErrorOf([&] { a.SegCompressArcList(list, ok::coNone); });
        EXPECT_NE(e.find("(TSegArchiver) Name too long"), std::string::npos) << e;
        EXPECT_NE(e.find(longName), std::string::npos);
    }
    {
        Write(src + "/ok.txt", Bytes("x"));
        TSegArcList list{Arc(src, {"ok.txt"}, src + "/" + longName)};
        TSegArchiver a;
        Configure(a);
        EXPECT_NE(ErrorOf([&] { a.SegCompressArcList(list, ok::coNone); }).find("Name too long"), std::string::npos);
    }
    EXPECT_TRUE(Segments().empty());
}

// A name ending in a space would lose it in the scan list and then not be found on restore:
// the file is reported and left out instead.
TEST_F(SegLayout, NameEndingInASpaceIsReportedAndLeftOut) {
    Write(src + "/good.txt", Bytes("good"));
    Write(src + "/bad ", Bytes("bad"));
    TSegArcList list{Arc(src, {"good.txt", "bad "})};
    TSegArchiver a;
    Configure(a);
    std::vector<std::string> skipped;
    a.OnSkipFile = [&](const std::string& path, const std::string&) { skipped.push_back(path); };
    a.SegCompressArcList(list, ok::coRLE);
    EXPECT_EQ(skipped, std::vector<std::string>{src + "/bad "});
    EXPECT_EQ(list[0].FileList, ok::TStringList{"good.txt"});
}

// Files outside the base folder are listed by their full name, as the archive stores them, so
// a restore finds them: in place with an empty base folder, or below a new one.
TEST_F(SegLayout, FilesOutsideTheBaseFolder) {
    Write(src + "/in/i.txt", Bytes("inside"));
    Write(src + "/elsewhere/e.txt", Bytes("outside"));
    TSegArc arc = Arc(src + "/in", {"i.txt"});
    arc.FileList.push_back(src + "/elsewhere/e.txt");
    TSegArchiver a;
    Configure(a);
    a.SegCompressArc(arc, ok::coRLE);

    TSegArchiver r;
    Configure(r);
    TSegArcList back;
    ok::TSegHeader header;
    r.SegReadArcList(back, header);
    EXPECT_EQ(back[0].FileList, (ok::TStringList{"i.txt", src + "/elsewhere/e.txt"}));
    r.OnSegBeforeExpand = [&](TSegArcList& l) { l[0].BaseDir = out; };
    r.SegExpandArcList(back);
    EXPECT_EQ(ReadAll(out + "/i.txt"), Bytes("inside"));
    EXPECT_EQ(ReadAll(out + src + "/elsewhere/e.txt"), Bytes("outside"));

    // SegCompressFiles with no TargetPath: every name is full, and comes back in place.
    a.SetTargetPath("");
    a.SegCompressFiles({src + "/elsewhere/e.txt"}, ok::coLZH);
    fs::remove(src + "/elsewhere/e.txt");
    TSegArchiver r2;
    Configure(r2);
    TSegArcList again;
    r2.SegExpandArcList(again);
    EXPECT_EQ(again[0].Template, "*.*");
    EXPECT_EQ(again[0].BaseDir, "");
    EXPECT_EQ(ReadAll(src + "/elsewhere/e.txt"), Bytes("outside"));
}

// Damaged input ends in the exception for it, never in a crash or a loop; nothing is left in
// the temporary folder. Damage at the stream's beginning costs only the lists it touches: the
// archive is still listed, with why its list is lost.
TEST_F(SegLayout, DamagedStreams) {
    Write(src + "/a.txt", RandomBytes(3000, 1));
    Write(src + "/b.txt", RandomBytes(3000, 2));
    TSegArcList list{Arc(src, {"a.txt", "b.txt"})};
    BuildList(list, ok::coLZH);
    const auto good = ReadAll(segs + "/arc.001");
    const auto p = Parse(Logical());
    const size_t scan = p.scans[0].offset, block = p.blocks[0].offset;
    const size_t listData = scan + 17 + p.scans[0].tmpl.size();

    struct Case {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        std::string listDamage;   // what the archive's ListDamage says ("" = its list is read)
        std::string expandError;  // from SegExpandArcList
    };
    const std::string lost = "the scan block of its archive is damaged";
    const std::vector<Case> cases = {
        {"segment header", 0, Bytes("SHdX"), "", ""},
        {"scan signature", scan, Bytes("Scam"), lost, ""},
        {"record length 0", scan + 9, LE32(0), lost, ""},
        {"negative record length", scan + 9, LE32(-4), lost, ""},
        {"record length beyond a name", scan + 9, LE32(9000), lost, ""},
        {"negative list size", scan + 13, LE32(-1), lost, ""},
        {"template too long", scan + 6, {0x28, 0x23}, lost, ""},
        {"archive signature", block, Bytes("SArk"), "", "(TSegArchiver) Invalid Archive ID Header"},
        {"negative archive size", block + 12, LE32(-100), "", "(TSegArchiver) Invalid Archive ID Header"},
        // An index beyond the archive count is damage of the header: no later block is found.
        {"archive index beyond the count", block + 6, {5, 0}, "", "(TSegArchiver) Invalid Archive ID Header"},
        {"scan list not an archive", listData, Bytes("NOPE!"), lost, ""},
        {"scan list entry damaged", listData + 21 + 17, LE32(12345), "the archive's list of files is damaged (Bad checksum", ""},
    };
    for (const auto& c : cases) {
        auto bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(8 + c.offset));
        WriteAll(segs + "/arc.001", bad);
        TSegArchiver r;
        Configure(r);
        TSegArcList back;
        ok::TSegHeader header;
        EXPECT_EQ(ErrorOf([&] { r.SegReadArcList(back, header); }), "") << c.name;
        ASSERT_EQ(back.size(), 1u) << c.name;
        if (c.listDamage.empty()) {
            EXPECT_EQ(back[0].ListDamage, "") << c.name;
            EXPECT_EQ(back[0].FileList, (ok::TStringList{"a.txt", "b.txt"})) << c.name;
        } else {
            EXPECT_EQ(back[0].ListDamage.rfind(c.listDamage, 0), 0u) << c.name << ": " << back[0].ListDamage;
            EXPECT_TRUE(back[0].FileList.empty()) << c.name;
        }
        TSegArchiver x;
        Configure(x);
        std::filesystem::remove_all(out);
        EXPECT_EQ(Expand(x, back), c.expandError) << c.name;
        // Files come back only from an archive whose list was read and whose block is sound.
        const bool restored = c.listDamage.empty() && c.expandError.empty();
        EXPECT_EQ(std::filesystem::exists(out + "/src/a.txt"), restored) << c.name;
        ExpectNoTemporaries();
    }

    // Cut short in the header or the scan blocks: the rest is looked for on the next segment,
    // which is not there. Cut in an archive block: the set's last segment is shorter than the
    // segment size, so the stream ends there; the archive is damaged where it was cut.
    struct Cut {
        size_t keep;
        std::string error;
        bool asks;
    };
    for (const Cut& c : {Cut{3, kAborted, true}, Cut{30, kAborted, true},
                         Cut{block + 8, "(TSegArchiver) Invalid Archive ID Header", false},
                         Cut{good.size() - 8 - 1, "Bad checksum during expansion -- data may be invalid", false}}) {
        WriteAll(segs + "/arc.001", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(8 + c.keep)));
        prompter.calls.clear();
        TSegArchiver x;
        Configure(x);
        TSegArcList back;
        EXPECT_EQ(Expand(x, back), c.error) << c.keep;
        EXPECT_EQ(prompter.Messages(), c.asks ? std::vector<std::string>{Missing("arc.002")} : std::vector<std::string>{})
            << c.keep;
        ExpectNoTemporaries();
    }
}

}  // namespace
