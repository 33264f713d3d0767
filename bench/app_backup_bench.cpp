// The backup side at scale: a set that expands to 10,000 ... 100,000 files. Building the lists
// (expansion, in-use test, changed-files test), the exclusion filter, and a whole backup, with
// the time per file and the peak memory of the process.
//
//   bench/app_backup_bench [--benchmark_filter=...]
// The trees are made once per size under $TMPDIR and removed at the end.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/backup_run.h"
#include "app/destination.h"
#include "app/user_interface.h"

namespace fs = std::filesystem;

namespace {

// The static keeps the folder chosen on the first call, and an empty TMPDIR counts as unset. The
// name is the same on every run, so a run can find trees left by an interrupted one.
std::string Root() {
    const char* t = std::getenv("TMPDIR");
    static const std::string root = std::string(t && *t ? t : "/tmp") + "/omnikeep-app-bench";
    return root;
}

// A tree of n small files, 100 to a folder, made once per n.
std::string Tree(size_t n) {
    // Benchmarks that ask for the same n share one tree: the list build and the whole backup at
    // 10,000 files both read tree10000. They must leave its files unchanged.
    static std::map<size_t, std::string> made;
    auto it = made.find(n);
    if (it != made.end()) return it->second;
    const std::string dir = Root() + "/tree" + std::to_string(n) + "/";
    // Leftovers of an earlier run go first, because the benchmarks check for exactly n files.
    fs::remove_all(dir);
    for (size_t i = 0; i < n; ++i) {
        const std::string folder = dir + "d" + std::to_string(i / 100) + "/";
        // File i belongs to folder i / 100, so the folder is made when its first file comes up: d2
        // at i = 200, before file250 needs it.
        if (i % 100 == 0) fs::create_directories(folder);
        std::ofstream(folder + "file" + std::to_string(i) + ".txt") << "content of file " << i << "\n";
    }
    made[n] = dir;
    return dir;
}

// Drops messages so that they neither mix with the results table nor add console output to the
// timing.
class QuietUi : public ok::ConsoleUserInterface {
public:
    void ShowMessage(const std::string&, ok::MessageKind) override {}
};

void BM_BuildBackupList(benchmark::State& st) {
    const size_t n = static_cast<size_t>(st.range(0));
    const std::string tree = Tree(n);
    QuietUi ui;
    ok::AppCore core(ui);
    core.options.subfolders = true;
    core.options.changedOnly = true;
    // With changedOnly on and a zero stamp, the changed-files test has its work to do, yet all n
    // files are still expected in the list.
    core.state.LastBackupStamp = 0;
    // The tree's top folder holds only the d folders, so this mask finds its files through the
    // subfolders option.
    core.backupbox.SetLines({tree + "*.txt"});
    for (auto _ : st) {
        ok::BuildBackupList(core);
        benchmark::DoNotOptimize(core.state.BackupList.data());
    }
    // One core serves all passes, so this also shows that each build replaces the list: two passes
    // that added up would give 2n.
    if (core.state.BackupList.size() != n) st.SkipWithError("wrong file count");
    // Files divided by time, then inverted, is seconds per file: 2 passes over 10,000 files in 0.1
    // s are 200,000 per second, shown as 5u.
    st.counters["ns_per_file"] = benchmark::Counter(static_cast<double>(st.iterations()) * static_cast<double>(n),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ApplyExclusions(benchmark::State& st) {
    const size_t n = static_cast<size_t>(st.range(0));
    std::vector<std::string> list;
    for (size_t i = 0; i < n; ++i)
        list.push_back("/home/ann/data/d" + std::to_string(i / 100) + "/file" + std::to_string(i) + ".txt");
    std::vector<std::string> exclusions;
    // The folders run d0, d7, d14 up to d6993. A list of 10,000 files reaches only d99, so 15
    // exclusions name a folder in it and the other 985 match nothing.
    for (size_t i = 0; i < 1000; ++i) exclusions.push_back("/home/ann/data/d" + std::to_string(i * 7) + "/");
    for (auto _ : st) benchmark::DoNotOptimize(ok::ApplyExclusions(list, exclusions).size());
    st.counters["ns_per_file"] = benchmark::Counter(static_cast<double>(st.iterations()) * static_cast<double>(n),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Linux gives ru_maxrss in KiB. It is the high-water mark of the whole process and does not fall,
// so benchmarks that ran earlier count in it too.
long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void BM_WholeBackup(benchmark::State& st) {
    const size_t n = static_cast<size_t>(st.range(0));
    const std::string tree = Tree(n);
    const std::string dest = Root() + "/dest/";
    const std::string temp = Root() + "/temp/";
    for (auto _ : st) {
        st.PauseTiming();
        fs::remove_all(dest);
        fs::create_directories(dest);
        fs::create_directories(temp);
        QuietUi ui;
        ok::AppCore core(ui);
        core.state.ProgramDir = Root() + "/prog/";
        fs::create_directories(core.state.ProgramDir);
        core.state.SetName = "bench";
        core.state.DestPath = dest;
        core.options.tempFolder = temp;
        core.options.method = ok::coLZH5;
        core.options.changedOnly = false;
        core.options.subfolders = true;
        core.state.AutoMode = true;
        core.backupbox.SetLines({tree + "*.txt"});
        st.ResumeTiming();
        ok::BuildBackupList(core);
        ok::MeasureDestination(core);
        // The run gets its own copy of the list, which therefore has to be taken after
        // BuildBackupList and before RunArchiveBuild.
        core.state.RunList = core.state.BackupList;
        ok::RunArchiveBuild(core);
        if (core.run.last.filesWritten != static_cast<int32_t>(n)) st.SkipWithError("not every file was written");
    }
    st.counters["ns_per_file"] = benchmark::Counter(static_cast<double>(st.iterations()) * static_cast<double>(n),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    st.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
}

}  // namespace

BENCHMARK(BM_BuildBackupList)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ApplyExclusions)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeBackup)->Arg(10000)->Arg(100000)->Unit(benchmark::kSecond)->Iterations(1);

// Written out in place of BENCHMARK_MAIN so that the trees can be removed after the last
// benchmark. If the filter made none, remove_all finds nothing and that is no error.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Root());
    return 0;
}
