#pragma once
// The archive extension (docs/format.md, section 4): what a Linux file is beyond its bytes, and
// a strong checksum of each file, carried in entries that a reader of the base format never
// selects, so that every file still restores byte for byte there.
//
// - The listing entry, the second entry of each compressed scan list's archive (a base reader
//   expands the first entry only): one FILE record per scan-list record (kind, mode, owner and
//   group, nanosecond time, which file for hard links), one ITEM record per folder or symbolic link below the
//   base folder, and LEFT records for what the listing left out. Known when the files are
//   listed, so it is written with the scan blocks, before any archive block.
// - The digest entry, the last entry of each contained archive (no scan list names it): the
//   XXH3-128 of every entry before it, and a LEFT record for each listed file that was left out
//   while the archive was made. Known only once the archive is coded, so it ends the archive.
//
// Both carry the stored name kExtensionEntryName, which ends in a space: no scan-list name can
// (the writer leaves such files out), so no base reader ever takes it for a file. Both are a
// signature, a version and tagged records (tag, length, payload); a reader skips tags it does
// not know and the bytes of a record beyond the fields it knows, so later features add records
// (a changed backup's whole file list, for instance) without a new version.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/archiver.h"
#include "engine/strong_hash.h"
#include "platform/file_metadata.h"

namespace ok {

inline constexpr const char* kExtensionEntryName = "$OKX$ ";
inline constexpr uint16_t kExtensionVersion = 1;
// The payload kinds of the two entries.
inline constexpr uint16_t kExtensionListing = 1;
inline constexpr uint16_t kExtensionDigests = 2;

// Record tags.
enum ExtensionTag : uint16_t {
    kTagFile = 0x0001,     // listing: one per scan-list record, in order
    kTagItem = 0x0002,     // listing: a folder or link below the base folder
    kTagLeftOut = 0x0003,  // listing and digests: a name left out, with the reason
    kTagDigests = 0x0101,  // digests: the algorithm and one digest per entry
    kTagSetList = 0x0200,  // listing: a part of the set's whole file list (changed-files backups)
};

// Names of the set's whole file list in one SETLIST record at most (records stay far below the
// 16 MiB a reader takes).
inline constexpr size_t kSetListNamesPerRecord = 16384;
// The most bytes of names a whole set list may take (a reader passes over a listing entry of more
// than 256 MiB: the list must leave room for the files' own records).
inline constexpr size_t kMaxSetListBytes = size_t{128} << 20;

// A folder or symbolic link the listing met, by its stored name relative to the base folder.
struct ExtItem {
    std::string name;  // '\' separators, no trailing separator
    FileMeta meta;
};

struct ExtLeftOut {
    std::string name;  // stored name ('\' separators)
    std::string reason;
};

// What the listing entry of one contained archive holds.
struct ArcListing {
    // One per scan-list record, in order. A file with more than one name at backup has its
    // device and inode (and links 2): the names of one backup sharing them are hard links.
    // A listing read with a scan list keeps them packed instead (below): use FileCount/FileAt.
    std::vector<FileMeta> files;
    std::vector<ExtItem> items;
    std::vector<ExtLeftOut> leftOut;
    // A changed-files backup's record of every file the set held when it was made, not only the
    // changed ones it holds: stored names relative to the base folder, or full ones beginning
    // with '\'. Absent in other archives (and when its records do not add up).
    std::optional<std::vector<std::string>> setList;
    // The record index of a stored name (its first record); -1 when none.
    int32_t IndexOf(const std::string& storedName) const;
    std::unordered_map<std::string, int32_t> byName;

    // Reading many files: the FILE records kept as the bytes they are stored as (a FileMeta takes
    // several times their size), each made into a FileMeta when it is asked for.
    size_t FileCount() const { return packedAt.empty() ? files.size() : packedAt.size() - 1; }
    FileMeta FileAt(size_t i) const;
    std::vector<uint8_t> packedFiles;
    std::vector<uint32_t> packedAt;  // where each record begins, and where the last ends
    // The stored names of the records, for IndexOf, in one buffer with a sorted hash index (in
    // place of byName, which takes several times their size).
    void IndexNames(const TStringList& nativeNames);
    std::string names;
    std::vector<uint32_t> nameAt;                        // where each name begins, and the end
    std::vector<std::pair<uint32_t, int32_t>> byHash;    // (hash of the name, record), sorted
};

// What the digest entry of one contained archive holds.
struct ArcDigests {
    uint8_t algorithm = 0;
    std::vector<StrongDigest> entries;  // per entry of the archive before the digest entry
    std::vector<ExtLeftOut> leftOut;    // listed files left out while the archive was made
    bool Usable() const { return algorithm == kDigestXxh3_128; }
};

// ---- writing

// Looks at every file (scan-list order), every extra path and every folder between the base
// folder and a file, and makes the listing (a path that cannot be looked at gets kind None).
ArcListing CaptureListing(const TStringList& files, const std::string& baseDir, const TStringList& extras);
std::vector<uint8_t> EncodeListing(const ArcListing& listing);
std::vector<uint8_t> EncodeDigests(const ArcDigests& digests);

// Appends the listing entry to a scan list's archive just written to out (its position at the end);
// with setList (native paths) the set's whole file list too.
void AppendListingEntry(TArchiver& coder, Stream& out, const TStringList& files, const std::string& baseDir,
                        const TStringList& extras, TCompressionMethod method, const TStringList* setList = nullptr);
// Compresses files into out as TArchiver::CompressToStream does, followed by the digest entry.
// The files it leaves out (told to OnSkipFile) are named in the digest entry with their reasons.
void CompressWithDigests(TArchiver& coder, Stream& out, TStringList& files, const std::string& baseDir,
                         TCompressionMethod method, const std::function<void()>& truncateHere);

// ---- reading

// Null when the bytes are no listing of this version (a reader then restores as without it).
// packed: the FILE records are kept packed (ArcListing::FileAt) instead of in files.
std::shared_ptr<ArcListing> DecodeListing(const uint8_t* data, size_t size, size_t recordCount, bool packed = false);
// Null when the bytes are no digest entry.
std::shared_ptr<ArcDigests> DecodeDigests(const uint8_t* data, size_t size);

// The listing entry of a compressed scan list's archive (the whole archive in block, read from
// its start), its FILE records packed; null when it has none or it cannot be read.
std::shared_ptr<ArcListing> ReadListingEntry(TArchiver& reader, Stream& block, size_t recordCount);
// The digest entry of a contained archive (read from its start); null when it has none.
std::shared_ptr<ArcDigests> ReadDigestEntry(int32_t key, Stream& archive);
// The same with a reader of the caller's (its Key is set to key), for one reader over many blocks.
std::shared_ptr<ArcDigests> ReadDigestEntry(TArchiver& reader, int32_t key, Stream& archive);

// The digest expected for each entry of a contained archive, by its stored name (the last entry
// of a name counts, as a restore keeps the later one); empty without a digest entry.
std::unordered_map<std::string, StrongDigest> DigestsByName(const TEntryList& entries, const ArcDigests& digests);

// "drwxr-x---" style text of a kind and mode.
std::string ModeText(const FileMeta& meta);

}  // namespace ok
