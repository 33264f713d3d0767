/*
 * Turns each record header struct into a fixed-size byte array and back. An Encode and its Decode
 * use the same literal offsets, so a field moved in one must move in the other, and the record's
 * size constant must still equal the last offset plus that field's width. The functions keep no
 * state, and a Decode gets a bare pointer, so its caller must already hold the whole record.
 */
#include "segment/seg_format.h"

#include <cstring>

#include "engine/le_fields.h"

namespace ok {

namespace {

// The array bound of 5 is four letters plus the terminating zero, which is not copied; a literal
// of another length does not compile.
void PutSignature(uint8_t* p, const char (&signature)[5]) { std::memcpy(p, signature, 4); }
bool HasSignature(const uint8_t* p, const char (&signature)[5]) { return std::memcmp(p, signature, 4) == 0; }

}  // namespace

SegIdBytes EncodeSegId(const TSegIdHeader& h) {
    SegIdBytes b{};
    PutSignature(b.data(), "SSeg");
    PutU16(b.data() + 4, h.Version);
    PutU16(b.data() + 6, h.Number);
    return b;
}

std::optional<TSegIdHeader> DecodeSegId(const uint8_t* b) {
    if (!HasSignature(b, "SSeg")) return std::nullopt;
    TSegIdHeader h;
    h.Version = GetU16(b + 4);
    h.Number = GetU16(b + 6);
    return h;
}

SegHeaderBytes EncodeSegHeader(const TSegHeader& h) {
    SegHeaderBytes b{};
    PutSignature(b.data(), "SHdr");
    PutU16(b.data() + 4, h.Version);
    PutU16(b.data() + 6, h.ArcCount);
    b[8] = static_cast<uint8_t>(h.Method);
    // The one-byte method leaves this eight-byte field at odd offset 9, so SegSize starts at 9 + 8
    // = 17 and the record ends at 21.
    PutF64(b.data() + 9, h.Created);
    PutI32(b.data() + 17, h.SegSize);
    return b;
}

std::optional<TSegHeader> DecodeSegHeader(const uint8_t* b) {
    if (!HasSignature(b, "SHdr")) return std::nullopt;
    TSegHeader h;
    h.Version = GetU16(b + 4);
    h.ArcCount = GetU16(b + 6);
    h.Method = static_cast<TCompressionMethod>(b[8]);
    h.Created = GetF64(b + 9);
    h.SegSize = GetI32(b + 17);
    return h;
}

ScanHeaderBytes EncodeScanHeader(const TScanHeader& h) {
    ScanHeaderBytes b{};
    PutSignature(b.data(), "Scan");
    PutU16(b.data() + 4, h.Version);
    PutU16(b.data() + 6, h.TemplateLength);
    b[8] = static_cast<uint8_t>(h.BuildMode);
    PutI32(b.data() + 9, h.RecordLength);
    PutI32(b.data() + 13, h.ListSize);
    return b;
}

std::optional<TScanHeader> DecodeScanHeader(const uint8_t* b) {
    if (!HasSignature(b, "Scan")) return std::nullopt;
    TScanHeader h;
    h.Version = GetU16(b + 4);
    h.TemplateLength = GetU16(b + 6);
    // Any byte passes the cast: 7 comes back as a TBuildMode that is neither bmFlat nor
    // bmRecursive.
    h.BuildMode = static_cast<TBuildMode>(b[8]);
    h.RecordLength = GetI32(b + 9);
    h.ListSize = GetI32(b + 13);
    return h;
}

ArcHeaderBytes EncodeArcHeader(const TSegArcHeader& h) {
    ArcHeaderBytes b{};
    PutSignature(b.data(), "SArc");
    PutU16(b.data() + 4, h.Version);
    PutU16(b.data() + 6, h.ArcIndex);
    PutI32(b.data() + 8, h.FileCount);
    PutI32(b.data() + 12, h.ArcSize);
    return b;
}

std::optional<TSegArcHeader> DecodeArcHeader(const uint8_t* b) {
    if (!HasSignature(b, "SArc")) return std::nullopt;
    TSegArcHeader h;
    h.Version = GetU16(b + 4);
    h.ArcIndex = GetU16(b + 6);
    h.FileCount = GetI32(b + 8);
    // Signed, so stored bytes FF FF FF FF come back as -1; callers must test the sign before using
    // it as a length.
    h.ArcSize = GetI32(b + 12);
    return h;
}

}  // namespace ok
