#pragma once
// Byte layout of an archive: a 21-byte archive header, then entries, each a 25-byte entry header,
// the stored name and the coded data. Little-endian, packed; every field is written and read
// byte by byte, never through a struct image.
#include <array>
#include <cstdint>
#include <string>

#include "codecs/coded_stream.h"

namespace ok {

constexpr size_t kArchiveHeaderSize = 21;
constexpr size_t kEntryHeaderSize = 25;
// A scanner needs one archive header and one entry header before it reads anything.
constexpr size_t kMinScanSize = kArchiveHeaderSize + kEntryHeaderSize;
constexpr uint8_t kArchiveTypeMulti = 1;
constexpr int32_t kLockValue = 2;
constexpr std::array<uint8_t, 5> kArchiveSignature = {'Z', 'O', 'L', 'T', 0x1A};

struct ArchiveHeader {
    std::array<char, 3> Id = {'N', 'O', 'N'};
    int32_t Total = 0;
    uint8_t ArchiveType = kArchiveTypeMulti;
    int32_t Reserved = 0;
    int32_t Lock = 0;
};

struct EntryHeader {
    int16_t NameLength = 0;
    int32_t FileDate = 0;
    uint16_t Attributes = 0;
    int32_t ExpandedSize = 0;
    int32_t CompressedSize = 0;
    uint8_t Method = coNone;
    int32_t Checksum = 0;
    int32_t Lock = 0;
};

using ArchiveHeaderBytes = std::array<uint8_t, kArchiveHeaderSize>;
using EntryHeaderBytes = std::array<uint8_t, kEntryHeaderSize>;

ArchiveHeaderBytes EncodeArchiveHeader(const ArchiveHeader& h);
// Decodes the fields without checking them.
ArchiveHeader DecodeArchiveHeader(const uint8_t* bytes);
bool HasArchiveSignature(const uint8_t* bytes);

EntryHeaderBytes EncodeEntryHeader(const EntryHeader& h);
EntryHeader DecodeEntryHeader(const uint8_t* bytes);

// "NON", "RLE", "LZH", "CUS", "LH5" for coNone..coLZH5.
std::array<char, 3> MethodIdentifier(TCompressionMethod method);
// The built-in method of a three-character identifier (case-sensitive); false when it is none.
bool BuiltInMethod(const std::array<char, 3>& id, TCompressionMethod& method);
// Identifier of a custom method as the header holds it: its first three characters, padded
// with spaces.
std::array<char, 3> IdentifierFromText(const std::string& text);
inline std::string IdentifierText(const std::array<char, 3>& id) { return std::string(id.data(), id.size()); }

}  // namespace ok
