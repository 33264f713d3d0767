// The stored copy and the RLE decoder on arbitrary bytes: the decoded length is the declared
// length. Whatever the coded stream, the declared size, the read sizes of the source and a
// progress veto part way, a decoding either ends with exactly the declared size written, or raises
// ECodedDataOverrun (the coded data holds more) or ECodedDataEnded (it holds less); it never
// writes a byte beyond the declared size, and the checksum it gives is the sum of what it wrote.
// Only a veto ends it short without raising.
//
// Input layout: 4 bytes declared size (little-endian; the top 4 bits pick a scale, so that tiny
// and large sizes up to 1 MiB, 0 and a few negative ones all occur), 1 byte options (bit 0: the
// method, stored or RLE; bits 1-3: source read size class; bits 4-7: veto at that progress call,
// 0 none), then the coded stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/coded_stream.h"
#include "fuzz/fuzz_streams.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    uint32_t raw;
    std::memcpy(&raw, data, 4);
    const unsigned scale = raw >> 28;
    const uint32_t limit = scale >= 15 ? (1u << 20) : 1u << (2 + scale);
    const int32_t declared = static_cast<int32_t>((raw & 0x0FFFFFFFu) % (limit + 4)) - 3;
    const uint8_t options = data[4];
    const ok::TCompressionMethod method = (options & 1) ? ok::coRLE : ok::coNone;
    const uint8_t* coded = data + 5;
    const size_t codedSize = size - 5;
    static const size_t kChunks[8] = {8192, 1, 2, 3, 7, 100, 4095, 8191};
    okfuzz::PieceStream src(coded, codedSize, kChunks[(options >> 1) & 7]);
    ok::MemoryStream dst;
    const int vetoAt = options >> 4;
    int calls = 0;
    bool vetoed = false;
    ok::TShowProgressEvent progress;
    if (vetoAt) {
        progress = [&](int32_t& p) {
            if (++calls == vetoAt + 1 && p != 100) {
                p = -1;
                vetoed = true;
            }
        };
    }
    ok::TCodingState state;
    uint32_t sum = 0;
    const size_t want = declared > 0 ? static_cast<size_t>(declared) : 0;
    try {
        ok::CodeStream(state,
                       ok::CodeRequest::Expand(method, src, static_cast<int32_t>(codedSize), dst, declared)
                           .WithProgress(progress),
                       sum);
    } catch (const ok::ECodedDataOverrun&) {
        if (dst.Bytes().size() > want) std::abort();
        return 0;
    } catch (const ok::ECodedDataEnded&) {
        if (dst.Bytes().size() >= want && declared >= 0) std::abort();
        return 0;
    }
    const auto& out = dst.Bytes();
    if (out.size() > want) std::abort();
    if (!vetoed && (declared < 0 || out.size() != want)) std::abort();
    uint32_t plain = 0;
    for (uint8_t b : out) plain += b;
    if (plain != sum) std::abort();
    if (state.HoldsBuffers()) std::abort();
    return 0;
}
