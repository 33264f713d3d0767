/*
 * Converts the archive and entry headers between structs and their fixed little-endian byte form,
 * and maps compression methods to three-character identifiers and back. Each encoder mirrors its
 * decoder offset for offset, so a changed field must move in both. Signed fields pass through
 * unsigned casts, which keep their bit patterns. Checking signature, type and sizes is left to the
 * callers.
 */
#include "engine/archive_format.h"

#include <cstring>

#include "engine/le_fields.h"

namespace ok {

namespace {

// Indexed by the numeric value of TCompressionMethod, so the order must follow the enum from
// coNone to coLZH5.
constexpr std::array<std::array<char, 3>, 5> kIdentifiers = {{
    {'N', 'O', 'N'}, {'R', 'L', 'E'}, {'L', 'Z', 'H'}, {'C', 'U', 'S'}, {'L', 'H', '5'}}};

}  // namespace

// Offsets add up as 5 signature + 3 Id + 4 + 1 + 4 + 4 = 21 bytes.
ArchiveHeaderBytes EncodeArchiveHeader(const ArchiveHeader& h) {
    ArchiveHeaderBytes b{};
    std::memcpy(b.data(), kArchiveSignature.data(), 5);
    std::memcpy(b.data() + 5, h.Id.data(), 3);
    PutU32(b.data() + 8, static_cast<uint32_t>(h.Total));
    b[12] = h.ArchiveType;
    PutU32(b.data() + 13, static_cast<uint32_t>(h.Reserved));
    PutU32(b.data() + 17, static_cast<uint32_t>(h.Lock));
    return b;
}

ArchiveHeader DecodeArchiveHeader(const uint8_t* b) {
    ArchiveHeader h;
    std::memcpy(h.Id.data(), b + 5, 3);
    h.Total = static_cast<int32_t>(GetU32(b + 8));
    h.ArchiveType = b[12];
    h.Reserved = static_cast<int32_t>(GetU32(b + 13));
    h.Lock = static_cast<int32_t>(GetU32(b + 17));
    return h;
}

bool HasArchiveSignature(const uint8_t* bytes) { return std::memcmp(bytes, kArchiveSignature.data(), 5) == 0; }

// Packed as 2 + 4 + 2 + 4 + 4 + 1 + 4 + 4 = 25 bytes; the name follows separately.
EntryHeaderBytes EncodeEntryHeader(const EntryHeader& h) {
    EntryHeaderBytes b{};
    PutU16(b.data(), static_cast<uint16_t>(h.NameLength));
    PutU32(b.data() + 2, static_cast<uint32_t>(h.FileDate));
    PutU16(b.data() + 6, h.Attributes);
    PutU32(b.data() + 8, static_cast<uint32_t>(h.ExpandedSize));
    PutU32(b.data() + 12, static_cast<uint32_t>(h.CompressedSize));
    b[16] = h.Method;
    PutU32(b.data() + 17, static_cast<uint32_t>(h.Checksum));
    PutU32(b.data() + 21, static_cast<uint32_t>(h.Lock));
    return b;
}

EntryHeader DecodeEntryHeader(const uint8_t* b) {
    EntryHeader h;
    h.NameLength = static_cast<int16_t>(GetU16(b));
    h.FileDate = static_cast<int32_t>(GetU32(b + 2));
    h.Attributes = GetU16(b + 6);
    h.ExpandedSize = static_cast<int32_t>(GetU32(b + 8));
    h.CompressedSize = static_cast<int32_t>(GetU32(b + 12));
    h.Method = b[16];
    h.Checksum = static_cast<int32_t>(GetU32(b + 17));
    h.Lock = static_cast<int32_t>(GetU32(b + 21));
    return h;
}

std::array<char, 3> MethodIdentifier(TCompressionMethod method) {
    const auto i = static_cast<size_t>(method);
    // A value beyond the table falls back to "NON".
    return i < kIdentifiers.size() ? kIdentifiers[i] : kIdentifiers[0];
}

// On false, method keeps its previous value.
bool BuiltInMethod(const std::array<char, 3>& id, TCompressionMethod& method) {
    for (size_t i = 0; i < kIdentifiers.size(); ++i) {
        if (kIdentifiers[i] == id) {
            method = static_cast<TCompressionMethod>(i);
            return true;
        }
    }
    return false;
}

std::array<char, 3> IdentifierFromText(const std::string& text) {
    std::array<char, 3> id = {' ', ' ', ' '};
    // "LZH5" gives "LZH", "AB" gives "AB" and one space.
    for (size_t i = 0; i < 3 && i < text.size(); ++i) id[i] = text[i];
    return id;
}

}  // namespace ok
