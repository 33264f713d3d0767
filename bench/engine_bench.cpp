// Archive engine throughput: 10,000 small files and one 200 MB file through CompressFiles and
// ExpandFiles, against bare CodeStream over the same bytes in memory; and expansion with a
// selection list growing to 100,000 names (should scale linearly).
//
//   build-XXX/bench/engine_bench --benchmark_filter=. --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include "bench/corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/coded_stream.h"
#include "engine/archive_format.h"
#include "engine/archiver.h"
#include "engine/strong_hash.h"
#include "platform/file_date.h"
#include "platform/file_system.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 10000;
// Has to stay below 2^31, since the bare coding calls pass it as an int32_t.
constexpr size_t kLargeSize = 200u * 1000 * 1000;

// The input files on disk, with the large one also held in memory so that the bare coder gets the
// same bytes as the engine. The constructor makes everything and the destructor removes the
// folder, including the archives and output the benchmarks put under it.
struct Corpus {
    std::string root;
    ok::TStringList smallFiles;
    int64_t smallBytes = 0;
    std::string largeFile;
    std::vector<uint8_t> large;

    Corpus() {
        const char* tmp = std::getenv("TMPDIR");
        std::string base = (tmp && *tmp ? tmp : "/tmp");
        std::string tmpl = base + "/okbench-XXXXXX";
        // mkdtemp writes the folder's final name over the X's in tmpl, so root can be taken only
        // after it.
        if (!mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string dir = root + "/src/d" + std::to_string(i / 100);
            if (i % 100 == 0) fs::create_directories(dir);
            const std::string path = dir + "/file" + std::to_string(i) + ".txt";
            // Sizes spread over 200 to 4,199 bytes without a random source: i = 1 gives 200 + 3919
            // = 4119, i = 2 gives 200 + 3838 = 4038. The index as seed varies the contents from
            // file to file and repeats them on every run.
            const auto data = okbench::TextLike(200 + (i * 7919) % 4000, static_cast<uint32_t>(i));
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                        static_cast<std::streamsize>(data.size()));
            smallFiles.push_back(path);
            smallBytes += static_cast<int64_t>(data.size());
        }
        large = okbench::TextLike(kLargeSize, 99);
        fs::create_directories(root + "/big");
        largeFile = root + "/big/large.bin";
        std::ofstream(largeFile, std::ios::binary).write(reinterpret_cast<const char*>(large.data()),
                                                          static_cast<std::streamsize>(large.size()));
    }
    ~Corpus() {
        // With an error code remove_all reports a failed removal without throwing; an exception
        // leaving a destructor would end the process.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on the first call, which the benchmarks make before their timed loop, so the cost of
// writing the files is not measured. A run whose filter selects only the hash benchmark never
// builds it.
Corpus& TheCorpus() {
    static Corpus c;
    return c;
}

// Tells whether a method works by a round trip of 20,000 bytes: runs of 'r' broken at every
// seventh position by the low byte of the index, such as 7 at 7 and 3 at 259. An exception from
// the codec or a result that differs both give false, and the benchmark is then skipped with a
// message.
bool Available(ok::TCompressionMethod m) {
    try {
        ok::TCodingState s;
        std::vector<uint8_t> text(20000, 'r');
        for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<uint8_t>(i);
        ok::MemoryStream src(text), dst;
        uint32_t sum = 0;
        const int32_t n = ok::CodeStream(s, ok::CodeRequest::Compress(m, src, 20000, dst), sum);
        ok::MemoryStream coded(dst.Bytes()), back;
        ok::CodeStream(s, ok::CodeRequest::Expand(m, coded, n, back, 20000), sum);
        return back.Bytes() == text;
    } catch (const ok::Exception&) {
        return false;
    }
}

// The benchmark argument is an index into this table, so the reports show method:0 for coNone up
// to method:3 for coLZH5. The DenseRange in OK_METHODS must follow its length.
const ok::TCompressionMethod kMethods[] = {ok::coNone, ok::coRLE, ok::coLZH, ok::coLZH5};

void CompressTree(benchmark::State& state, bool large) {
    const auto method = kMethods[state.range(0)];
    if (!Available(method)) {
        state.SkipWithError("codec not built yet");
        return;
    }
    Corpus& c = TheCorpus();
    const std::string archive = c.root + (large ? "/large.arc" : "/small.arc");
    for (auto _ : state) {
        // Every pass starts without an archive, so none adds to or replaces the one before. The
        // removal and the copy of the file list below are part of the measured time.
        fs::remove(archive);
        ok::TStringList files = large ? ok::TStringList{c.largeFile} : c.smallFiles;
        ok::TArchiver a;
        a.SetTargetPath(c.root + (large ? "/big" : "/src"));
        a.CompressFiles(archive, files, method);
        benchmark::DoNotOptimize(files.data());
    }
    const int64_t bytes = large ? static_cast<int64_t>(kLargeSize) : c.smallBytes;
    state.SetBytesProcessed(state.iterations() * bytes);
    // Read from the archive the last pass left. An 80 MB archive of the 200 MB file gives 40.
    // Entry headers and names are included, so small files carry more overhead here than the large
    // one.
    state.counters["ratio%"] = 100.0 * static_cast<double>(fs::file_size(archive)) / static_cast<double>(bytes);
}

void ExpandTree(benchmark::State& state, bool large) {
    const auto method = kMethods[state.range(0)];
    if (!Available(method)) {
        state.SkipWithError("codec not built yet");
        return;
    }
    Corpus& c = TheCorpus();
    // A name of its own, so that expansion does not depend on the compression benchmarks having
    // run or on what they left behind.
    const std::string archive = c.root + (large ? "/large-x.arc" : "/small-x.arc");
    {
        fs::remove(archive);
        ok::TStringList files = large ? ok::TStringList{c.largeFile} : c.smallFiles;
        ok::TArchiver a;
        a.SetTargetPath(c.root + (large ? "/big" : "/src"));
        a.CompressFiles(archive, files, method);
    }
    for (auto _ : state) {
        // The output of the pass before is removed off the clock, so each pass creates its files
        // anew instead of overwriting them.
        state.PauseTiming();
        fs::remove_all(c.root + "/out");
        state.ResumeTiming();
        ok::TArchiver a;
        // The output folder has just been removed, so the archiver has to create the folders it
        // writes into.
        a.MakeDirectories = true;
        a.SetTargetPath(c.root + "/out");
        // No selection list here: the whole archive is expanded, which the byte count below relies
        // on.
        a.ExpandFiles(archive, nullptr);
    }
    state.SetBytesProcessed(state.iterations() * (large ? static_cast<int64_t>(kLargeSize) : c.smallBytes));
}

// The same bytes through one bare CodeStream call each way, in memory: the engine's floor.
void BareCodeStream(benchmark::State& state, bool expand) {
    const auto method = kMethods[state.range(0)];
    if (!Available(method)) {
        state.SkipWithError("codec not built yet");
        return;
    }
    Corpus& c = TheCorpus();
    ok::TCodingState s;
    uint32_t sum = 0;
    std::vector<uint8_t> coded;
    {
        ok::MemoryStream src(c.large), dst;
        dst.Bytes().reserve(c.large.size());
        try {
            // Coded once ahead of the loop as the input for the expanding direction; the
            // compressing direction does not use the result.
            ok::CodeStream(s, ok::CodeRequest::Compress(method, src, static_cast<int32_t>(kLargeSize), dst), sum);
            coded = std::move(dst.Bytes());
        } catch (const ok::EUnableToCompress&) {
            coded = c.large;
        }
    }
    for (auto _ : state) {
        if (expand) {
            ok::ByteViewStream src(coded);
            ok::MemoryStream dst;
            // Reserving the full size keeps the output from growing in steps, whose copying would
            // otherwise be charged to the coder.
            dst.Bytes().reserve(kLargeSize);
            ok::CodeStream(s,
                           ok::CodeRequest::Expand(method, src, static_cast<int32_t>(coded.size()), dst,
                                                   static_cast<int32_t>(kLargeSize)),
                           sum);
            benchmark::DoNotOptimize(dst.Bytes().data());
        } else {
            ok::ByteViewStream src(c.large);
            ok::MemoryStream dst;
            dst.Bytes().reserve(kLargeSize);
            // An input the method cannot shrink is no failure of the benchmark: the time spent
            // trying still counts.
            try {
                ok::CodeStream(s, ok::CodeRequest::Compress(method, src, static_cast<int32_t>(kLargeSize), dst), sum);
            } catch (const ok::EUnableToCompress&) {
            }
            benchmark::DoNotOptimize(dst.Bytes().data());
        }
    }
    // Plain bytes are counted in both directions, so the rates can be set beside those of
    // CompressTree and ExpandTree.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeSize));
}

void BM_CompressSmallFiles(benchmark::State& s) { CompressTree(s, false); }
void BM_ExpandSmallFiles(benchmark::State& s) { ExpandTree(s, false); }
void BM_CompressLargeFile(benchmark::State& s) { CompressTree(s, true); }
void BM_ExpandLargeFile(benchmark::State& s) { ExpandTree(s, true); }
void BM_BareCompressLarge(benchmark::State& s) { BareCodeStream(s, false); }
void BM_BareExpandLarge(benchmark::State& s) { BareCodeStream(s, true); }

// The common tail of the registrations below, one run per method. Wall-clock time is used so that
// waiting for the disk and work on other threads count; CPU time of the calling thread would leave
// them out.
#define OK_METHODS ArgName("method")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()
BENCHMARK(BM_CompressSmallFiles)->OK_METHODS->Iterations(3);
BENCHMARK(BM_ExpandSmallFiles)->OK_METHODS->Iterations(3);
BENCHMARK(BM_CompressLargeFile)->OK_METHODS->Iterations(2);
BENCHMARK(BM_ExpandLargeFile)->OK_METHODS->Iterations(2);
BENCHMARK(BM_BareCompressLarge)->OK_METHODS->Iterations(2);
BENCHMARK(BM_BareExpandLarge)->OK_METHODS->Iterations(2);

// An archive of n entries (in memory) expanded with a selection of n names, of which one in a
// hundred is in the archive: time should grow linearly with n.
void BM_ExpandWithSelection(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    ok::MemoryStream archive;
    {
        ok::ArchiveHeader h;
        const auto hb = ok::EncodeArchiveHeader(h);
        archive.Write(hb.data(), hb.size());
        for (int i = 0; i < n; ++i) {
            const std::string name = "Folder\\Entry" + std::to_string(i) + ".TXT";
            ok::EntryHeader e;
            e.NameLength = static_cast<int16_t>(name.size());
            e.FileDate = ok::kFatDate1980 + 1;
            e.ExpandedSize = e.CompressedSize = 1;
            // Each entry stores the single byte x, so both sizes are 1 and the checksum is that
            // byte's own value.
            e.Checksum = 'x';
            const auto eb = ok::EncodeEntryHeader(e);
            archive.Write(eb.data(), eb.size());
            archive.Write(name.data(), name.size());
            archive.Write("x", 1);
        }
    }
    ok::TStringList selection;
    // Names 0, 100, 200 and so on are in the archive but written here in lower case, so they are
    // found only if the comparison ignores case. The other 99 of each hundred match no entry.
    for (int i = 0; i < n; ++i)
        selection.push_back(i % 100 == 0 ? "folder\\entry" + std::to_string(i) + ".txt"
                                         : "Other\\Missing" + std::to_string(i) + ".txt");
    Corpus& c = TheCorpus();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(c.root + "/sel");
        // ExpandStream changes the list it is given and reads the archive to its end, so each pass
        // needs a fresh copy and a rewound stream, both prepared off the clock.
        ok::TStringList sel = selection;
        archive.Seek(0, ok::SeekOrigin::Begin);
        state.ResumeTiming();
        ok::TArchiver a;
        a.MakeDirectories = true;
        a.SetTargetPath(c.root + "/sel");
        a.ExpandStream(archive, &sel);
        // The names that were found are what should remain: one for each started hundred, so n =
        // 16384 gives 16483 / 100 = 164, for the indexes 0 to 16300.
        if (sel.size() != static_cast<size_t>((n + 99) / 100)) state.SkipWithError("wrong selection result");
    }
    state.SetComplexityN(n);
}
// Range keeps both ends and fills in the powers of two between them: 12500, 16384, 32768, 65536
// and 100000. Complexity fits the times to a straight line in n and reports how far they stray
// from it.
BENCHMARK(BM_ExpandWithSelection)->RangeMultiplier(2)->Range(12500, 100000)->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace


// The strong per-file checksum over a buffer in memory (XXH3-128), in one call and in the 1 MiB
// pieces a backup reads; bytes per second set, to put beside a coder's rate.
void BM_StrongHash(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    ok::StrongHash hash;
    for (auto _ : state) {
        // One hash object serves all passes, so it must be cleared or each result would also cover
        // the earlier data.
        hash.Reset();
        // min cuts the last piece to what is left: 4,096 bytes go in one Update, 64 MiB in 64 of
        // them.
        for (size_t at = 0; at < size; at += 1 << 20) hash.Update(data.data() + at, std::min<size_t>(1 << 20, size - at));
        benchmark::DoNotOptimize(hash.Final());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_StrongHash)->Arg(4096)->Arg(64 << 20);

BENCHMARK_MAIN();
