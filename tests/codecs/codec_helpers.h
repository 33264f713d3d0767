/*
 * Wraps a coding operation so that a test passes in a vector and gets back the output bytes, the
 * checksum and the returned count together. Compress and Expand put memory streams around the
 * data, build the request and run CodeStream on it. The overload of Compress that takes a state
 * lets several calls share it; the other one and Expand make a new state for every call.
 * TrickleStream serves tests that build their own request and need short reads.
 */
#pragma once
// Runs one coding operation over bytes in memory.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "codecs/coded_stream.h"
#include "platform/stream.h"

namespace oktest {

// Delivers at most `chunk` bytes per read, as a pipe or a slow device does.
class TrickleStream : public ok::MemoryStream {
public:
    TrickleStream(std::vector<uint8_t> b, size_t chunk) : MemoryStream(std::move(b)), chunk_(chunk) {}
    // May return less than was asked for while data remains, so a reader must not take a short
    // read for the end.
    size_t Read(void* buf, size_t count) override { return MemoryStream::Read(buf, std::min(count, chunk_)); }

private:
    size_t chunk_;
};

struct CodeResult {
    std::vector<uint8_t> bytes;
    uint32_t checksum = 0;
    int32_t count = 0;
};

// Compresses on the given state (as an archive component codes every file on its own).
inline CodeResult Compress(ok::TCodingState& state, ok::TCompressionMethod method, const std::vector<uint8_t>& input,
                           int32_t key = 0, const ok::TShowProgressEvent& progress = {}) {
    // The size goes into the request as int32_t, so the input must stay below 2 GB.
    ok::MemoryStream src(input), dst;
    CodeResult r;
    r.count = ok::CodeStream(state,
                             ok::CodeRequest::Compress(method, src, static_cast<int32_t>(input.size()), dst)
                                 .WithKey(key)
                                 .WithProgress(progress),
                             r.checksum);
    r.bytes = dst.Bytes();
    return r;
}

inline CodeResult Compress(ok::TCompressionMethod method, const std::vector<uint8_t>& input,
                           int32_t key = 0, const ok::TShowProgressEvent& progress = {}) {
    ok::TCodingState state;
    return Compress(state, method, input, key, progress);
}

// A key alone does not decode anything: keyed must be true as well for the input to be XORed.
inline CodeResult Expand(ok::TCompressionMethod method, const std::vector<uint8_t>& coded,
                         int32_t expandedSize, int32_t key = 0, bool keyed = false,
                         const ok::TShowProgressEvent& progress = {}) {
    ok::TCodingState state;
    ok::MemoryStream src(coded), dst;
    CodeResult r;
    r.count = ok::CodeStream(state,
                             ok::CodeRequest::Expand(method, src, static_cast<int32_t>(coded.size()), dst, expandedSize)
                                 .WithKey(key)
                                 .WithKeyedInput(keyed)
                                 .WithProgress(progress),
                             r.checksum);
    r.bytes = dst.Bytes();
    return r;
}

// The expected checksum: a plain byte sum that wraps at 32 bits.
inline uint32_t PlainSum(const std::vector<uint8_t>& bytes) {
    uint32_t s = 0;
    for (uint8_t b : bytes) s += b;
    return s;
}

}  // namespace oktest
