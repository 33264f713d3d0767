// LZH encode then decode gives back the input and the same checksum, with or without a key; or
// the encoder gives up with EUnableToCompress because the coded form would be larger.
//
// Input layout: 1 byte options (bit 0: use a key, bits 1-7: how many times to repeat the data,
// to reach long matches and model rebuilds from short inputs), then the data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/coded_stream.h"
#include "platform/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    std::vector<uint8_t> plain;
    const int repeats = 1 + ((options >> 1) & 15) * ((options >> 5) + 1);
    for (int i = 0; i < repeats; ++i) plain.insert(plain.end(), data + 1, data + size);
    const int32_t key = (options & 1) ? static_cast<int32_t>(0x9E3779B9u ^ size) : 0;

    ok::TCodingState state;
    ok::MemoryStream src(plain), coded;
    uint32_t sumIn = 0;
    int32_t count = 0;
    try {
        count = ok::CodeStream(
            state, ok::CodeRequest::Compress(ok::coLZH, src, static_cast<int32_t>(plain.size()), coded).WithKey(key), sumIn);
    } catch (const ok::EUnableToCompress&) {
        return 0;
    }
    if (count != static_cast<int32_t>(coded.Bytes().size()) || coded.Bytes().size() > plain.size())
        std::abort();
    uint32_t expect = 0;
    for (uint8_t b : plain) expect += b;
    if (sumIn != expect) std::abort();

    ok::MemoryStream back(coded.Bytes()), out;
    uint32_t sumOut = 0;
    ok::CodeStream(state,
                   ok::CodeRequest::Expand(ok::coLZH, back, count, out, static_cast<int32_t>(plain.size()))
                       .WithKey(key)
                       .WithKeyedInput(key != 0),
                   sumOut);
    if (out.Bytes() != plain || sumOut != sumIn) std::abort();
    return 0;
}
