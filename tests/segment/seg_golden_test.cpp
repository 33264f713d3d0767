// The bytes of a backup are fixed: a small tree with fixed contents, dates and attributes, backed
// up as the backup run does it (an archive per file, and files grouped into shared archives),
// with every method, with and without a key, over one large segment and over the smallest ones,
// gives segments whose digest is written down here. Any change to how archives are built, coded
// or laid out that changes a byte fails this test.
//
// The sources are named relative to the tree, so the digest does not depend on where the test's
// temporary folder is; the fields that hold the time of the run are blanked before hashing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/process_info.h"
#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
namespace fs = std::filesystem;

std::vector<uint8_t> Words(size_t n, uint32_t seed) {
    static const char* const words[] = {"backup ", "segment ", "archive ", "the ", "of ", "file ", "folder ",
                                        "restore ", "disk\r\n", "and ", "volume ", "copy ", "Omni-Keep "};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 7;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        for (const char* p = words[(x >> 16) % 13]; *p && out.size() < n; ++p) out.push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

// The fixed tree: relative names, in the order a backup lists them.
std::vector<std::string> MakeTree() {
    std::vector<std::string> names;
    auto put = [&](const std::string& rel, const std::vector<uint8_t>& data, int32_t date, bool readOnly) {
        fs::create_directories(fs::path(rel).parent_path());
        WriteAll(rel, data);
        EXPECT_TRUE(ok::Fs().SetFileDate(rel, date));
        if (readOnly) {
            EXPECT_TRUE(ok::Fs().SetFileAttributes(rel, ok::faReadOnly | ok::faArchive));
        }
        names.push_back(rel);
    };
    for (int i = 0; i < 24; ++i) {
        const int32_t date = ok::PackFileDate({1995 + i, 1 + i % 12, 1 + i % 28, i % 24, (i * 7) % 60, (i % 30) * 2});
        const std::string dir = "tree/d" + std::to_string(i % 3) + (i % 4 == 0 ? "/sub dir" : "");
        std::vector<uint8_t> data;
        if (i % 6 == 0) data = {};
        else if (i % 6 == 1) data = RandomBytes(3000 + static_cast<size_t>(i) * 100, static_cast<uint32_t>(i));
        else if (i % 6 == 2) data = std::vector<uint8_t>(5000 + static_cast<size_t>(i), static_cast<uint8_t>('A' + i));
        else data = Words(100 + static_cast<size_t>(i) * 911, static_cast<uint32_t>(i));
        put(dir + "/File " + std::to_string(i) + (i % 2 ? ".txt" : ""), data, date, i % 5 == 0);
    }
    // Larger files: several LZH5 blocks, and one large enough for the side-by-side match finders.
    put("tree/big/words.txt", Words(300000, 99), ok::PackFileDate({2020, 2, 29, 23, 59, 58}), false);
    std::vector<uint8_t> large = Words(2500000, 7);
    const std::vector<uint8_t> noise = RandomBytes(200000, 5);
    large.insert(large.begin() + 1000000, noise.begin(), noise.end());
    put("tree/big/large.log", large, ok::PackFileDate({2026, 12, 24, 4, 46, 0}), false);
    return names;
}

// The digest of the segments: their sizes and ID headers, and the logical stream with the two
// fields that hold the time of the run blanked (the segment header's creation time and the date
// of each scan list's entry, which is the time the list was made).
uint64_t Digest(const std::vector<std::string>& segments) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (const auto& segment : segments) {
        const std::vector<uint8_t> bytes = ReadAll(segment);
        for (int i = 0; i < 8; ++i) mix(static_cast<uint8_t>(bytes.size() >> (8 * i)));
        for (size_t i = 0; i < std::min<size_t>(8, bytes.size()); ++i) mix(bytes[i]);
    }
    std::vector<uint8_t> s = LogicalStream(segments);
    const ParsedStream p = Parse(s);
    std::fill(s.begin() + 9, s.begin() + 17, 0);
    for (const auto& scan : p.scans) {
        if (scan.list.empty()) continue;
        const size_t list = scan.offset + 17 + scan.tmpl.size();
        // Archive header (21 bytes), then the entry header: name length (2), date (4).
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(list + 21 + 2),
                  s.begin() + static_cast<std::ptrdiff_t>(list + 21 + 6), 0);
    }
    for (uint8_t b : s) mix(b);
    return h;
}

// The digest of the segments is the one written down; the failure shows the one found, in the
// form to write down.
void ExpectDigest(const std::vector<std::string>& segments, uint64_t expected) {
    ASSERT_FALSE(segments.empty());
    const uint64_t digest = Digest(segments);
    char shown[32];
    std::snprintf(shown, sizeof shown, "0x%016" PRIx64 "ull", digest);
    EXPECT_EQ(digest, expected) << segments.size() << " segments, digest " << shown;
}

struct GoldenCase {
    const char* name;
    ok::TCompressionMethod method;
    int32_t key;
    int32_t segSize;
    bool grouped;  // files share archives (a backup of more files than a segmented archive has archives)
    uint64_t digest;
};

class SegGolden : public SegFixture, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(SegGolden, ABackupOfAFixedTreeGivesTheSameBytes) {
    const GoldenCase& c = GetParam();
    const fs::path before = fs::current_path();
    fs::current_path(src);
    const std::vector<std::string> names = MakeTree();

    ok::TSegBuilder b;
    Configure(b, c.segSize);
    b.SegCompType = c.method;
    b.Key = c.key;
    if (c.grouped) {
        // Three archives of consecutive files, each relative to its files' common folder.
        ok::TSegArcList arcs;
        const size_t per = (names.size() + 2) / 3;
        for (size_t start = 0; start < names.size(); start += per) {
            ok::TSegArc arc;
            arc.Template = "tree/*";
            arc.BaseDir = (fs::path(src) / "tree").string() + "/";
            arc.BuildMode = ok::bmFlat;
            for (size_t i = start; i < std::min(names.size(), start + per); ++i)
                arc.FileList.push_back((fs::path(src) / names[i]).string());
            arcs.push_back(std::move(arc));
        }
        b.SegCompressArcList(arcs, c.method);
    } else {
        b.SegMultiArc = true;
        b.SegBuildMode = ok::bmFlat;
        b.SegSource = names;
        b.SegBuild();
    }
    fs::current_path(before);

    ExpectDigest(Segments(), c.digest);
}

INSTANTIATE_TEST_SUITE_P(
    Backups, SegGolden,
    ::testing::Values(GoldenCase{"Stored", ok::coNone, 0, 1440000, false, 0x01690d9f0a80adb7ull},
                      GoldenCase{"Rle", ok::coRLE, 0, 1440000, false, 0x08ac205b582993f8ull},
                      GoldenCase{"Lzh", ok::coLZH, 0, 1440000, false, 0xe56847492bd65e02ull},
                      GoldenCase{"Lzh5", ok::coLZH5, 0, 1440000, false, 0x0315328a53b958daull},
                      GoldenCase{"Lzh5Keyed", ok::coLZH5, 0x5A17C3, 1440000, false, 0x671a21579ba8f6ceull},
                      GoldenCase{"Lzh5SmallSegments", ok::coLZH5, 0, 16384, false, 0x9838c050af8e8325ull},
                      GoldenCase{"LzhKeyedSmallSegments", ok::coLZH, 77, 16384, false, 0xb7b0f374d20ae6c7ull},
                      GoldenCase{"Lzh5Grouped", ok::coLZH5, 0, 16384, true, 0x50f123232a9bd338ull},
                      GoldenCase{"StoredGroupedKeyed", ok::coNone, 1234, 1440000, true, 0xed68f5b8d3f475c3ull}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// A file large enough for the LZH5 coder's side-by-side match finders (the tree above keeps
// below their threshold): the pool's build, which lends the file's coder its idle cores, and the
// build on the caller's thread give the bytes written down here, which are those of a run on one
// core (taskset -c 0), where nothing is coded side by side.
TEST_F(SegFixture, AFileCodedSideBySideGivesTheSameBytesAsOneThread) {
    const fs::path before = fs::current_path();
    fs::current_path(src);
    std::vector<uint8_t> data = Words(6000000, 11);
    const std::vector<uint8_t> noise = RandomBytes(300000, 13);
    data.insert(data.begin() + 2500000, noise.begin(), noise.end());
    fs::create_directories("huge");
    WriteAll("huge/server.log", data);
    ASSERT_TRUE(ok::Fs().SetFileDate("huge/server.log", ok::PackFileDate({2026, 12, 24, 12, 0, 0})));
    fs::current_path(before);

    for (const int workers : {-1, 0}) {
        SCOPED_TRACE(workers == 0 ? "the caller's thread" : "the pool");
        for (const auto& segment : Segments()) fs::remove(segment);
        fs::current_path(src);
        ok::TSegBuilder b;
        Configure(b, 1440000);
        b.SegCompType = ok::coLZH5;
        b.BuildWorkers = workers;
        b.SegMultiArc = true;
        b.SegBuildMode = ok::bmFlat;
        b.SegSource = {"huge/server.log"};
        b.SegBuild();
        fs::current_path(before);
        if (workers != 0 && ok::UsableCores() > 1) {
            EXPECT_GT(b.BuildCoresLent.load(), 0) << "the idle workers lend their cores to the large file";
        }
        ExpectDigest(Segments(), 0x40c1cc27642b14aeull);
    }
}

}  // namespace
