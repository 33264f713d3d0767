#pragma once
// Loads the benchmark corpus gathered at build time.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace okbench {

inline std::vector<uint8_t> LoadCorpus(const std::string& name, size_t limit = SIZE_MAX) {
    std::ifstream in(std::string(OK_CORPUS_DIR) + "/" + name, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

}  // namespace okbench
