#pragma once
// Inputs of the benchmarks: the corpus gathered at build time, its coded forms, and generated text.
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
    ok::CodeStream(cs, ok::CodeRequest::Compress(method, src, static_cast<int32_t>(plain.size()), dst), sum);
    return dst.Bytes();
}

// Text-like bytes with some repetition, the same on every run; with noise, now and then a stretch
// of random bytes.
inline std::vector<uint8_t> TextLike(size_t n, uint32_t seed, bool noise = true) {
    static const char* words[] = {"backup ", "archive ", "segment ", "the ", "file ", "of ", "data ", "and ",
                                  "restore ", "\r\n", "0123 ", "Omni-Keep ", "folder ", "set ", "log ", "disk "};
    std::vector<uint8_t> out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        if (noise && (x & 0xFF) < 8) {
            for (int i = 0; i < 64 && out.size() < n; ++i) {
                x = x * 1103515245u + 12345u;
                out.push_back(static_cast<uint8_t>(x >> 16));
            }
            continue;
        }
        for (const char* w = words[x % 16]; *w && out.size() < n; ++w) out.push_back(static_cast<uint8_t>(*w));
    }
    return out;
}

}  // namespace okbench
