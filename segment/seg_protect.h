#pragma once
// Strong protection of a segmented archive (docs/format.md section 5): after the first segment's
// ID header, a clear protection header (Argon2id salt and cost, a random nonce base, a check
// tag), then the whole logical stream in chunks of 65536 bytes, each sealed with
// XChaCha20-Poly1305 under a key made from the passphrase with Argon2id (libsodium). The segment
// ID headers stay clear, so disks can still be told apart and put in order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/secret.h"
#include "segment/seg_archiver.h"

namespace ok {

constexpr size_t kProtectHeaderSize = 84;
constexpr uint16_t kProtectVersion = 1;
constexpr uint32_t kProtectChunkSize = 65536;
constexpr size_t kProtectTagSize = 16;
// "SPrt": where a segment header ("SHdr") stands in an archive without strong protection.
constexpr std::array<uint8_t, 4> kProtectSignature = {'S', 'P', 'r', 't'};

// A protected archive met without a passphrase.
class EProtectedArchive : public Exception {
public:
    EProtectedArchive()
        : Exception("This is a protected Omni-Keep archive (strong protection, Omni-Keep 6.4 or later): it "
                    "needs its password") {}
};
// The passphrase does not open the archive (or its clear header was changed: the two cannot be
// told apart).
class EWrongPassword : public Exception {
public:
    EWrongPassword() : Exception("wrong password, or the archive's protection header is damaged") {}
};
// A chunk of a protected archive that failed its check, or is missing.
class EDamagedChunk : public ESegError { using ESegError::ESegError; };

// Whether the bytes of a first segment (from its start, at least 12 of them) are those of a
// protected archive.
bool IsProtectedFirstSegment(const uint8_t* bytes, size_t size);

}  // namespace ok
