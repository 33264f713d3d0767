// The restore side with many files: an archive is listed into the restore list
// (LoadArchiveList), and restored to where its files came from (RestoreNow with every line
// selected), for 10,000 to 100,000 small files. The time per file should stay flat.
//
// A segmented archive holds at most 65,535 contained archives. The backup's own shape (one file
// per contained archive) is measured up to 60,000 files; archives of two files each (from one
// folder, as a mask line gives them) carry 100,000 files in 50,000 lines.
// BM_BeforeExpand measures the selection step alone on an archive list in memory (every other
// line selected, Overwrite on so that no file is looked at).
//
//   build-XXX/bench/restore_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "bench/corpus.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "restore/restore_list.h"
#include "restore/restore_run.h"
#include "restore/restore_side.h"
#include "segment/seg_archiver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMaxFiles = 100000;

struct Shape {
    int files;
    int perArchive;
};
const Shape kShapes[] = {{10000, 1}, {30000, 1}, {60000, 1}, {10000, 2}, {50000, 2}, {100000, 2}};

std::string ShapeName(const Shape& s) { return "s" + std::to_string(s.files) + "x" + std::to_string(s.perArchive); }

// 100,000 small files in folders of 100, one archive per shape, then the files moved away so
// that a restore to their original location writes them anew.
struct Corpus {
    std::string root, src, tmp, archives, prog;
    std::vector<std::string> files;

    Corpus() {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/okbench-restore-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl + "/";
        src = root + "src/";
        tmp = root + "tmp";
        archives = root + "archives/";
        prog = root + "prog/";
        for (const auto& d : {tmp, archives, prog}) fs::create_directories(d);
        for (int i = 0; i < kMaxFiles; ++i) {
            const std::string dir = src + "d" + std::to_string(i / 100) + "/";
            if (i % 100 == 0) fs::create_directories(dir);
            const std::string path = dir + "file" + std::to_string(i) + ".txt";
            const auto data = okbench::TextLike(100 + (i * 7919) % 300, static_cast<uint32_t>(i), false);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            files.push_back(path);
        }
        for (const Shape& s : kShapes) Build(s);
        fs::rename(root + "src", root + "moved");
    }
    ~Corpus() { fs::remove_all(root); }

    void Build(const Shape& shape) {
        ok::TSegArchiver a;
        a.SegPopUp = false;
        a.SetSegDir(archives);
        a.SetSegBaseName(ShapeName(shape));
        a.SetSegTmpDir(tmp);
        a.SetSegSize(2100000000);
        ok::TSegArcList list;
        for (int i = 0; i < shape.files; i += shape.perArchive) {
            ok::TSegArc arc;
            arc.Template = files[static_cast<size_t>(i)];
            arc.BaseDir = ok::ExtractFilePath(arc.Template);
            for (int k = 0; k < shape.perArchive; ++k) arc.FileList.push_back(files[static_cast<size_t>(i + k)]);
            list.push_back(std::move(arc));
        }
        a.SegCompressArcList(list, ok::coLZH5);
    }
};

Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

// A core without windows, opened on the archive of one shape.
struct Session {
    ok::ConsoleUserInterface ui;
    ok::AppCore core{ui};
    explicit Session(const Shape& shape) {
        Corpus& c = TheCorpus();
        core.state.ProgramDir = c.prog;
        core.options.tempFolder = c.tmp;
        core.state.SetName = ShapeName(shape);
        core.SegBuilder.SetSegDir(c.archives);
    }
};

void SetPerFile(benchmark::State& state, int files) {
    state.counters["files"] = files;
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(files),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_LoadArchiveList(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    Session s(shape);
    for (auto _ : state) {
        ok::ClearRestoreList(s.core);
        if (!ok::LoadArchiveList(s.core)) state.SkipWithError("the archive did not list");
        benchmark::DoNotOptimize(s.core.pickedbox.Count());
    }
    state.SetLabel(ShapeName(shape) + " lines=" + std::to_string(s.core.pickedbox.Count()));
    SetPerFile(state, shape.files);
}

void BM_Restore(benchmark::State& state) {
    const Shape& shape = kShapes[state.range(0)];
    Session s(shape);
    Corpus& c = TheCorpus();
    int32_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(c.src);
        ok::ClearRestoreList(s.core);
        ok::LoadArchiveList(s.core);
        s.core.pickedbox.SelectAll();
        state.ResumeTiming();
        const ok::RestoreResult r = ok::RestoreNow(s.core, ok::RestoreControls{false, true, ""});
        state.PauseTiming();
        if (!r.finished) state.SkipWithError(r.error.c_str());
        written = r.filesWritten;
        ok::FinishRestore(s.core);
        state.ResumeTiming();
    }
    if (written != shape.files) state.SkipWithError("not every file was restored");
    fs::remove_all(c.src);
    state.SetLabel(ShapeName(shape));
    SetPerFile(state, shape.files);
}

void BM_BeforeExpand(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ok::ConsoleUserInterface ui;
    ok::AppCore core(ui);
    ok::TSegArcList list;
    ok::RestoreChoices choices;
    choices.controls = ok::RestoreControls{true, true, ""};
    for (int i = 0; i < n; ++i) {
        ok::TSegArc arc;
        arc.Template = "/data/d" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".txt";
        arc.BaseDir = ok::ExtractFilePath(arc.Template);
        arc.ArcNumber = static_cast<uint16_t>(i);
        arc.FileList = {ok::ExtractFileName(arc.Template)};
        choices.lines.push_back(arc.Template);
        choices.lineEntries.push_back(static_cast<uint16_t>(i));
        choices.selected.push_back(i % 2 == 0 ? 1 : 0);
        list.push_back(std::move(arc));
    }
    size_t left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ok::TSegArcList work = list;
        core.pickedbox.SetLines(choices.lines);
        ok::RestoreSideOf(core).lineEntries = choices.lineEntries;
        state.ResumeTiming();
        left = ok::ApplyRestoreChoices(core, work, choices);
        benchmark::DoNotOptimize(work.data());
    }
    if (left != static_cast<size_t>((n + 1) / 2)) state.SkipWithError("wrong selection");
    SetPerFile(state, n);
}

}  // namespace

BENCHMARK(BM_BeforeExpand)->Arg(10000)->Arg(30000)->Arg(65000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadArchiveList)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
