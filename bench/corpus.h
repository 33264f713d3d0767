#pragma once
// Loads the benchmark corpus gathered at build time.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/coded_stream.h"
#include "platform/stream.h"

namespace okbench {

inline std::vector<uint8_t> LoadCorpus(const std::string& name, size_t limit = SIZE_MAX) {
    std::ifstream in(std::string(OK_CORPUS_DIR) + "/" + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// The first `limit` bytes of the text (which 0) or binary (which 1) corpus, loaded once.
template <size_t limit>
const std::vector<uint8_t>& Sample(int which) {
    static const auto text = LoadCorpus("text.bin", limit);
    static const auto binary = LoadCorpus("binary.bin", limit);
    return which == 0 ? text : binary;
}

// plain compressed with `method`, for the decoding benchmarks.
inline std::vector<uint8_t> Coded(ok::TCompressionMethod method, const std::vector<uint8_t>& plain) {
    ok::TCodingState cs;
    ok::MemoryStream src(plain), dst;
    uint32_t sum = 0;
    ok::CodeStream(cs, 0, {}, dst, src, static_cast<int32_t>(plain.size()), 0, method, sum, false, false);
    return dst.Bytes();
}

}  // namespace okbench
