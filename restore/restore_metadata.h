#pragma once
// What a restore gives back beyond the bytes, from the archive extension (docs/format.md, 4):
// each file's strong checksum checked and its mode, owner and time set before it takes its name;
// then, once every file is in place, hard links, symbolic links and folders (their modes and times
// deepest first). Archives without the extension get the permissions of a new file under the
// umask, never wider, and read-only files lose every write bit.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/strong_hash.h"
#include "platform/file_metadata.h"
#include "restore/restore_files.h"
#include "segment/seg_archiver.h"
#include "segment/seg_extension.h"

namespace ok {

// "The strong checksum does not match: the file is damaged"
inline constexpr const char* kStrongChecksumMismatch = "The strong checksum does not match: the file is damaged";

// A problem met while metadata was set or a link or folder made: path and reason.
struct MetadataNote {
    std::string path;
    std::string why;
    bool leftOut = false;  // something was not restored (a link, a folder), else only a detail of it
};

// The strong checksum of a file's bytes as they are written, in order; a write out of order loses it
// (the file is then read again to be checked).
class WrittenDigest {
public:
    void Add(const void* data, size_t size) {
        if (!lost_) hash_.Update(data, size);
        bytes_ += static_cast<int64_t>(size);
    }
    void Lose() { lost_ = true; }
    bool Usable() const { return !lost_; }
    int64_t Bytes() const { return bytes_; }
    StrongDigest Final() const { return hash_.Final(); }

private:
    StrongHash hash_;
    int64_t bytes_ = 0;
    bool lost_ = false;
};

// A restored file's stream seen through its strong checksum: every byte written is hashed on its
// way (a seek anywhere but where it stands loses the digest, and the file is read again instead).
class DigestingFile final : public FileStream {
public:
    explicit DigestingFile(FileStream& inner) : inner_(inner) {}
    size_t Read(void* b, size_t n) override { return inner_.Read(b, n); }
    void Write(const void* b, size_t n) override {
        inner_.Write(b, n);
        written_.Add(b, n);
    }
    int64_t Seek(int64_t o, SeekOrigin w) override {
        if (!(o == 0 && w == SeekOrigin::Current)) written_.Lose();
        return inner_.Seek(o, w);
    }
    void Close() override { inner_.Close(); }
    void Truncate() override {
        written_.Lose();
        inner_.Truncate();
    }
    void Sync() override { inner_.Sync(); }
    FileIdentity Identity() override { return inner_.Identity(); }
    int32_t GetFileDate() override { return inner_.GetFileDate(); }
    int64_t ChangeStamp() override { return inner_.ChangeStamp(); }
    bool SetFileDate(int32_t d) override { return inner_.SetFileDate(d); }
    const std::string& Path() const override { return inner_.Path(); }
    bool Info(FileInfo& info) override { return inner_.Info(info); }
    bool SetAttributes(uint16_t a) override { return inner_.SetAttributes(a); }
    int NativeHandle() const override { return inner_.NativeHandle(); }
    const WrittenDigest& Written() const { return written_; }

private:
    FileStream& inner_;
    WrittenDigest written_;
};

// The original paths of the links and folders the archives' listings keep, as a restore's shared
// folder counts them: a folder as itself (ending in '/'), a link as its name.
std::vector<std::string> KeptItemPaths(const TSegArcList& list);

class RestoreMetadata {
public:
    RestoreMetadata();
    bool AsRoot() const { return asRoot_; }

    // Before the run narrows the list: every archive's folders and links by their original paths.
    void TakeItems(const TSegArcList& list);
    // Once the run knows what goes where: an original path below sourceBase goes to targetBase +
    // the rest. whole: every file of the archive is restored, so every link and folder comes back;
    // else only the folders that hold a restored file (their modes and times).
    void PlaceItems(const std::string& sourceBase, const std::string& targetBase, bool whole,
                    const std::vector<std::string>& fileTargets);

    // At the first file of an archive block: its strong checksums, by the entries' names.
    void BeginBlock(const TSegArchiver& b);
    // The metadata MetaOf gave for the block's files goes with it (a file still on its way keeps
    // its own copy).
    void EndBlock() {
        blockRead_ = false;
        held_.clear();
    }

    // What the archive's listing says of the file of that scan-list name (native); null when the
    // archive has no listing. Valid until the block ends (EndBlock).
    const FileMeta* MetaOf(const TSegArc& arc, const std::string& scanName) const;
    // The digest the block holds for the entry of that name (as the expansion names it).
    std::optional<StrongDigest> DigestOf(const std::string& entryName) const;
    // Why the backup left out the file of that scan-list name (native) while it made the block's
    // archive (the block's digest entry says so); nullopt when it did not.
    std::optional<std::string> LeftOutAtBackup(const std::string& scanName) const;

    // Before a restored file (written whole to file, size bytes, still open) takes its name: its
    // strong checksum is checked, when the archive has one (a mismatch returns the reason: the file
    // is damaged and must not be placed), then its mode, owner and time are set (meta; without
    // one, the umask's mode, read-only when attributes say so). warning gets what could not be set.
    // written, when given and usable, is the digest of what was written, so the file need not be
    // read again.
    std::string Seal(FileStream& file, int64_t size, const FileMeta* meta, uint16_t attributes,
                     const std::optional<StrongDigest>& digest, const WrittenDigest* written,
                     std::string& warning) const;

    // A file put in place by the run (for hard links among them).
    void Placed(const FileMeta* meta, const std::string& target);

    // After every file: the hard links among the files placed, then the links, then the folders'
    // modes and times, deepest first. Every link or folder that could not be made is noted.
    std::vector<MetadataNote> Complete(SafeFolders& folders, bool overwrite);

private:
    struct Item {
        std::string source;
        std::string target;
        FileMeta meta;
    };
    bool asRoot_ = false;
    std::vector<Item> items_;  // from TakeItems: source and meta; target set by PlaceItems
    std::vector<Item> placedItems_;
    std::set<std::string> holding_;  // the folders that hold a restored file
    bool blockRead_ = false;
    TArchiver reader_;  // reads the blocks' digest entries
    mutable std::deque<FileMeta> held_;  // what MetaOf gave (its pointers stay valid for the block)
    std::unordered_map<std::string, StrongDigest> blockDigests_;
    std::unordered_map<std::string, std::string> blockLeftOut_;  // stored name -> reason
    // Files placed that had more than one name at backup: (device, inode) -> targets in order.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>> linked_;
};

}  // namespace ok
