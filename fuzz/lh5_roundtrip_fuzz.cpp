// The LZH5 encoder on arbitrary bytes: the coded form decodes back to the input with the same
// checksum, with and without a key and whatever the source delivers per read; it equals the
// output of the plain reference encoder byte for byte; and the encoder gives up with
// EUnableToCompress only when the coded form would be larger than the input.
//
// Input layout: 1 byte options (bit 0 keyed, bits 1-2 source read size class, bit 3 lift the
// output budget by announcing more source than there is), then the data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/coded_stream.h"
#include "fuzz/fuzz_streams.h"
#include "platform/stream.h"
#include "tests/codecs/lh5_reference_encoder.h"

namespace {

using okfuzz::PieceStream;

uint32_t Sum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const uint8_t* plain = data + 1;
    const size_t n = size - 1;
    if (n > (1u << 20)) return 0;
    static const size_t kChunks[4] = {8192, 1, 5, 3000};
    const size_t chunk = kChunks[(options >> 1) & 3];
    const int32_t key = (options & 1) ? static_cast<int32_t>(0x5A17C3E9u) : 0;
    const bool lifted = (options & 8) != 0;
    const int32_t announced = static_cast<int32_t>(n) + (lifted ? 100000 : 0);

    ok::TCodingState state;
    PieceStream src(plain, n, chunk);
    ok::MemoryStream coded;
    uint32_t sumIn = 0;
    try {
        ok::CodeStream(state, ok::CodeRequest::Compress(ok::coLZH5, src, announced, coded).WithKey(key), sumIn);
    } catch (const ok::EUnableToCompress&) {
        if (lifted) std::abort();  // the budget exceeds any coded size of such an input
        // Giving up is right only when the coded form is larger than the input.
        std::vector<uint8_t> input(plain, plain + n);
        if (oktest::lh5ref::Encode(input).size() <= n) std::abort();
        return 0;
    }
    if (sumIn != Sum(plain, n)) std::abort();
    std::vector<uint8_t> bytes = coded.Bytes();
    if (!lifted && bytes.size() > n) std::abort();
    if (n == 0) {
        if (!bytes.empty()) std::abort();
        return 0;
    }

    // Byte for byte the reference encoder (before the key XOR).
    std::vector<uint8_t> input(plain, plain + n);
    std::vector<uint8_t> unkeyed = bytes;
    for (size_t i = 0; i < unkeyed.size(); ++i)
        unkeyed[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4)));
    if (unkeyed != oktest::lh5ref::Encode(input)) std::abort();

    PieceStream csrc(bytes.data(), bytes.size(), chunk);
    ok::MemoryStream out;
    uint32_t sumOut = 0;
    ok::TCodingState state2;
    ok::CodeStream(state2,
                   ok::CodeRequest::Expand(ok::coLZH5, csrc, static_cast<int32_t>(bytes.size()), out,
                                           static_cast<int32_t>(n))
                       .WithKey(key)
                       .WithKeyedInput(key != 0),
                   sumOut);
    if (out.Bytes().size() != n || std::memcmp(out.Bytes().data(), plain, n) != 0) std::abort();
    if (sumOut != sumIn) std::abort();
    return 0;
}
