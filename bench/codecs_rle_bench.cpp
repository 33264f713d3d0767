// Throughput of the coded stream itself (stored) and of the RLE codec, on the corpus.
#include <benchmark/benchmark.h>

#include "bench/corpus.h"
#include "codecs/coded_stream.h"

namespace {

// All three inputs are built on the first call, whichever one is asked for, and then shared by the
// benchmarks. Any argument other than 0 or 1 selects the generated runs.
const std::vector<uint8_t>& Data(int which) {
    static const auto text = okbench::LoadCorpus("text.bin", 16 << 20);
    static const auto binary = okbench::LoadCorpus("binary.bin", 16 << 20);
    static const auto runs = [] {
        std::vector<uint8_t> v;
        uint32_t x = 7;
        while (v.size() < (16u << 20)) {
            // Bits 16 and up of x give a run length of 1 to 40, bits 8 to 15 the byte repeated.
            // The last run is not cut, so the data may end up to 39 bytes past 16 MiB.
            x = x * 1103515245 + 12345;
            v.insert(v.end(), (x >> 16) % 40 + 1, static_cast<uint8_t>(x >> 8));
        }
        return v;
    }();
    return which == 0 ? text : which == 1 ? binary : runs;
}

void Code(benchmark::State& st, ok::TCompressionMethod m, bool expand) {
    const auto& plain = Data(static_cast<int>(st.range(0)));
    ok::TCodingState cs;
    std::vector<uint8_t> input = plain;
    // Decoding needs coded input, made once here so that its cost stays out of the timed loop.
    if (expand) {
        ok::MemoryStream src(plain), dst;
        uint32_t sum;
        ok::CodeStream(cs, ok::CodeRequest::Compress(m, src, static_cast<int32_t>(plain.size()), dst), sum);
        input = dst.Bytes();
    }
    ok::MemoryStream dst;
    dst.Bytes().reserve(plain.size() * 2);
    for (auto _ : st) {
        ok::ByteViewStream src(input);
        // Rewinding makes each pass write over the last one's output in the reserved buffer
        // instead of growing it.
        dst.Seek(0, ok::SeekOrigin::Begin);
        uint32_t sum = 0;
        // A pass the encoder gives up on still counts as an iteration with all its plain bytes, so
        // its rate measures the time up to the refusal.
        try {
            const auto size = static_cast<int32_t>(input.size());
            ok::CodeStream(cs,
                           expand ? ok::CodeRequest::Expand(m, src, size, dst, static_cast<int32_t>(plain.size()))
                                  : ok::CodeRequest::Compress(m, src, size, dst),
                           sum);
        } catch (const ok::EUnableToCompress&) {
        }
        benchmark::DoNotOptimize(sum);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(plain.size()));
}

void BM_StoreCopy(benchmark::State& st) { Code(st, ok::coNone, false); }
void BM_RleEncode(benchmark::State& st) { Code(st, ok::coRLE, false); }
void BM_RleDecode(benchmark::State& st) { Code(st, ok::coRLE, true); }

}  // namespace

// Argument: 0 text, 1 binaries, 2 runs.
BENCHMARK(BM_StoreCopy)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleEncode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RleDecode)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
