// Throughput of the LZH5 codec, encode and decode, on the first 8 MB of the text and binary corpus,
// and the peak heap a coding operation takes (its buffers and the codec's arrays; the streams'
// own memory is outside). Compare with `gzip -6` / `gzip -d` on the same bytes:
//   head -c 8388608 build/corpus/text.bin > t; time gzip -6 -c t > t.gz; time gzip -dc t.gz > /dev/null
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/corpus.h"
#include "codecs/coded_stream.h"

namespace {

// Heap accounting: every allocation of the process goes through here; the peak is read around
// one coding operation.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
std::atomic<bool> g_counting{false};

void* CountedAlloc(size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    if (g_counting.load(std::memory_order_relaxed)) {
        const int64_t live = g_live.fetch_add(static_cast<int64_t>(n)) + static_cast<int64_t>(n);
        int64_t peak = g_peak.load();
        while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
        }
    }
    return static_cast<char*>(p) + 16;
}

void CountedFree(void* q) {
    if (!q) return;
    void* p = static_cast<char*>(q) - 16;
    if (g_counting.load(std::memory_order_relaxed))
        g_live.fetch_sub(static_cast<int64_t>(*static_cast<size_t*>(p)));
    std::free(p);
}

}  // namespace

void* operator new(size_t n) { return CountedAlloc(n); }
void* operator new[](size_t n) { return CountedAlloc(n); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace {

// Runs one operation with the heap counted (the destination's memory is reserved beforehand).
template <typename F>
double PeakKiB(F&& run) {
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    run();
    g_counting = false;
    return static_cast<double>(g_peak.load()) / 1024.0;
}

void BM_Lh5Encode(benchmark::State& st) {
    const auto& plain = okbench::Sample<(8 << 20)>(static_cast<int>(st.range(0)));
    ok::TCodingState cs;
    ok::MemoryStream dst;
    dst.Bytes().reserve(plain.size() + 64);
    size_t coded = 0;
    auto once = [&] {
        ok::ByteViewStream src(plain);
        dst.Seek(0, ok::SeekOrigin::Begin);
        uint32_t sum = 0;
        coded = static_cast<size_t>(
            ok::CodeStream(cs, ok::CodeRequest::Compress(ok::coLZH5, src, static_cast<int32_t>(plain.size()), dst), sum));
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : st) once();
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(plain.size()));
    st.counters["ratio"] = plain.empty() ? 0.0 : static_cast<double>(coded) / static_cast<double>(plain.size());
    st.counters["peak_KiB"] = PeakKiB(once);
}

void BM_Lh5Decode(benchmark::State& st) {
    const auto& plain = okbench::Sample<(8 << 20)>(static_cast<int>(st.range(0)));
    const auto coded = okbench::Coded(ok::coLZH5, plain);
    ok::TCodingState cs;
    ok::MemoryStream dst;
    dst.Bytes().reserve(plain.size() + 512);
    auto once = [&] {
        ok::ByteViewStream src(coded);
        dst.Seek(0, ok::SeekOrigin::Begin);
        uint32_t sum = 0;
        ok::CodeStream(cs,
                       ok::CodeRequest::Expand(ok::coLZH5, src, static_cast<int32_t>(coded.size()), dst,
                                               static_cast<int32_t>(plain.size())),
                       sum);
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : st) once();
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(plain.size()));
    st.counters["peak_KiB"] = PeakKiB(once);
}

// Many small inputs, each its own coding operation on one state, as a backup of small files codes
// them: pieces of 100 to 4,000 bytes cut from the text corpus (4 MB in all). The start-up cost of
// each operation (buffers, table clears) counts here as much as the coding.
void BM_Lh5EncodeSmallFiles(benchmark::State& st) {
    const auto& text = okbench::Sample<(8 << 20)>(0);
    std::vector<std::vector<uint8_t>> pieces;
    uint32_t x = 12345;
    size_t total = 0;
    while (total < (4u << 20)) {
        x = x * 1103515245u + 12345u;
        const size_t size = 100 + (x >> 8) % 3901;
        x = x * 1103515245u + 12345u;
        const size_t at = (x >> 4) % (text.size() - size);
        pieces.emplace_back(text.begin() + static_cast<ptrdiff_t>(at), text.begin() + static_cast<ptrdiff_t>(at + size));
        total += size;
    }
    ok::TCodingState cs;
    ok::MemoryStream dst;
    dst.Bytes().reserve(8192 + 64);
    size_t coded = 0;
    for (auto _ : st) {
        coded = 0;
        for (const auto& piece : pieces) {
            ok::ByteViewStream src(piece);
            dst.Seek(0, ok::SeekOrigin::Begin);
            uint32_t sum = 0;
            try {
                coded += static_cast<size_t>(ok::CodeStream(
                    cs, ok::CodeRequest::Compress(ok::coLZH5, src, static_cast<int32_t>(piece.size()), dst), sum));
            } catch (const ok::EUnableToCompress&) {
                coded += piece.size();
            }
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(total));
    st.counters["files"] = static_cast<double>(pieces.size());
    st.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(total);
}

}  // namespace

// Argument: 0 text, 1 binaries. Throughput counts plain bytes in both directions.
// Large inputs are coded on several threads: the speed is that of the clock on the wall.
BENCHMARK(BM_Lh5Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lh5EncodeSmallFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lh5Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
