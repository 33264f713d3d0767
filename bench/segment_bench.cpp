// Segmented archives against the bare engine: 10,000 small files and one 200 MB file built with
// SegBuild and restored with SegRestore, beside TArchiver CompressFiles / ExpandFiles on the same
// data. SegBuild runs as the program uses it (one source line, and so one contained archive, per
// file) and with one line for the whole tree (one contained archive). The scaling runs build
// 2,500 to 20,000 one-file archives and report the time and the heap kept per file.
//
//   build-XXX/bench/segment_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "bench/corpus.h"
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "platform/file_system.h"
#include "segment/seg_archiver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 10000;
// The scaling runs and Lines take the first n paths of the corpus by iterator arithmetic, so this
// must be no smaller than kSmallFiles and the largest count registered for BM_SegBuildScaling.
constexpr int kMaxScaling = 20000;
constexpr size_t kLargeSize = 200u * 1000 * 1000;
constexpr int32_t kSegSize = 95000000;

// The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
// closed before the function returns.
void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                static_cast<std::streamsize>(data.size()));
}

struct Corpus {
    std::string root;
    ok::TStringList smallFiles;  // kMaxScaling files; the first kSmallFiles are "the small files"
    int64_t smallBytes = 0;      // of the first kSmallFiles
    std::string largeFile;

    Corpus() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/okbench-seg-XXXXXX";
        // mkdtemp writes the generated name over the X's in place, which is why it gets the
        // string's own buffer and root is copied from it afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        for (int i = 0; i < kMaxScaling; ++i) {
            // A hundred files share a directory: file 250 goes to /src/d2, file 10000 to
            // /more/d100. The files beyond kSmallFiles stay out of /src so that the one-line run,
            // which takes the whole of /src, covers the same files as the other kinds.
            const std::string dir = root + (i < kSmallFiles ? "/src/d" : "/more/d") + std::to_string(i / 100);
            if (i % 100 == 0) fs::create_directories(dir);
            const std::string path = dir + "/file" + std::to_string(i) + ".txt";
            // Sizes run from 200 to 4199 bytes in a scattered but repeatable order: file 1 has 200
            // + 3919 = 4119 bytes, file 2 has 200 + 3838 = 4038.
            const auto data = okbench::TextLike(200 + (i * 7919) % 4000, static_cast<uint32_t>(i));
            WriteFile(path, data);
            smallFiles.push_back(path);
            if (i < kSmallFiles) smallBytes += static_cast<int64_t>(data.size());
        }
        fs::create_directories(root + "/big");
        largeFile = root + "/big/large.bin";
        WriteFile(largeFile, okbench::TextLike(kLargeSize, 99));
    }
    ~Corpus() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing, which in a destructor
        // would end the program.
        fs::remove_all(root, ec);
    }
};

// Built at the first call and removed at program exit. Each benchmark calls this ahead of its
// timed loop, so the cost of writing the corpus stays out of the results.
Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    // Blocks that malloc maps on their own are not part of uordblks, so hblkhd is added; otherwise
    // large allocations would be missed.
    return m.uordblks + m.hblkhd;
}

// The order follows the enum values, so a benchmark's method argument is both the index here and
// the number of the method: 2 is coLZH, 4 is coLZH5.
const ok::TCompressionMethod kMethods[] = {ok::coNone, ok::coRLE, ok::coLZH, ok::coCustom, ok::coLZH5};

void Configure(ok::TSegArchiver& a, const std::string& name) {
    Corpus& c = TheCorpus();
    a.SegPopUp = false;
    a.SetSegBaseName(name);
    a.SetSegDir(c.root + "/segs");
    a.SetSegTmpDir(c.root + "/tmp");
    a.SetSegSize(kSegSize);
    a.MakeDirectories = true;
}

void RemoveSegments(const std::string& name) {
    Corpus& c = TheCorpus();
    std::error_code ec;
    // Counts up through .001, .010, .100 and stops at the first number that cannot be removed, so
    // a name with no segments costs one call.
    for (int n = 1; fs::remove(c.root + "/segs/" + name + "." + (n < 10 ? "00" : n < 100 ? "0" : "") + std::to_string(n), ec);
         ++n) {
    }
}

// Kinds of run: 0 = bare engine, 1 = SegBuild one line per file, 2 = SegBuild one line in all.
ok::TStringList Lines(int kind, bool large) {
    Corpus& c = TheCorpus();
    if (large) return {c.largeFile};
    if (kind == 2) return {c.root + "/src/*.*"};
    return ok::TStringList(c.smallFiles.begin(), c.smallFiles.begin() + kSmallFiles);
}

void Build(benchmark::State& state, bool large) {
    const int kind = static_cast<int>(state.range(0));
    const auto method = kMethods[state.range(1)];
    Corpus& c = TheCorpus();
    // The + binds tighter than the conditional, so the kind is appended to the small name alone:
    // "small1", but plain "large".
    const std::string name = large ? "large" : "small" + std::to_string(kind);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts with no output from the one before, and the deletion is not timed.
        RemoveSegments(name);
        fs::remove(c.root + "/" + name + ".arc");
        state.ResumeTiming();
        if (kind == 0) {
            ok::TStringList files = Lines(1, large);
            ok::TArchiver a;
            a.SetTargetPath(c.root + (large ? "/big" : "/src"));
            a.CompressFiles(c.root + "/" + name + ".arc", files, method);
        } else {
            ok::TSegBuilder b;
            Configure(b, name);
            b.SegMultiArc = true;
            b.SegCompType = method;
            b.SegSource = Lines(kind, large);
            b.SegBuild();
        }
    }
    // Counts plain bytes, not coded ones, so that rates can be compared between methods.
    state.SetBytesProcessed(state.iterations() * (large ? static_cast<int64_t>(kLargeSize) : c.smallBytes));
}

void Restore(benchmark::State& state, bool large) {
    const int kind = static_cast<int>(state.range(0));
    const auto method = kMethods[state.range(1)];
    Corpus& c = TheCorpus();
    // The -x keeps these archives apart from those Build leaves in the same corpus.
    const std::string name = large ? "large-x" : "small-x" + std::to_string(kind);
    const std::string from = c.root + (large ? "/big" : "/src");
    const std::string out = c.root + "/out";
    RemoveSegments(name);
    ok::TStringList files = Lines(1, large);
    if (kind == 0) {
        fs::remove(c.root + "/" + name + ".arc");
        ok::TArchiver a;
        a.SetTargetPath(from);
        a.CompressFiles(c.root + "/" + name + ".arc", files, method);
    } else {
        ok::TSegBuilder b;
        Configure(b, name);
        b.SegMultiArc = true;
        b.SegCompType = method;
        b.SegSource = Lines(kind, large);
        b.SegBuild();
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the output tree makes each iteration create its files and directories anew.
        fs::remove_all(out);
        state.ResumeTiming();
        if (kind == 0) {
            ok::TArchiver a;
            a.MakeDirectories = true;
            a.SetTargetPath(out);
            a.ExpandFiles(c.root + "/" + name + ".arc", nullptr);
        } else {
            ok::TSegBuilder r;
            Configure(r, name);
            r.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
                // Moves each archive's base from the source tree to the output tree: root/src/d3
                // loses the prefix root/src and becomes root/out/d3. Each BaseDir must begin with
                // from, as the cut goes by length alone and substr throws if the path is shorter.
                for (auto& arc : list) arc.BaseDir = out + arc.BaseDir.substr(from.size());
            };
            r.SegRestore();
        }
    }
    state.SetBytesProcessed(state.iterations() * (large ? static_cast<int64_t>(kLargeSize) : c.smallBytes));
}

// Reading the archive list only (the restore's first step and the verify pass).
void BM_SegListSmall(benchmark::State& state) {
    Corpus& c = TheCorpus();
    const std::string name = "list";
    {
        RemoveSegments(name);
        ok::TSegBuilder b;
        Configure(b, name);
        b.SegMultiArc = true;
        b.SegCompType = ok::coLZH;
        b.SegSource = Lines(1, false);
        b.SegBuild();
    }
    for (auto _ : state) {
        // A new component for each iteration, so no list is carried over from the last one.
        ok::TSegBuilder l;
        Configure(l, name);
        l.SegList();
        benchmark::DoNotOptimize(l.SegSource.data());
    }
    state.SetItemsProcessed(state.iterations() * kSmallFiles);
    (void)c;
}

// One-file archives, n of them: time per file and heap kept per file after the build (the
// archive list itself, which the component keeps until the next operation).
void BM_SegBuildScaling(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    Corpus& c = TheCorpus();
    const std::string name = "scale";
    double heapPerFile = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoveSegments(name);
        ok::TSegBuilder b;
        Configure(b, name);
        b.SegMultiArc = true;
        b.SegCompType = ok::coRLE;
        // Made before the baseline is read and then moved, not copied, so the path strings are not
        // charged to the build.
        ok::TStringList lines(c.smallFiles.begin(), c.smallFiles.begin() + static_cast<std::ptrdiff_t>(n));
        const size_t before = HeapInUse();
        state.ResumeTiming();
        b.SegSource = std::move(lines);
        b.SegBuild();
        state.PauseTiming();
        // Read while b is still alive, so what it keeps is counted. The min holds the unsigned
        // difference at 0 if the heap shrank: 400 now against 500 before gives 400 - 400.
        heapPerFile = static_cast<double>(HeapInUse() - std::min(HeapInUse(), before)) / static_cast<double>(n);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
    state.counters["heap_per_file_B"] = heapPerFile;
}

// The engine and segment wrappers have the same bodies; the kind given at registration decides
// what runs, so the BM_Engine names need kind 0 and the BM_Seg names 1 or 2.
void BM_EngineCompressSmall(benchmark::State& s) { Build(s, false); }
void BM_EngineExpandSmall(benchmark::State& s) { Restore(s, false); }
void BM_SegBuildSmall(benchmark::State& s) { Build(s, false); }
void BM_SegRestoreSmall(benchmark::State& s) { Restore(s, false); }
void BM_EngineCompressLarge(benchmark::State& s) { Build(s, true); }
void BM_EngineExpandLarge(benchmark::State& s) { Restore(s, true); }
void BM_SegBuildLarge(benchmark::State& s) { Build(s, true); }
void BM_SegRestoreLarge(benchmark::State& s) { Restore(s, true); }

// Wall-clock time is used because LZH5 can share a large input among threads, whose work the main
// thread's CPU time would not show.
#define OK_RUN(kind) ArgNames({"kind", "method"})->Args({kind, 2})->Args({kind, 4})->Unit(benchmark::kMillisecond)->UseRealTime()
// A fixed iteration count also spares the trial runs the library would otherwise make to choose
// one, each of which would repeat the setup.
BENCHMARK(BM_EngineCompressSmall)->OK_RUN(0)->Iterations(2);
BENCHMARK(BM_SegBuildSmall)->OK_RUN(1)->Iterations(2);
BENCHMARK(BM_SegBuildSmall)->OK_RUN(2)->Iterations(2);
BENCHMARK(BM_EngineExpandSmall)->OK_RUN(0)->Iterations(2);
BENCHMARK(BM_SegRestoreSmall)->OK_RUN(1)->Iterations(2);
BENCHMARK(BM_SegRestoreSmall)->OK_RUN(2)->Iterations(2);
BENCHMARK(BM_SegListSmall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// The large file has no kind 2 run, since Lines returns the same single path for kinds 1 and 2.
BENCHMARK(BM_EngineCompressLarge)->OK_RUN(0)->Iterations(1);
BENCHMARK(BM_SegBuildLarge)->OK_RUN(1)->Iterations(1);
BENCHMARK(BM_EngineExpandLarge)->OK_RUN(0)->Iterations(1);
BENCHMARK(BM_SegRestoreLarge)->OK_RUN(1)->Iterations(1);
BENCHMARK(BM_SegBuildScaling)->ArgName("files")->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// Stays outside the namespace because it defines main.
BENCHMARK_MAIN();
