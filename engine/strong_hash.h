#pragma once
// The strong per-file checksum of the archive extension (docs/format.md, section 4): XXH3-128 of
// the file's plain bytes, from the xxHash library. Unlike the format's byte sum it tells swapped
// bytes and swapped pieces apart.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ok {

// The 16 bytes of an XXH3-128 digest, in the canonical (big-endian) order xxHash prints them.
using StrongDigest = std::array<uint8_t, 16>;

// The algorithm numbers the extension stores.
constexpr uint8_t kDigestXxh3_128 = 1;

class StrongHash {
public:
    StrongHash();
    ~StrongHash();
    StrongHash(const StrongHash&) = delete;
    StrongHash& operator=(const StrongHash&) = delete;

    void Reset();
    void Update(const void* data, size_t size);
    StrongDigest Final() const;

    static StrongDigest Of(const void* data, size_t size);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 32 lower-case hex digits.
std::string DigestHex(const StrongDigest& d);

}  // namespace ok
