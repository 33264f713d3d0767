// A real tree (thousands of files in nested folders, empty, compressible and incompressible,
// read-only ones, old dates) backed up over 16 KiB segments and restored elsewhere: every file
// comes back byte for byte with its date and its read-only state.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
using ok::TSegBuilder;
namespace fs = std::filesystem;

// What a source file was written with, kept in memory so that the restored copy is compared with
// the intended state and not with the source on disk.
struct TreeFile {
    std::string rel;
    std::vector<uint8_t> data;
    int32_t date;
    bool readOnly;
};

// Builds exactly n bytes of repeating words, cutting the last one short if needed; a seed gives
// the same text on every run. The unsigned arithmetic may wrap, and the word is picked from bits
// 16 and up because the low bits of such a generator repeat in short cycles.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
    static const char* const words[] = {"backup ", "segment ", "archive ", "the ", "of ", "file ", "folder ",
                                        "restore ", "disk\r\n", "and ", "volume ", "copy "};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        const char* w = words[(x >> 16) % 12];
        for (const char* p = w; *p && out.size() < n; ++p) out.push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

std::vector<TreeFile> MakeTree(const std::string& root, int count) {
    std::vector<TreeFile> files;
    ok::FileSystem& fsys = ok::Fs();
    for (int i = 0; i < count; ++i) {
        TreeFile f;
        std::string d = "d" + std::to_string(i % 7) + "/e" + std::to_string(i % 13);
        if (i % 3 == 0) d += "/f" + std::to_string(i % 5) + "/g" + std::to_string(i % 2);
        static const char* const exts[] = {".txt", ".doc", "", ".tar.gz", ".C"};
        f.rel = d + "/File " + std::to_string(i) + exts[i % 5];
        // The empty case is tested first, so i = 170, a multiple of both 10 and 17, is empty. For
        // i = 17 the size is 20000 + 2 * 10000 = 40000 random bytes; from 20000 up, such a file is
        // larger than a whole 16384-byte segment.
        if (i % 10 == 0) f.data = {};
        else if (i % 17 == 0) f.data = RandomBytes(20000 + static_cast<size_t>(i % 5) * 10000, static_cast<uint32_t>(i));
        else f.data = Text(50 + static_cast<size_t>(i * 37 % 3000), static_cast<uint32_t>(i));
        // Days stop at 28, so every month has them, and seconds are even (i = 31 gives 2), so a
        // date packed in two-second steps loses nothing.
        f.date = ok::PackFileDate({1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i % 30) * 2});
        f.readOnly = i % 50 == 0;
        const std::string path = root + "/" + f.rel;
        fs::create_directories(fs::path(path).parent_path());
        WriteAll(path, f.data);
        EXPECT_TRUE(fsys.SetFileDate(path, f.date));
        // The attribute comes last: a file that is already read-only could refuse its bytes or its
        // date.
        if (f.readOnly) {
            EXPECT_TRUE(fsys.SetFileAttributes(path, ok::faReadOnly | ok::faArchive));
        }
        files.push_back(std::move(f));
    }
    return files;
}

struct Param {
    ok::TCompressionMethod method;
    bool oneLinePerFile;  // as the program fills SegSource; else one line for the whole tree
};

class SegRoundTrip : public SegFixture, public ::testing::WithParamInterface<Param> {};

TEST_P(SegRoundTrip, WholeTreeOverSmallSegments) {
    const auto tree = MakeTree(src, 2500);
    TSegBuilder b;
    Configure(b, 16384);
    b.SegMultiArc = true;
    b.SegCompType = GetParam().method;
    if (GetParam().oneLinePerFile) {
        for (const auto& f : tree) b.SegSource.push_back(src + "/" + f.rel);
    } else {
        // One mask has to reach the nested folders and also match names without an extension, such
        // as "File 2"; the count of OnCheckFile calls shows if it misses some.
        b.SegSource = {src + "/*.*"};
    }
    int checked = 0;
    b.OnCheckFile = [&](std::string&, ok::TProcessMode) { ++checked; };
    b.SegBuild();
    EXPECT_EQ(checked, static_cast<int>(tree.size()));
    const auto segments = Segments();
    ASSERT_GT(segments.size(), 10u);
    // Each segment but the last must be filled to the byte. Comparing i + 1 leaves the last one
    // out without subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < segments.size(); ++i) ASSERT_EQ(fs::file_size(segments[i]), 16384u) << i;
    ExpectNoTemporaries();

    // A fresh builder without source lines: SegRestore has to fill SegSource from the set itself,
    // which the size check after it confirms.
    TSegBuilder r;
    Configure(r);
    r.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
        for (auto& arc : list) {
            // rfind(src, 0) == 0 means "starts with src". The root is then swapped, so src/d1/e1
            // becomes out/d1/e1 and the source is not written over. A failing ASSERT leaves only
            // this lambda, not the test.
            ASSERT_EQ(arc.BaseDir.rfind(src, 0), 0u) << arc.BaseDir;
            arc.BaseDir = out + arc.BaseDir.substr(src.size());
        }
    };
    r.SegRestore();
    EXPECT_EQ(r.SegSource.size(), GetParam().oneLinePerFile ? tree.size() : 1u);
    ExpectNoTemporaries();

    ok::FileSystem& fsys = ok::Fs();
    size_t restored = 0;
    for (const auto& f : tree) {
        const std::string path = out + "/" + f.rel;
        ASSERT_TRUE(fs::exists(path)) << f.rel;
        EXPECT_EQ(ReadAll(path), f.data) << f.rel;
        EXPECT_EQ(fsys.FileDate(path), f.date) << f.rel;
        EXPECT_EQ((fsys.FileAttributes(path) & ok::faReadOnly) != 0, f.readOnly) << f.rel;
        ++restored;
    }
    // The loop above finds missing or changed files; this count finds extra ones, as a regular
    // file adds 1 and a folder 0.
    size_t found = 0;
    for (const auto& e : fs::recursive_directory_iterator(out)) found += e.is_regular_file();
    EXPECT_EQ(found, restored);
}

// The method's value indexes the table, so the names must stay in the order of the enum.
// GoogleTest needs unique names of letters, digits and underscores, such as LZH5_OneLine.
std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
    static const char* const names[] = {"None", "RLE", "LZH", "Custom", "LZH5"};
    return std::string(names[info.param.method]) + (info.param.oneLinePerFile ? "_OneLinePerFile" : "_OneLine");
}

INSTANTIATE_TEST_SUITE_P(Methods, SegRoundTrip,
                         ::testing::Values(Param{ok::coLZH, true}, Param{ok::coLZH5, true}, Param{ok::coLZH, false},
                                           Param{ok::coLZH5, false}, Param{ok::coRLE, false}),
                         ParamName);

}  // namespace
