// The file search's filtering after the walk: each walked path looked up in the backup's file
// list, then the hits filtered by the exclusion lines and kept once. N walked paths against a
// backup list of N paths and 1,000 exclusion lines; the time per file should stay flat as N grows.
// BM_LinearFilter runs the same rules one line at a time for comparison (small N only).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "search/search_filter.h"

namespace {

struct Data {
    std::vector<std::string> walked;
    std::vector<std::string> backup;
    std::vector<std::string> exclusions;
};

struct Rng {
    uint64_t x;
    uint32_t Next(uint32_t n) {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(x >> 33) % n;
    }
};

std::string Folder(Rng& r) {
    return "/home/ann/projects/p" + std::to_string(r.Next(100)) + "/src/mod" + std::to_string(r.Next(200)) + "/";
}

const char* const kExt[] = {"doc", "txt", "cpp", "h", "png", "html"};

Data Make(size_t n) {
    Rng r{12345};
    Data d;
    d.walked.reserve(n);
    for (size_t i = 0; i < n; ++i)
        d.walked.push_back(Folder(r) + "file" + std::to_string(i) + "." + kExt[r.Next(6)]);
    // A third of the walk is already in the backup (some with another letter case), the rest of
    // the backup lies elsewhere.
    d.backup.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (i % 3 == 0) {
            std::string p = d.walked[r.Next(static_cast<uint32_t>(n))];
            if (i % 2) p[1] = 'H';
            d.backup.push_back(p);
        } else {
            d.backup.push_back("/srv/share/b" + std::to_string(i) + ".dat");
        }
    }
    // 1,000 lines: folders of the walked tree (about 5% of it), deeper and shallower ones, and
    // lines of other trees, in both cases.
    for (int i = 0; i < 1000; ++i) {
        std::string line = Folder(r);
        switch (i % 4) {
            case 0: break;
            case 1: line = ok::LowerCaseAscii(line); line[1] = 'H'; break;
            case 2: line += "deep" + std::to_string(i) + "/"; break;
            case 3: line = "/var/cache/app" + std::to_string(i) + "/"; break;
        }
        d.exclusions.push_back(line);
    }
    return d;
}

const Data& DataFor(size_t n) {
    static std::vector<std::pair<size_t, Data>> cache;
    for (const auto& [k, v] : cache)
        if (k == n) return v;
    cache.emplace_back(n, Make(n));
    return cache.back().second;
}

void Report(benchmark::State& st, size_t n, size_t results) {
    st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(n));
    st.counters["per_file"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    st.counters["results"] = static_cast<double>(results);
}

void BM_SearchFilter(benchmark::State& st) {
    const size_t n = static_cast<size_t>(st.range(0));
    const Data& d = DataFor(n);
    size_t results = 0;
    for (auto _ : st) {
        // The search hands its walked strings on rather than copying them.
        st.PauseTiming();
        std::vector<std::string> walked = d.walked;
        st.ResumeTiming();
        const ok::SearchFilter filter(d.backup, d.exclusions);
        std::vector<std::string> hits;
        for (size_t i = walked.size(); i-- > 0;)
            if (!filter.InBackupList(walked[i])) hits.push_back(std::move(walked[i]));
        const auto out = filter.Results(std::move(hits));
        results = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(st, n, results);
}

void BM_LinearFilter(benchmark::State& st) {
    const size_t n = static_cast<size_t>(st.range(0));
    const Data& d = DataFor(n);
    size_t results = 0;
    for (auto _ : st) {
        std::vector<std::string> hits;
        for (size_t i = d.walked.size(); i-- > 0;) {
            bool in = false;
            for (const auto& b : d.backup) in = in || ok::SameTextAscii(b, d.walked[i]);
            if (!in) hits.push_back(d.walked[i]);
        }
        std::vector<std::string> out;
        for (size_t i = hits.size(); i-- > 0;) {
            bool drop = false;
            for (const auto& l : d.exclusions) drop = drop || ok::StartsWithTextAscii(hits[i], l);
            for (const auto& o : out) drop = drop || ok::SameTextAscii(o, hits[i]);
            if (!drop) out.push_back(hits[i]);
        }
        results = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Report(st, n, results);
}

}  // namespace

BENCHMARK(BM_SearchFilter)->Arg(10000)->Arg(20000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearFilter)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
