// Blocks made on a pool of workers give the segments of a build on one thread, byte for byte, and
// the handlers are told the same things in the same order: over a tree of small, middling (made in
// memory), large (spilled to a temporary file) and very large files (coded by side-by-side
// finders), with and without a key, over one large segment and over many small ones on a volume
// that asks for each segment, and with handlers that rename, drop or stop files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
namespace fs = std::filesystem;

std::vector<uint8_t> Text(size_t n, uint32_t seed) {
    static const char* const words[] = {"alpha ", "beta ", "gamma\n", "delta ", "the ", "archive ", "of ", "disk "};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        for (const char* p = words[(x >> 16) % 8]; *p && out.size() < n; ++p) out.push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

struct Outcome {
    std::vector<std::vector<uint8_t>> segments;
    std::vector<std::string> events;  // every handler call, in order
    std::string error;
    std::vector<ok::TStringList> fileLists;
};

enum class Handler { None, RenameOne, DropOne, StopOne, AbortAtThird };

struct Case {
    const char* name;
    ok::TCompressionMethod method;
    int32_t key;
    int32_t segSize;
    bool popUp;  // a removable-like volume: the prompt before every segment
    Handler handler;
};

class SegWorkers : public SegFixture, public ::testing::WithParamInterface<Case> {
protected:
    // The tree: per folder a few small files, one of 600 KiB (in memory), one of 5 MiB (past
    // the memory bound) every second folder, and one of 3 MiB of text large enough for the
    // side-by-side finders; plus a file that is gone by the time it is read.
    std::vector<ok::TSegArc> Tree() {
        std::vector<ok::TSegArc> arcs;
        for (int d = 0; d < 6; ++d) {
            const std::string dir = src + "/d" + std::to_string(d) + "/";
            ok::TSegArc arc;
            arc.Template = dir + "*";
            arc.BaseDir = dir;
            arc.BuildMode = ok::bmFlat;
            for (int i = 0; i < 9; ++i) {
                const std::string f = dir + "f" + std::to_string(i) + ".txt";
                std::vector<uint8_t> data = i % 3 == 0 ? RandomBytes(200 + static_cast<size_t>(i) * 300, d * 10 + i)
                                                       : Text(50 + static_cast<size_t>(i * d) * 700, d * 10 + i);
                if (i == 4) data = Text(600 * 1024, d);
                if (i == 5 && d % 2 == 0) data = RandomBytes(5 << 20, d);
                if (i == 6 && d == 3) data = Text(3 << 20, 77);
                Write(f, data);
                EXPECT_TRUE(ok::Fs().SetFileDate(f, ok::PackFileDate({2001, 1 + d, 1 + i, 10, 20, 30})));
                arc.FileList.push_back(f);
            }
            if (d == 2) arc.FileList.push_back(dir + "vanished.txt");
            arcs.push_back(std::move(arc));
        }
        // A single-file archive per file, as a backup makes them.
        for (int i = 0; i < 40; ++i) {
            const std::string f = src + "/single/s" + std::to_string(i);
            Write(f, Text(static_cast<size_t>(i) * 97, 500 + i));
            EXPECT_TRUE(ok::Fs().SetFileDate(f, ok::PackFileDate({2010, 5, 6, 7, 8, 10})));
            ok::TSegArc arc;
            arc.Template = f;
            arc.BaseDir = src + "/single/";
            arc.FileList.push_back(f);
            arcs.push_back(std::move(arc));
        }
        return arcs;
    }

    Outcome Build(int workers) {
        const Case& c = GetParam();
        for (const auto& e : fs::directory_iterator(segs)) fs::remove(e.path());
        Outcome run;
        ok::TSegBuilder b;
        Configure(b, c.segSize);
        b.BuildWorkers = workers;
        b.Key = c.key;
        b.SegPopUp = c.popUp;
        prompter.calls.clear();
        prompter.onInput = [&](const std::string& caption, std::string&) {
            run.events.push_back("prompt " + caption);
            return true;
        };
        auto& ev = run.events;
        int files = 0;
        b.OnCheckFile = [&](std::string& name, ok::TProcessMode) {
            ev.push_back("check " + name);
            ++files;
            if (c.handler == Handler::RenameOne && name == "f2.txt") name = "renamed\\f2.txt";
            if (c.handler == Handler::DropOne && name == "f7.txt") name = "";
            if (c.handler == Handler::StopOne && name == "f8.txt") name = "*";
        };
        b.OnShowProgress = [&](int32_t& percent) {
            ev.push_back("progress " + std::to_string(percent));
            if (c.handler == Handler::StopOne && files == 5 && percent > 0 && percent < 100) percent = -1;
            if (c.handler == Handler::AbortAtThird && files == 3 + 9 * 2) b.Aborted = true;
        };
        b.OnSkipFile = [&](const std::string& path, const std::string& reason) {
            ev.push_back("skip " + fs::path(path).filename().string() + ": " + reason.substr(0, 20));
        };
        b.OnSegShowProgress = [&](int32_t percent) { ev.push_back("copy " + std::to_string(percent)); };
        b.OnSegAfterArchive = [&](const ok::TSegArcHeader& h, const std::string&) {
            ev.push_back("archive " + std::to_string(h.ArcIndex) + " " + std::to_string(h.FileCount) + " " +
                         std::to_string(h.ArcSize));
        };
        b.OnSegBefore = [&](ok::TSegMode, const std::string& name, uint16_t n) {
            ev.push_back("before " + name + " " + std::to_string(n));
        };
        b.OnSegAfter = [&](ok::TSegMode, const std::string& name, uint16_t n) {
            ev.push_back("after " + name + " " + std::to_string(n));
        };
        std::vector<ok::TSegArc> arcs = Tree();
        run.error = ErrorOf([&] { b.SegCompressArcList(arcs, c.method); });
        for (const auto& path : Segments()) run.segments.push_back(ReadAll(path));
        for (const auto& arc : arcs) run.fileLists.push_back(arc.FileList);
        ExpectNoTemporaries();
        return run;
    }
};

// The two fields that hold the time of the run (the segment header's and each scan list's date)
// are the same in both runs once blanked.
std::vector<uint8_t> Blanked(const std::vector<std::vector<uint8_t>>& segments) {
    std::vector<uint8_t> stream;
    for (const auto& s : segments) stream.insert(stream.end(), s.begin() + 8, s.end());
    const ParsedStream p = Parse(stream);
    std::fill(stream.begin() + 9, stream.begin() + 17, 0);
    for (const auto& scan : p.scans) {
        if (scan.list.empty()) continue;
        const size_t list = scan.offset + 17 + scan.tmpl.size();
        std::fill(stream.begin() + static_cast<std::ptrdiff_t>(list + 21 + 2),
                  stream.begin() + static_cast<std::ptrdiff_t>(list + 21 + 6), 0);
    }
    return stream;
}

TEST_P(SegWorkers, GiveTheBytesAndTheEventsOfOneThread) {
    const Outcome one = Build(0);
    const Outcome pool = Build(6);
    EXPECT_EQ(pool.error, one.error);
    ASSERT_EQ(pool.segments.size(), one.segments.size());
    for (size_t i = 0; i < one.segments.size(); ++i) {
        ASSERT_EQ(pool.segments[i].size(), one.segments[i].size()) << "segment " << i + 1;
        // The ID headers, and everything but the times of the run.
        EXPECT_TRUE(std::equal(one.segments[i].begin(), one.segments[i].begin() + 8, pool.segments[i].begin()));
    }
    const std::vector<uint8_t> a = Blanked(one.segments), b = Blanked(pool.segments);
    ASSERT_EQ(a.size(), b.size());
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin());
    EXPECT_TRUE(diff.first == a.end()) << "the logical streams differ from byte " << (diff.first - a.begin());
    EXPECT_EQ(pool.fileLists, one.fileLists);
    ASSERT_EQ(pool.events.size(), one.events.size());
    for (size_t i = 0; i < one.events.size(); ++i) ASSERT_EQ(pool.events[i], one.events[i]) << "event " << i;

    // The run did what the case is about.
    const Case& c = GetParam();
    const auto has = [&](const std::string& prefix) {
        return std::any_of(one.events.begin(), one.events.end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    if (c.handler != Handler::AbortAtThird && c.handler != Handler::StopOne) {
        EXPECT_TRUE(has("skip vanished.txt: Cannot open file \""));
    }
    if (c.handler == Handler::AbortAtThird) {
        EXPECT_EQ(one.error, kAborted);
    } else {
        EXPECT_EQ(one.error, "");
    }
    if (c.popUp) {
        EXPECT_TRUE(has("prompt Mount Segment #2"));
    }
    if (c.handler == Handler::RenameOne) {
        const std::vector<uint8_t> s = Blanked(one.segments);
        const std::string text(s.begin(), s.end());
        EXPECT_NE(text.find("renamed\\f2.txt"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegWorkers,
    ::testing::Values(Case{"Lzh5", ok::coLZH5, 0, 95000000, false, Handler::None},
                      Case{"Lzh5Keyed", ok::coLZH5, 0x1234567, 95000000, false, Handler::None},
                      Case{"LzhKeyedRemovable", ok::coLZH, 99, 400000, true, Handler::None},
                      Case{"StoredRemovable", ok::coNone, 0, 1440000, true, Handler::None},
                      Case{"Lzh5Rename", ok::coLZH5, 0, 1440000, false, Handler::RenameOne},
                      Case{"RleDrop", ok::coRLE, 5, 1440000, false, Handler::DropOne},
                      Case{"Lzh5Stop", ok::coLZH5, 0, 1440000, false, Handler::StopOne},
                      Case{"Lzh5Abort", ok::coLZH5, 0, 1440000, false, Handler::AbortAtThird}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
