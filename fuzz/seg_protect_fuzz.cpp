// Arbitrary logical streams sealed as protected archives (docs/format.md section 5, with chunks
// of 4096 bytes so that small inputs take several), then changed: the protected reader
// (SegReadArcList, SegExpandArcList with the password) must never crash, loop, write outside its
// folder, leave a temporary behind or throw anything but the program's own exceptions.
//
// Input: byte 0 chooses the change (bits 0-2: none, a flipped byte, the stream cut, a chunk
// dropped, a chunk repeated, two chunks swapped, a segment but the last cut short; 7: none);
// bytes 1-3 say where; the rest is the plain logical stream.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/secret.h"
#include "fuzz/fuzz_expand.h"
#include "segment/seg_archiver.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 4096;
const char kPassword[] = "fuzz";

const std::string& Scratch() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/okfuzz-protect-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return dir;
}

void PutLE(uint8_t* p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The protected stream of plain, sealed as the format says.
std::vector<uint8_t> Seal(const uint8_t* plain, size_t size) {
    std::vector<uint8_t> s(84, 0);
    std::memcpy(s.data(), "SPrt", 4);
    PutLE(&s[4], 1, 2);
    s[6] = 2;
    s[7] = 1;
    PutLE(&s[8], kChunk, 4);
    PutLE(&s[12], crypto_pwhash_OPSLIMIT_MIN, 8);
    PutLE(&s[20], crypto_pwhash_MEMLIMIT_MIN, 8);
    for (size_t i = 28; i < 68; ++i) s[i] = static_cast<uint8_t>(i * 7);  // salt and nonce base
    unsigned char key[32];
    if (crypto_pwhash(key, sizeof key, kPassword, sizeof kPassword - 1, &s[28], crypto_pwhash_OPSLIMIT_MIN,
                      crypto_pwhash_MEMLIMIT_MIN, crypto_pwhash_ALG_ARGON2ID13) != 0)
        std::abort();
    auto nonce = [&](uint64_t i, uint8_t kind, unsigned char* n) {
        std::memcpy(n, &s[44], 24);
        n[15] ^= kind;
        for (int b = 0; b < 8; ++b) n[16 + b] ^= static_cast<unsigned char>(i >> (8 * b));
    };
    unsigned char n[24];
    unsigned long long len = 0;
    nonce(0, 2, n);
    crypto_aead_xchacha20poly1305_ietf_encrypt(&s[68], &len, nullptr, 0, s.data(), 68, nullptr, n, key);
    for (uint64_t i = 0, at = 0;; ++i) {
        const bool final = size - at < kChunk;
        const size_t take = final ? size - at : kChunk;
        std::vector<uint8_t> ad(s.begin(), s.begin() + 84);
        for (int b = 0; b < 8; ++b) ad.push_back(static_cast<uint8_t>(i >> (8 * b)));
        ad.push_back(final ? 1 : 0);
        nonce(i, final ? 1 : 0, n);
        const size_t was = s.size();
        s.resize(was + take + 16);
        crypto_aead_xchacha20poly1305_ietf_encrypt(&s[was], &len, plain + at, take, ad.data(), ad.size(), nullptr, n,
                                                   key);
        at += take;
        if (final) break;
    }
    return s;
}

// Segment `shortened` (0: none) loses its last `cut` bytes.
void WriteSegments(const std::string& dir, const std::vector<uint8_t>& stream, size_t shortened, size_t cut) {
    constexpr size_t room = 16384 - 8;
    for (size_t at = 0, n = 1; at < stream.size() || n == 1; at += room, ++n) {
        std::string bytes = "SSeg";
        bytes += static_cast<char>(501 & 0xFF);
        bytes += static_cast<char>(501 >> 8);
        bytes += static_cast<char>(n);
        bytes += '\0';
        bytes.append(reinterpret_cast<const char*>(stream.data()) + at, std::min(room, stream.size() - at));
        if (n == shortened) bytes.resize(bytes.size() - std::min(cut, bytes.size() - 8));
        std::ofstream f(dir + "/fz.00" + std::to_string(n), std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f) std::abort();
        if (at + room >= stream.size()) break;
    }
}

void Configure(ok::TSegArchiver& a, const std::string& root) {
    a.SegPopUp = false;  // and no prompter: a missing segment cancels
    a.SetSegBaseName("fz");
    a.SetSegDir(root + "/segs");
    a.SetSegTmpDir(root + "/tmp");
    a.SetSegSize(16384);
    a.CheckSpaceBeforeExpand = false;
    a.Protection.Passphrase = std::make_shared<const ok::SecretBytes>(kPassword, sizeof kPassword - 1);
    a.OnEntryError = [](const std::string&, const ok::Exception&) {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1 << 18) || sodium_init() < 0) return 0;
    const std::string& root = Scratch();
    const std::string segs = root + "/segs", tmp = root + "/tmp", out = root + "/out";
    fs::remove_all(segs);
    for (const auto& d : {segs, tmp, out}) fs::create_directories(d);

    std::vector<uint8_t> stream = Seal(data + 4, size - 4);
    const size_t where = (data[1] | (data[2] << 8) | (static_cast<size_t>(data[3]) << 16)) % stream.size();
    // The place of a whole chunk (not the final one) chosen by where, when there are two.
    constexpr size_t sealed = kChunk + 16;
    const size_t whole = (stream.size() - 84) / sealed;
    const size_t from = 84 + (whole > 0 ? where % whole : 0) * sealed;
    const auto at = [&](size_t offset) { return stream.begin() + static_cast<long>(offset); };
    switch (data[0] & 7) {
        case 1: stream[where] ^= static_cast<uint8_t>(1 + (data[0] >> 3)); break;
        case 2: stream.resize(where); break;
        case 3:
            if (whole >= 2) stream.erase(at(from), at(from + sealed));
            break;
        case 4:
            if (whole >= 2) {
                const std::vector<uint8_t> copy(at(from), at(from + sealed));
                stream.insert(at(from + sealed), copy.begin(), copy.end());
            }
            break;
        case 5:
            if (whole >= 2 && from + 2 * sealed <= stream.size()) std::swap_ranges(at(from), at(from + sealed), at(from + sealed));
            break;
        default: break;
    }
    const size_t segments = (stream.size() + 16375) / 16376;
    const bool shorten = (data[0] & 7) == 6 && segments >= 2;
    WriteSegments(segs, stream, shorten ? 1 + where % (segments - 1) : 0, 1 + (where >> 4) % 8000);

    try {
        ok::TSegArchiver a;
        Configure(a, root);
        ok::TSegArcList list;
        ok::TSegHeader header;
        a.SegReadArcList(list, header);
    } catch (const ok::Exception&) {
    }
    {
        ok::TSegArchiver a;
        Configure(a, root);
        okfuzz::ExpandAllBelow(a, out);
    }
    fs::remove_all(out);
    if (!fs::is_empty(tmp)) std::abort();  // no temporary stays behind
    return 0;
}
