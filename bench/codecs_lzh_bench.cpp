// Throughput of the LZH codec, encode and decode, on the first 8 MB of the text and binary corpus.
// Compare with `gzip -6` / `gzip -d` on the same bytes (bench/compare.sh does it for okcode).
#include <benchmark/benchmark.h>

#include "bench/corpus.h"
#include "codecs/coded_stream.h"

namespace {

void BM_LzhEncode(benchmark::State& st) {
    const auto& plain = okbench::Sample<(8 << 20)>(static_cast<int>(st.range(0)));
    ok::TCodingState cs;
    ok::MemoryStream dst;
    dst.Bytes().reserve(plain.size());
    size_t coded = 0;
    for (auto _ : st) {
        ok::ByteViewStream src(plain);
        dst.Seek(0, ok::SeekOrigin::Begin);
        uint32_t sum = 0;
        coded = static_cast<size_t>(
            ok::CodeStream(cs, ok::CodeRequest::Compress(ok::coLZH, src, static_cast<int32_t>(plain.size()), dst), sum));
        benchmark::DoNotOptimize(sum);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(plain.size()));
    st.counters["ratio"] = plain.empty() ? 0.0 : static_cast<double>(coded) / static_cast<double>(plain.size());
}

void BM_LzhDecode(benchmark::State& st) {
    const auto& plain = okbench::Sample<(8 << 20)>(static_cast<int>(st.range(0)));
    const auto coded = okbench::Coded(ok::coLZH, plain);
    ok::TCodingState cs;
    ok::MemoryStream dst;
    dst.Bytes().reserve(plain.size() + 64);
    for (auto _ : st) {
        ok::ByteViewStream src(coded);
        dst.Seek(0, ok::SeekOrigin::Begin);
        uint32_t sum = 0;
        ok::CodeStream(cs,
                       ok::CodeRequest::Expand(ok::coLZH, src, static_cast<int32_t>(coded.size()), dst,
                                               static_cast<int32_t>(plain.size())),
                       sum);
        benchmark::DoNotOptimize(sum);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(plain.size()));
}

}  // namespace

// Argument: 0 text, 1 binaries. Throughput counts plain bytes in both directions.
BENCHMARK(BM_LzhEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzhDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
