/*
 * Builds archives in memory from plain records, so a test can give an entry header fields that
 * disagree with its data. EntryBytes lays out one entry, and ArchiveBytes puts the archive header
 * before a run of such entries. The remaining helpers run the engine itself: one tries a codec on
 * a round trip, another scans an archive file for its names.
 */
#pragma once
// Helpers for the archive engine tests: raw archives built field by field, and a scratch folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/coded_stream.h"
#include "engine/archive_format.h"
#include "engine/archiver.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/stream.h"
#include "tests/support/test_support.h"

namespace oktest {

struct RawEntry {
    std::string name;
    std::vector<uint8_t> data;  // coded bytes as stored
    int32_t expanded = -1;      // -1: data.size()
    uint8_t method = ok::coNone;
    // Wider than the 32-bit header field, so a sum with the top bit set, such as 0xFFFFFFFF, can
    // still be given without being taken for the -1 default.
    int64_t checksum = -1;      // -1: the plain byte sum of data
    int32_t lock = 0;
    int32_t date = ok::kFatDate1980 + 1;
    uint16_t attributes = ok::faArchive;
};

// The sum wraps at 32 bits; bytes 1, 2 and 255 give 258.
inline uint32_t ByteSum(const std::vector<uint8_t>& v) {
    uint32_t s = 0;
    for (uint8_t b : v) s += b;
    return s;
}

inline std::vector<uint8_t> EntryBytes(const RawEntry& e) {
    ok::EntryHeader h;
    // The length field is 16 bits signed, so a name longer than 32767 bytes would not be described
    // correctly.
    h.NameLength = static_cast<int16_t>(e.name.size());
    h.FileDate = e.date;
    h.Attributes = e.attributes;
    h.ExpandedSize = e.expanded >= 0 ? e.expanded : static_cast<int32_t>(e.data.size());
    h.CompressedSize = static_cast<int32_t>(e.data.size());
    h.Method = e.method;
    h.Checksum = e.checksum >= 0 ? static_cast<int32_t>(e.checksum) : static_cast<int32_t>(ByteSum(e.data));
    h.Lock = e.lock;
    const auto hb = ok::EncodeEntryHeader(h);
    std::vector<uint8_t> out;
    out.reserve(hb.size() + e.name.size() + e.data.size());
    for (uint8_t b : hb) out.push_back(b);
    for (char c : e.name) out.push_back(static_cast<uint8_t>(c));
    for (uint8_t b : e.data) out.push_back(b);
    return out;
}

inline std::vector<uint8_t> ArchiveBytes(const std::string& id, const std::vector<RawEntry>& entries,
                                         uint8_t type = ok::kArchiveTypeMulti) {
    ok::ArchiveHeader h;
    h.Id = ok::IdentifierFromText(id);
    h.ArchiveType = type;
    // Adds up the sizes the entries claim, not what they hold: one claiming 10 and one left at -1
    // with 3 data bytes give 13.
    for (const auto& e : entries) h.Total += e.expanded >= 0 ? e.expanded : static_cast<int32_t>(e.data.size());
    const auto hb = ok::EncodeArchiveHeader(h);
    std::vector<uint8_t> out;
    for (uint8_t b : hb) out.push_back(b);
    for (const auto& e : entries)
        for (uint8_t b : EntryBytes(e)) out.push_back(b);
    return out;
}

// True when the method's codec is built (the LZH codecs may still be placeholders).
inline bool CodecAvailable(ok::TCompressionMethod m) {
    try {
        ok::TCodingState s;
        std::vector<uint8_t> text(4000);
        // The phrase is 20 characters long, so i % 20 never reaches its terminating zero.
        for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("the quick brown fox "[i % 20]);
        ok::MemoryStream src(text), dst;
        uint32_t sum = 0;
        const int32_t n = ok::CodeStream(s, ok::CodeRequest::Compress(m, src, static_cast<int32_t>(text.size()), dst), sum);
        // The count returned by compressing is passed on as the coded size, so a wrong count can
        // fail the round trip too.
        ok::MemoryStream coded(dst.Bytes()), back;
        ok::CodeStream(s, ok::CodeRequest::Expand(m, coded, n, back, static_cast<int32_t>(text.size())), sum);
        return back.Bytes() == text;
    } catch (const ok::Exception&) {
        return false;
    }
}

inline const char* MethodName(ok::TCompressionMethod m) {
    switch (m) {
        case ok::coNone: return "None";
        case ok::coRLE: return "RLE";
        case ok::coLZH: return "LZH";
        case ok::coCustom: return "Custom";
        case ok::coLZH5: return "LZH5";
    }
    // Reached only by a value outside the listed methods; without a default case, compilers can
    // warn when a new method is not named here.
    return "?";
}

// The stored names of an archive file, in order.
inline std::vector<std::string> StoredNames(const std::string& archive) {
    ok::TArchiver a;
    ok::TEntryList list;
    a.ScanCompressedFile(archive, list);
    std::vector<std::string> names;
    for (const auto& [name, info] : list) names.push_back(name);
    return names;
}

inline std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace oktest
