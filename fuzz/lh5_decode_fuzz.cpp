// The LZH5 decoder on arbitrary bytes. Whatever the coded stream, the expanded size, the key, the
// read sizes of the source and a progress veto part way, it must end with either exactly
// ExpandedSize bytes written (a last match passing it is cut there), ELZHBadDecodeTable, or
// ECodedDataEnded (it needed more than a few bytes past its input) with no more than that written,
// or ECodedDataOverrun for a size below zero; and never touch memory outside its arrays (the
// sanitizers watch that).
//
// Input layout: 4 bytes ExpandedSize (little-endian; the top 4 bits pick a scale, so that tiny and
// large sizes up to 1 MiB, 0 and a few negative ones all occur), 1 byte options (bit 0 keyed input,
// bits 1-3 source read size class, bits 4-7 veto at that progress call, 0 none), 4 bytes key, then
// the coded stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "codecs/coded_stream.h"
#include "fuzz/fuzz_streams.h"
#include "platform/stream.h"

namespace {

using okfuzz::CountingStream;
using okfuzz::PieceStream;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    uint32_t raw;
    std::memcpy(&raw, data, 4);
    const unsigned scale = raw >> 28;
    const uint32_t limit = scale >= 15 ? (1u << 20) : 1u << (4 + scale);
    const int32_t expanded = static_cast<int32_t>((raw & 0x0FFFFFFFu) % (limit + 4)) - 3;
    const uint8_t options = data[4];
    int32_t key;
    std::memcpy(&key, data + 5, 4);
    const uint8_t* coded = data + 9;
    const size_t codedSize = size - 9;
    static const size_t kChunks[8] = {8192, 1, 2, 3, 7, 100, 4095, 8191};
    const size_t chunk = kChunks[(options >> 1) & 7];
    const int vetoAt = options >> 4;

    PieceStream src(coded, codedSize, chunk);
    CountingStream dst;
    int calls = 0;
    bool vetoed = false;  // a veto ends the decoding short without raising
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
    const size_t want = expanded > 0 ? static_cast<size_t>(expanded) : 0;
    try {
        ok::CodeStream(state,
                       ok::CodeRequest::Expand(ok::coLZH5, src, static_cast<int32_t>(codedSize), dst, expanded)
                           .WithKey(key)
                           .WithKeyedInput((options & 1) != 0)
                           .WithProgress(progress),
                       sum);
    } catch (const ok::ELZHBadDecodeTable&) {
        if (dst.written > want) std::abort();
        return 0;
    } catch (const ok::ECodedDataEnded&) {
        // The input (or what a veto left of it) ended long before the size: it stopped there.
        if (dst.written > want) std::abort();
        return 0;
    } catch (const ok::ECodedDataOverrun&) {
        // Only a size below zero: a decoder that reaches the size stops there.
        if (expanded >= 0 || dst.written != 0) std::abort();
        return 0;
    }
    // The decoded length is the declared length, a last match passing it being cut there.
    if (vetoed ? dst.written > want : (expanded < 0 || dst.written != want)) std::abort();
    return 0;
}
