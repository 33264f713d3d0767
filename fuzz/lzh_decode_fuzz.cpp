// The LZH decoder on arbitrary bytes: it must write exactly ExpandedSize bytes (a last match
// passing it is cut there), or stop with ECodedDataEnded when it needs more than a few bytes past
// its input (ECodedDataOverrun for a size below zero), never write more, never touch memory outside its arrays, and always end, whatever the coded
// stream, the key, the read sizes of the source and a progress veto in the middle.
//
// Input layout: 4 bytes ExpandedSize (little-endian; the top 4 bits choose a scale so that small
// and large sizes up to 1 MiB both occur, and a few negative ones), 1 byte options
// (bit 0: keyed input, bits 1-3: source read size class, bits 4-7: veto at that progress call),
// 4 bytes key, then the coded stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/coded_stream.h"
#include "fuzz/fuzz_streams.h"
#include "platform/stream.h"

namespace {

using okfuzz::PieceStream;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    uint32_t raw;
    std::memcpy(&raw, data, 4);
    const unsigned scale = raw >> 28;                            // 0..15
    const uint32_t limit = scale >= 15 ? (1u << 20) + 1 : 1u << (5 + scale);
    const int32_t expanded = static_cast<int32_t>((raw & 0x0FFFFFFFu) % (limit + 16)) - 16;
    const uint8_t options = data[4];
    int32_t key;
    std::memcpy(&key, data + 5, 4);
    const uint8_t* coded = data + 9;
    const size_t codedSize = size - 9;

    static const size_t kChunks[8] = {8192, 1, 2, 3, 7, 100, 4095, 8191};
    PieceStream src(coded, codedSize, kChunks[(options >> 1) & 7]);
    ok::MemoryStream dst;
    const int vetoAt = options >> 4;  // 0: never
    int calls = 0;
    bool vetoed = false;  // a veto ends the decoding short without raising
    ok::TShowProgressEvent progress;
    if (vetoAt > 1) {  // a veto at the first call would stop before anything runs
        progress = [&](int32_t& p) {
            if (++calls == vetoAt) {
                p = -1;
                vetoed = true;
            }
        };
    }
    ok::TCodingState state;
    uint32_t sum = 0;
    const size_t want = expanded > 0 ? static_cast<size_t>(expanded) : 0;
    try {
        ok::CodeStream(state,
                       ok::CodeRequest::Expand(ok::coLZH, src, static_cast<int32_t>(codedSize), dst, expanded)
                           .WithKey(key)
                           .WithKeyedInput((options & 1) != 0)
                           .WithProgress(progress),
                       sum);
    } catch (const ok::ECodedDataEnded&) {
        // The input (or what a veto left of it) ended long before the size: it stopped there.
        if (dst.Bytes().size() > want) std::abort();
        return 0;
    } catch (const ok::ECodedDataOverrun&) {
        // Only a size below zero: a decoder that reaches the size stops there.
        if (expanded >= 0 || !dst.Bytes().empty()) std::abort();
        return 0;
    }
    // The decoded length is the declared length, a last match passing it being cut there.
    const auto& out = dst.Bytes();
    if (vetoed ? out.size() > want : (expanded < 0 || out.size() != want)) std::abort();
    uint32_t plain = 0;
    for (uint8_t b : out) plain += b;
    if (plain != sum) std::abort();
    return 0;
}
