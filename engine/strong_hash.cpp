/*
 * Hashes bytes with xxHash, either piece by piece through a heap state the object owns or in one
 * call without it; both ways end in the same canonical byte order.
 */
#include "engine/strong_hash.h"

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace ok {

struct StrongHash::State {
    XXH3_state_t* s = nullptr;
};

StrongHash::StrongHash() : state_(std::make_unique<State>()) {
    state_->s = XXH3_createState();
    // The destructor does not run after this throw, but state_ frees its holder and no xxHash
    // state exists yet.
    if (!state_->s) throw std::bad_alloc();
    Reset();
}

StrongHash::~StrongHash() { XXH3_freeState(state_->s); }

void StrongHash::Reset() { XXH3_128bits_reset(state_->s); }

void StrongHash::Update(const void* data, size_t size) {
    // An empty piece changes nothing, so data may be null then.
    if (size > 0) XXH3_128bits_update(state_->s, data, size);
}

namespace {

StrongDigest Canonical(XXH128_hash_t h) {
    XXH128_canonical_t c;
    XXH128_canonicalFromHash(&c, h);
    StrongDigest d;
    for (size_t i = 0; i < d.size(); ++i) d[i] = c.digest[i];
    return d;
}

}  // namespace

// Reading the digest leaves the state as it was, so Update may go on afterwards.
StrongDigest StrongHash::Final() const { return Canonical(XXH3_128bits_digest(state_->s)); }

StrongDigest StrongHash::Of(const void* data, size_t size) { return Canonical(XXH3_128bits(data, size)); }

std::string DigestHex(const StrongDigest& d) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (uint8_t b : d) {
        // High half first: 0xA7 gives "a7".
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace ok
