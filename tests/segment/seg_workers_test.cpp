// Blocks made on a pool of workers give the segments of a build on one thread, byte for byte, and
// the handlers are told the same things in the same order: over a tree of small, middling (made in
// memory), large (spilled to a temporary file) and very large files (coded by side-by-side
// finders), with and without a key, over one large segment and over many small ones on a volume
// that asks for each segment, and with handlers that rename, drop or stop files.
//
// The same for the expansion: entries decoded on workers give the files, the reports and the
// events of an expansion on one thread, with a damaged entry and a file the archive lacks, and
// with handlers that drop, stop, veto a coding or abort.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "codecs/lh5_encode.h"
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

class WorkersTree : public SegFixture {
protected:
    // The tree: per folder a few small files, one of 600 KiB (in memory), one of 5 MiB (past
    // the memory bound) every second folder, and one of 5 MiB of text large enough for the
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
                if (i == 6 && d == 3) data = Text(5 << 20, 77);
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
};

class SegWorkers : public WorkersTree, public ::testing::WithParamInterface<Case> {
protected:
    Outcome Build(int workers, const ok::Lh5ParallelParams& lh5 = {}) {
        const Case& c = GetParam();
        for (const auto& e : fs::directory_iterator(segs)) fs::remove(e.path());
        Outcome run;
        ok::TSegBuilder b;
        Configure(b, c.segSize);
        b.BuildWorkers = workers;
        b.SetLh5Parallel(lh5);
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

void ExpectSame(const Outcome& one, const Outcome& pool) {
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
    EXPECT_EQ(oktest::FirstDifference(pool.events, one.events), "");
}

TEST_P(SegWorkers, GiveTheBytesAndTheEventsOfOneThread) {
    const Outcome one = Build(0);
    const Outcome pool = Build(6);
    ExpectSame(one, pool);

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

// Parameters that code every file from 256 KiB up side by side: on the caller's thread with a
// lender that grants no core, and on the pool, whose workers lend a large file only the cores
// idle when it starts (seldom here, where every job is queued at once: the golden test's lone
// large file is where lent cores are checked). The same segments and events again.
TEST_P(SegWorkers, GiveTheBytesAndTheEventsOfOneThreadWithLentCores) {
    if (GetParam().method != ok::coLZH5) GTEST_SKIP() << "only LZH5 codes side by side";
    ok::Lh5ParallelParams p;
    p.Chunk = 128 * 1024;
    p.Warmup = 20000;
    p.FirstCheck = 4096;
    p.MinInput = 256 * 1024;
    ok::Lh5SetCoreLender({[](int) { return 0; }, [](int) {}});  // this thread: every file on one core
    const Outcome one = Build(0, p);
    ok::Lh5SetCoreLender({});
    const Outcome pool = Build(3, p);
    ExpectSame(one, pool);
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

// ---- the expansion

enum class ExpandHandler { None, DropOne, StopOne, VetoOne, AbortAtTenth };

struct ExpandCase {
    const char* name;
    ok::TCompressionMethod method;
    int32_t key;
    int32_t segSize;
    bool popUp;
    ExpandHandler handler;
};

struct Expanded {
    std::vector<std::string> events;
    std::string error;
    std::vector<ok::TStringList> fileLists;
    struct File {
        std::vector<uint8_t> bytes;
        mode_t mode = 0;
        int32_t date = 0;
        bool operator==(const File&) const = default;
    };
    std::map<std::string, File> files;  // by path below out
};

class SegExpandWorkers : public WorkersTree, public ::testing::WithParamInterface<ExpandCase> {
protected:
    // The tree of the builds above, one more archive of many small files past the memory bound
    // of a block, and one file whose coded data is damaged afterwards.
    void Backup() {
        const ExpandCase& c = GetParam();
        ok::TSegBuilder b;
        Configure(b, c.segSize);
        b.Key = c.key;
        std::vector<ok::TSegArc> arcs = Tree();
        ok::TSegArc many;
        many.BaseDir = src + "/many/";
        many.Template = many.BaseDir + "*";
        for (int i = 0; i < 60; ++i) {
            const std::string f = many.BaseDir + "m" + std::to_string(i);
            Write(f, RandomBytes(90000 + static_cast<size_t>(i), 900 + i));
            many.FileList.push_back(f);
        }
        arcs.push_back(std::move(many));
        ok::TSegArc hurt;
        hurt.BaseDir = src + "/hurt/";
        hurt.Template = hurt.BaseDir + "damaged.txt";
        Write(hurt.Template, Text(30000, 4242));
        hurt.FileList.push_back(hurt.Template);
        arcs.push_back(std::move(hurt));
        b.SegCompressArcList(arcs, c.method);
        // One byte of the damaged file's coded data, well after its name in its entry (the last
        // place the name is written; the first is its template), is changed.
        bool hit = false;
        const std::vector<std::string> segments = Segments();
        for (auto it = segments.rbegin(); it != segments.rend() && !hit; ++it) {
            const std::string& path = *it;
            std::vector<uint8_t> bytes = ReadAll(path);
            const std::string text(bytes.begin(), bytes.end());
            const size_t at = text.rfind("damaged.txt");
            if (at == std::string::npos || at + 400 >= bytes.size()) continue;
            bytes[at + 400] ^= 0x5A;
            WriteAll(path, bytes);
            hit = true;
        }
        ASSERT_TRUE(hit) << "the damaged file's entry was not found whole in one segment";
    }

    Expanded Expand(int workers) {
        const ExpandCase& c = GetParam();
        fs::remove_all(out);
        fs::create_directories(out);
        Expanded run;
        ok::TSegBuilder b;
        Configure(b, c.segSize);
        b.ExpandWorkers = workers;
        b.Key = c.key;
        b.SegPopUp = c.popUp;
        b.CheckSpaceBeforeExpand = true;
        prompter.calls.clear();
        prompter.onInput = [&](const std::string& caption, std::string&) {
            run.events.push_back("prompt " + caption);
            return true;
        };
        auto& ev = run.events;
        auto rel = [&](const std::string& path) {
            return path.compare(0, out.size(), out) == 0 ? path.substr(out.size()) : path;
        };
        int files = 0;
        b.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
            ev.push_back("list " + std::to_string(list.size()));
            for (auto& arc : list) arc.BaseDir = out + "/" + std::to_string(arc.ArcNumber) + "/";
        };
        b.OnCheckFile = [&](std::string& name, ok::TProcessMode) {
            ev.push_back("check " + rel(name));
            ++files;
            if (c.handler == ExpandHandler::DropOne && files == 4) name = "";
            if (c.handler == ExpandHandler::StopOne && files == 8) name = "*";
        };
        b.OnShowProgress = [&](int32_t& percent) {
            ev.push_back("progress " + std::to_string(percent));
            if (c.handler == ExpandHandler::VetoOne && files == 5 && percent > 0 && percent < 100) percent = -1;
            if (c.handler == ExpandHandler::AbortAtTenth && files == 10) b.Aborted = true;
        };
        b.OnEntryError = [&](const std::string& target, const ok::Exception& e) {
            ev.push_back("damaged " + rel(target) + ": " + e.Message());
        };
        b.OnSegShowProgress = [&](int32_t percent) { ev.push_back("copy " + std::to_string(percent)); };
        b.OnSegAfterArchive = [&](const ok::TSegArcHeader& h, const std::string& t) {
            ev.push_back("archive " + std::to_string(h.ArcIndex) + " " + fs::path(t).filename().string());
        };
        b.OnSegBefore = [&](ok::TSegMode, const std::string& name, uint16_t n) {
            ev.push_back("before " + name + " " + std::to_string(n));
        };
        b.OnSegAfter = [&](ok::TSegMode, const std::string& name, uint16_t n) {
            ev.push_back("after " + name + " " + std::to_string(n));
        };
        ok::TSegArcList list;
        run.error = ErrorOf([&] { b.SegExpandArcList(list); });
        for (const auto& arc : list) {
            ok::TStringList names;
            for (const auto& f : arc.FileList) names.push_back(rel(f));
            run.fileLists.push_back(names);
        }
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (!e.is_regular_file()) continue;
            const std::string p = e.path().string();
            struct stat st {};
            EXPECT_EQ(::stat(p.c_str(), &st), 0);
            run.files[rel(p)] = {ReadAll(p), st.st_mode & 0777, ok::Fs().FileDate(p)};
        }
        ExpectNoTemporaries();
        return run;
    }
};

TEST_P(SegExpandWorkers, GiveTheFilesAndTheEventsOfOneThread) {
    Backup();
    const Expanded one = Expand(0);
    const Expanded pool = Expand(6);
    EXPECT_EQ(pool.error, one.error);
    EXPECT_EQ(pool.fileLists, one.fileLists);
    ASSERT_EQ(pool.files.size(), one.files.size());
    for (const auto& [path, file] : one.files) {
        const auto it = pool.files.find(path);
        ASSERT_TRUE(it != pool.files.end()) << path;
        EXPECT_TRUE(it->second.bytes == file.bytes) << path << " differs";
        EXPECT_EQ(it->second.mode, file.mode) << path;
        // A file that failed keeps the time it was written at; the others have their own.
        const bool failed = std::find_if(one.events.begin(), one.events.end(), [&](const std::string& e) {
                                return e.rfind("damaged " + path + ":", 0) == 0;
                            }) != one.events.end();
        if (!failed) {
            EXPECT_EQ(it->second.date, file.date) << path;
        }
    }
    EXPECT_EQ(oktest::FirstDifference(pool.events, one.events), "");

    // The run met what the case is about.
    const ExpandCase& c = GetParam();
    const auto has = [&](const std::string& text) {
        return std::any_of(one.events.begin(), one.events.end(),
                           [&](const std::string& e) { return e.find(text) != std::string::npos; });
    };
    if (c.handler == ExpandHandler::AbortAtTenth) {
        EXPECT_EQ(one.error, kAborted);
        return;
    }
    EXPECT_EQ(one.error, "");
    if (c.handler == ExpandHandler::None) {
        EXPECT_TRUE(has("damaged.txt: " + std::string(c.key ? "File locked" : "Bad checksum")));
        // The tree's files but the one that vanished before its backup; the damaged one keeps
        // what was expanded of it, or (under a key) is deleted.
        EXPECT_EQ(one.files.size(), 6u * 9 + 40 + 60 + (c.key ? 0 : 1));
        EXPECT_EQ(one.files.at("/46/m7").bytes, RandomBytes(90007, 907)) << "the bytes that were backed up";
    }
    if (c.popUp) {
        EXPECT_TRUE(has("prompt Mount Segment #2"));
    }
    if (c.handler == ExpandHandler::VetoOne) {
        // The vetoed file fails its checksum and keeps what was written of it.
        EXPECT_TRUE(has("Bad checksum during expansion"));
    }
}

// Blocks that wait for the writer hold no open file: a writer held up (a slow disk, a large file
// ahead) while the workers fill the window with blocks past the memory bound, each in a
// temporary, does not run the process out of file descriptors.
TEST_F(WorkersTree, BlocksWaitingForTheWriterHoldNoOpenFiles) {
    std::vector<ok::TSegArc> arcs;
    auto add = [&](const std::string& name, size_t size, uint32_t seed) {
        ok::TSegArc arc;
        arc.BaseDir = src + "/" + name + "/";
        arc.Template = arc.BaseDir + "*";
        arc.FileList.push_back(arc.BaseDir + "f");
        Write(arc.FileList.back(), RandomBytes(size, seed));
        arcs.push_back(std::move(arc));
    };
    // Enough held in memory to pass the bound of all blocks in flight; every block after them
    // goes to a temporary of its own.
    for (int i = 0; i < 20; ++i) add("big" + std::to_string(i), 3500000, 10 + i);
    for (int i = 0; i < 200; ++i) add("small" + std::to_string(i), 100, 100 + i);

    size_t open = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = open + 60;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    struct Restore {
        rlimit r;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &r); }
    } restore{saved};

    ok::TSegBuilder b;
    Configure(b, 95000000);
    b.BuildWorkers = 2;
    bool held = false;
    // The writer is held at its first archive while the workers make the rest.
    b.OnSegShowProgress = [&](int32_t) {
        if (held) return;
        held = true;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    };
    EXPECT_EQ(ErrorOf([&] { b.SegCompressArcList(arcs, ok::coNone); }), "");
    ExpectNoTemporaries();
}

// A segment that cannot be read to its end (here: cut short while its first block is copied)
// fails the expansion at the block it cuts, as on one thread: the blocks before it, read ahead
// whole, are expanded first.
TEST_F(WorkersTree, ASegmentCutShortWhileReadAheadFailsAtTheBlockItCuts) {
    std::vector<ok::TSegArc> arcs;
    for (int d = 0; d < 8; ++d) {
        ok::TSegArc arc;
        arc.BaseDir = src + "/d" + std::to_string(d) + "/";
        arc.Template = arc.BaseDir + "*";
        arc.FileList.push_back(arc.BaseDir + "f");
        Write(arc.FileList.back(), RandomBytes(500000, 70 + d));
        arcs.push_back(std::move(arc));
    }
    {
        ok::TSegBuilder b;
        Configure(b, 95000000);
        b.SegCompressArcList(arcs, ok::coNone);
    }
    ASSERT_EQ(Segments().size(), 1u);
    const std::string segment = Segments().front();
    const std::vector<uint8_t> whole = ReadAll(segment);

    auto expand = [&](int workers) {
        WriteAll(segment, whole);
        fs::remove_all(out);
        fs::create_directories(out);
        ok::TSegBuilder b;
        Configure(b, 95000000);
        b.ExpandWorkers = workers;
        bool cut = false;
        // Past what the first read took in: within the fifth block.
        b.OnSegShowProgress = [&](int32_t) {
            if (!cut) fs::resize_file(segment, whole.size() * 9 / 16);
            cut = true;
        };
        b.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
            for (auto& arc : list) arc.BaseDir = out + "/" + std::to_string(arc.ArcNumber) + "/";
        };
        ok::TSegArcList list;
        const std::string error = ErrorOf([&] { b.SegExpandArcList(list); });
        std::set<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(out))
            if (e.is_regular_file()) files.insert(e.path().string().substr(out.size()));
        ExpectNoTemporaries();
        return std::make_pair(error, files);
    };
    const auto one = expand(0);
    const auto pool = expand(6);
    EXPECT_NE(one.first, "");
    EXPECT_GE(one.second.size(), 3u) << "the blocks before the cut";
    EXPECT_LT(one.second.size(), 8u);
    EXPECT_EQ(pool.first, one.first);
    EXPECT_EQ(pool.second, one.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegExpandWorkers,
    ::testing::Values(ExpandCase{"Lzh5", ok::coLZH5, 0, 95000000, false, ExpandHandler::None},
                      ExpandCase{"Lzh5Keyed", ok::coLZH5, 0x1234567, 95000000, false, ExpandHandler::None},
                      ExpandCase{"LzhKeyedRemovable", ok::coLZH, 99, 400000, true, ExpandHandler::None},
                      ExpandCase{"StoredRemovable", ok::coNone, 0, 1440000, true, ExpandHandler::None},
                      ExpandCase{"RleDrop", ok::coRLE, 5, 1440000, false, ExpandHandler::DropOne},
                      ExpandCase{"Lzh5Stop", ok::coLZH5, 0, 1440000, false, ExpandHandler::StopOne},
                      ExpandCase{"Lzh5Veto", ok::coLZH5, 0, 1440000, false, ExpandHandler::VetoOne},
                      ExpandCase{"Lzh5Abort", ok::coLZH5, 0, 1440000, false, ExpandHandler::AbortAtTenth}),
    [](const ::testing::TestParamInfo<ExpandCase>& info) { return std::string(info.param.name); });

}  // namespace
