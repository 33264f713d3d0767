#pragma once
// Segmented archives built byte by byte from the format (docs/format.md), so that a test can hold
// exactly the damage or the names it is about: a scan block per archive (template, records) and
// an archive block per archive (the archive's bytes, as given).
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/engine_test_helpers.h"
#include "tests/support/test_support.h"

namespace oktest {

struct CraftedArchive {
    std::string tmpl;                  // the template, '\' separators
    std::vector<std::string> records;  // the scan list's names, '\' separators
    std::vector<uint8_t> archive;      // the archive block's contents
    uint8_t buildMode = 0;
};

inline void PutLE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The logical stream of a segmented archive holding the archives, written with method "NON".
inline std::vector<uint8_t> CraftedStream(const std::vector<CraftedArchive>& arcs, const std::string& base) {
    std::vector<uint8_t> s;
    for (char c : std::string("SHdr")) s.push_back(static_cast<uint8_t>(c));
    PutLE(s, 501, 2);
    PutLE(s, arcs.size(), 2);
    s.push_back(0);
    PutLE(s, 0, 8);  // created: 30 December 1899
    PutLE(s, 16384, 4);
    for (const CraftedArchive& a : arcs) {
        size_t recordLength = 0;
        for (const auto& r : a.records) recordLength = std::max(recordLength, r.size());
        std::vector<uint8_t> list;
        if (!a.records.empty()) {
            std::string text;
            for (const auto& r : a.records) text += r + std::string(recordLength - r.size(), ' ');
            list = ArchiveBytes("NON", {{base + ".$S$", std::vector<uint8_t>(text.begin(), text.end())}});
        }
        for (char c : std::string("Scan")) s.push_back(static_cast<uint8_t>(c));
        PutLE(s, 501, 2);
        PutLE(s, a.tmpl.size(), 2);
        s.push_back(a.buildMode);
        PutLE(s, recordLength, 4);
        PutLE(s, list.size(), 4);
        s.insert(s.end(), a.tmpl.begin(), a.tmpl.end());
        s.insert(s.end(), list.begin(), list.end());
    }
    for (size_t i = 0; i < arcs.size(); ++i) {
        for (char c : std::string("SArc")) s.push_back(static_cast<uint8_t>(c));
        PutLE(s, 501, 2);
        PutLE(s, i, 2);
        PutLE(s, arcs[i].records.size(), 4);
        PutLE(s, arcs[i].archive.size(), 4);
        s.insert(s.end(), arcs[i].archive.begin(), arcs[i].archive.end());
    }
    return s;
}

// Writes the stream as the one segment base.001 in dir.
inline void WriteCraftedSegment(const std::string& dir, const std::string& base, const std::vector<uint8_t>& stream) {
    std::vector<uint8_t> file;
    for (char c : std::string("SSeg")) file.push_back(static_cast<uint8_t>(c));
    PutLE(file, 501, 2);
    PutLE(file, 1, 2);
    file.insert(file.end(), stream.begin(), stream.end());
    WriteAll(dir + "/" + base + ".001", file);
}

// A stored (method 0) entry of the given name and text.
inline RawEntry StoredEntry(const std::string& name, const std::string& text) {
    return RawEntry{name, std::vector<uint8_t>(text.begin(), text.end())};
}

}  // namespace oktest
