#pragma once
// Byte layout of the records of a segmented archive: the ID header that begins every segment
// file, and in the logical stream the segment header, one scan header per contained archive
// (before its template and compressed file list) and one archive-block header per contained
// archive (before the archive). Little-endian, packed; every field is written and read byte by
// byte, never through a struct image. Decoding checks the signature only: what the fields may
// hold is the reader's to check.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "segment/seg_archiver.h"

namespace ok {

constexpr uint16_t kSegVersion = 501;
constexpr size_t kSegIdSize = 8;        // "SSeg", version, segment number
constexpr size_t kSegHeaderSize = 21;   // "SHdr", version, archive count, method, created, segment size
constexpr size_t kScanHeaderSize = 17;  // "Scan", version, template length, build mode, record length, list size
constexpr size_t kArcHeaderSize = 16;   // "SArc", version, archive index, file count, archive size

// The ID header of a segment file.
struct TSegIdHeader {
    uint16_t Version = kSegVersion;
    uint16_t Number = 0;  // 1-based
};

// The header of a scan block: the template (TemplateLength bytes) follows, then the list
// (ListSize bytes, none when 0), a one-entry archive of records RecordLength bytes long.
struct TScanHeader {
    uint16_t Version = kSegVersion;
    uint16_t TemplateLength = 0;
    TBuildMode BuildMode = bmFlat;
    int32_t RecordLength = 0;
    int32_t ListSize = 0;
};

using SegIdBytes = std::array<uint8_t, kSegIdSize>;
using SegHeaderBytes = std::array<uint8_t, kSegHeaderSize>;
using ScanHeaderBytes = std::array<uint8_t, kScanHeaderSize>;
using ArcHeaderBytes = std::array<uint8_t, kArcHeaderSize>;

// Each Decode reads a record of its size; nullopt when it does not begin with its signature.
SegIdBytes EncodeSegId(const TSegIdHeader& h);
std::optional<TSegIdHeader> DecodeSegId(const uint8_t* bytes);

SegHeaderBytes EncodeSegHeader(const TSegHeader& h);
std::optional<TSegHeader> DecodeSegHeader(const uint8_t* bytes);

ScanHeaderBytes EncodeScanHeader(const TScanHeader& h);
std::optional<TScanHeader> DecodeScanHeader(const uint8_t* bytes);

ArcHeaderBytes EncodeArcHeader(const TSegArcHeader& h);
std::optional<TSegArcHeader> DecodeArcHeader(const uint8_t* bytes);

}  // namespace ok
