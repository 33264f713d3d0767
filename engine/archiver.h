#pragma once
// TArchiver: writes, merges, lists and expands multi-file archives (layout in archive_format.h),
// coding each file with one CodeStream call, and lists files by wildcard.
//
// Paths handed in and out are native ('/'). Names stored in an archive always use '\': a stored
// name is the path relative to TargetPath, or the full path (beginning with '\') when the file
// does not lie under TargetPath. Stored names compare without regard to ASCII case where the
// format says so (merge replacement, selection lists).
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "codecs/coded_stream.h"
#include "engine/archive_format.h"
#include "engine/strong_hash.h"
#include "engine/entry_sink.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/stream.h"

namespace ok {

enum TProcessMode : uint8_t { pmCompress = 0, pmExpand = 1 };

struct TEntryInfo {
    int32_t FileDate = 0;
    int16_t Attributes = 0;
    int32_t ExpandedSize = 0;
    int32_t CompressedSize = 0;
    TCompressionMethod Method = coNone;  // the raw method byte of the entry
    int32_t Checksum = 0;
    int64_t Position = 0;  // stream position of the entry header
    bool Locked = false;   // lock field > 0
};

// A scan result: (stored name, entry info) in archive order.
using TEntryList = std::vector<std::pair<std::string, TEntryInfo>>;
using TStringList = std::vector<std::string>;

using TCompressEvent = std::function<void(Stream& dest, Stream& source, std::string& CompressID,
                                          int32_t& Outputsize, int32_t& checksum)>;
using TExpandEvent = std::function<void(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                                        const std::string& CompressID, int32_t& checksum)>;
using TRecognizeEvent = std::function<void(const std::string& CompressID, bool& recognized)>;
// May rewrite the name; "" skips the file, "*" skips it and ends the operation.
using TFilenameCheckEvent = std::function<void(std::string& filepath, TProcessMode mode)>;
// Told of every source that CompressFiles leaves out without ExceptionOnFileError (it cannot be
// opened, is 2 GiB or larger, or has a name the format cannot hold), with the reason.
using TSkipFileEvent = std::function<void(const std::string& path, const std::string& reason)>;
// Told of an entry that could not be expanded because its data, or the archive around it, is
// damaged: target is the entry's target name (after OnCheckFile), or "" when the archive itself
// cannot be walked any further (a damaged archive header, an entry header with a negative size).
using TEntryErrorEvent = std::function<void(const std::string& target, const Exception& error)>;

// One entry decoded away from the expansion (on another thread, into memory), for the expansion
// to use in place of decoding it: the bytes the decoder wrote, every progress value it reported
// (none stopped it), and the error it ended with, exactly as the expansion would have met them.
struct TDecodedEntry {
    std::vector<uint8_t> data;
    std::vector<int32_t> progress;
    std::exception_ptr error;
    int32_t elapsed = 0;  // milliseconds the decoding took
};
// The decoded form of the entry whose coded data begins at dataPos in the archive being
// expanded, or null when there is none (the entry is then decoded as usual). May wait for it.
using TDecodedEntryLookup = std::function<std::shared_ptr<const TDecodedEntry>(int64_t dataPos)>;
// Told of each entry a decoding ahead passes (dataPos of its coded data), with what was made of
// it (null: not decoded); false ends the walk.
using TDecodedEntryEvent = std::function<bool(int64_t dataPos, std::shared_ptr<const TDecodedEntry> entry)>;

class EInsufficientDiskSpace : public Exception { using Exception::Exception; };
// A second entry of a name the expansion has written already: it is not written over the first.
class EDuplicateEntry : public Exception {
public:
    EDuplicateEntry() : Exception("The archive holds this file twice: the later copy was not written over the first") {}
};
// A target whose name the system cannot take: that file is not written, the others are.
class ENameTooLong : public Exception {
public:
    ENameTooLong() : Exception("File name too long") {}
};
class EUnrecognizedCompressionMethod : public Exception {
public:
    explicit EUnrecognizedCompressionMethod(const std::string& id)
        : Exception("Unrecognized compression method: \"" + id + "\" in header") {}
};
class EInvalidHeaderArchiveType : public Exception {
public:
    EInvalidHeaderArchiveType() : Exception("Archive type must be caMulti") {}
};
class EInvalidHeader : public Exception {
public:
    EInvalidHeader() : Exception("Can't recognize compressed file header") {}
};
class EBadChecksum : public Exception {
public:
    EBadChecksum() : Exception("Bad checksum during expansion -- data may be invalid") {}
};
class EInvalidKey : public Exception {
public:
    EInvalidKey() : Exception("File locked -- valid key required") {}
};
// Which entries of an archive a list of names asks for. A name asks for the entries that carry
// exactly that name; only when the archive holds no entry of that name does it ask for those whose
// name differs from it in ASCII letter case alone (archives made on Windows, which compares names
// that way). So "xt_MARK.h" and "xt_mark.h" in one archive are two files, each asked for by its
// own name only.
//
// Which names the archive carries matters only for an entry whose name answers a name of the list
// in letter case alone, so they may be told late (SetEntryNames), when Match first needs them.
class TEntrySelection {
public:
    static constexpr int32_t kNeedsEntryNames = -2;

    // names: the names asked for.
    explicit TEntrySelection(const TStringList& names);
    // names, each given once, which the selection refers to (they must outlive it): entries that
    // come in the order of the names are answered without a look-up; the names are looked up
    // (as above) only from the first entry that is not the next name on.
    TEntrySelection(const TStringList& names, bool unique);
    // entryNames: every name the archive carries.
    TEntrySelection(const TStringList& names, std::vector<std::string> entryNames);
    void SetEntryNames(std::vector<std::string> entryNames);
    // The index in names that an entry of this name answers (the first, for a name asked twice),
    // -1 when it is not asked for, or kNeedsEntryNames when that depends on the names the archive
    // carries and they have not been told.
    int32_t Match(const std::string& entryName) const;

private:
    using Exact = std::unordered_map<std::string, int32_t>;
    void MakeExact() const;
    mutable Exact exact_;  // name -> its first index
    // The names of the unique form, until the first entry out of their order; the next one.
    mutable const TStringList* inOrder_ = nullptr;
    mutable size_t next_ = 0;
    // Only a name that no asked-for name equals exactly is looked up without regard to letter
    // case: the lower-cased names, and the set of the archive's names, are made at the first such
    // look-up (a listing of a million entries, each asked for exactly, never needs them).
    void Fold() const;
    mutable bool foldedMade_ = false;
    mutable std::unordered_map<std::string, std::vector<const Exact::value_type*>> folded_;  // lower-cased
    std::vector<std::string> entryNames_;                                // the archive's names, once told
    mutable std::unordered_set<std::string> carried_;                   // made of them when needed
    mutable bool carriedMade_ = false;
    bool told_ = false;
};

// Why a file cannot be stored as it is, given its name below the archive's folder (or its whole
// name): a '\' in it would read back as a separator. "" when it can be.
std::string UnstorableNameReason(const std::string& sourceName, std::string_view relative);

// The error classes that mean an entry's data is damaged (or locked with another key), or that its
// target's name is more than the system takes: the expansion can go on with the next entry.
bool IsEntryDamage(const std::exception& error);

// A stored name that would write outside the target folder (a ".." component, or a NUL byte).
class EUnsafeName : public Exception {
public:
    // A NUL byte of the name is shown as "\0", so that the message can be shown whole.
    explicit EUnsafeName(const std::string& name) : Exception("Refusing unsafe name in archive: " + Shown(name)) {}
    static std::string Shown(const std::string& name) {
        std::string out;
        for (char c : name) out += c == '\0' ? std::string("\\0") : std::string(1, c);
        return out;
    }
};
// A source the format cannot hold faithfully; raised like a file-open error.
class EFileTooLarge : public EFOpenError { using EFOpenError::EFOpenError; };
class EUnstorableName : public EFOpenError { using EFOpenError::EFOpenError; };
// A source that changed while it was being read, on two tries.
class EFileChanged : public EFOpenError { using EFOpenError::EFOpenError; };

class TArchiver {
public:
    TArchiver() = default;
    virtual ~TArchiver() = default;
    TArchiver(const TArchiver&) = delete;
    TArchiver& operator=(const TArchiver&) = delete;

    const std::string& TargetPath() const { return targetPath_; }
    // A non-empty value gets one trailing '/' when it has none; "" clears it.
    void SetTargetPath(const std::string& path);

    bool MakeDirectories = false;
    bool ExceptionOnFileError = false;
    // Any non-zero key XORs the coded data, offsets the checksum and marks entries locked.
    int32_t Key = 0;
    bool CheckSpaceBeforeExpand = false;

    TCompressEvent OnCompress;
    TExpandEvent OnExpand;
    TRecognizeEvent OnRecognize;
    TFilenameCheckEvent OnCheckFile;
    TShowProgressEvent OnShowProgress;
    TSkipFileEvent OnSkipFile;
    // When assigned, a damaged entry costs only itself: ExpandStream tells this handler and goes
    // on with the next entry (the coded sizes give the boundaries); a damaged archive ends the walk
    // and is told with an empty target. Unassigned, these errors are raised.
    TEntryErrorEvent OnEntryError;
    // When assigned, each entry is expanded into the sink it gives (engine/entry_sink.h), which
    // takes the place of making the target's folder, of trying the key on a file already there
    // and of creating and naming the file. Unassigned, the engine makes the folder and the file.
    TBeginEntryEvent OnBeginEntry;
    // Set by a caller whose selections name each name once (a scan list's names): entries that
    // come in the selection's order are then matched without a look-up (TEntrySelection).
    bool SelectionUnique = false;
    // When set, every file a compression writes appends the strong checksum of the bytes it
    // read (engine/strong_hash.h), in the order of the entries written.
    std::vector<StrongDigest>* Digests = nullptr;
    // Entries already decoded elsewhere (see TDecodedEntry); unassigned, every entry is decoded here.
    TDecodedEntryLookup DecodedEntries;

    int32_t CompressedPercent() const { return compressedPercent_; }
    int32_t ElapsedTime() const { return elapsedTime_; }
    // How an LZH5 compression of a large input shares it among cores; the coded bytes are the
    // same whatever these are.
    const Lh5ParallelParams& Lh5Parallel() const { return state_.Lh5Parallel; }
    void SetLh5Parallel(const Lh5ParallelParams& params) { state_.Lh5Parallel = params; }

    // Writes archiveName from files (native paths), or merges them into the existing archive.
    // On return files holds the stored names written, in order, without the skipped files.
    void CompressFiles(const std::string& archiveName, TStringList& files, TCompressionMethod method);
    // Writes a new archive of files into out from its current position, as CompressFiles does
    // into a new file (nothing to merge); truncateHere cuts out at its current position (nothing
    // stale may follow the last entry). A write error raises EInsufficientDiskSpace. On return
    // out stands after the archive.
    void CompressToStream(Stream& out, TStringList& files, TCompressionMethod method,
                          const std::function<void()>& truncateHere);
    // Writes a one-entry archive into out holding size bytes of data under storedName, with the
    // given date and attributes, as CompressFiles would from a file with that content.
    void CompressBuffer(Stream& out, const std::string& storedName, const uint8_t* data, size_t size,
                        int32_t fileDate, uint16_t attributes, TCompressionMethod method);
    // Expands the selected entries (all when selection is null; TEntrySelection says which a
    // selection picks). With a selection, on return it holds the target names written, in archive
    // order. A damaged entry raises, or is told to OnEntryError when that is assigned.
    void ExpandFiles(const std::string& archiveName, TStringList* selection);
    void ExpandStream(Stream& archive, TStringList* selection);
    // Appends (stored name, info) per entry; list is not cleared.
    void ScanCompressedFile(const std::string& archiveName, TEntryList& list);
    void ScanCompressedStream(Stream& archive, TEntryList& list);
    // Expands the archive's first entry (whatever its name) into target, as ExpandStream would
    // write it; false when the archive holds no entry (fewer than 46 bytes, or no whole entry).
    bool ExpandFirstEntry(Stream& archive, Stream& target);
    // Expands the last entry that carries exactly storedName into target; false when there is
    // none, or when it declares more than maxExpanded bytes (the walk ends quietly where the
    // archive cannot be walked further).
    bool ExpandLastEntryNamed(Stream& archive, const std::string& storedName, Stream& target,
                              int32_t maxExpanded = std::numeric_limits<int32_t>::max());
    // Writes one more entry (no archive header) at out's position holding size bytes of data
    // under storedName, as CompressBuffer writes its one entry.
    void AppendBuffer(Stream& out, const std::string& storedName, const uint8_t* data, size_t size,
                      int32_t fileDate, uint16_t attributes, TCompressionMethod method);
    // Decodes into memory, in archive order, the entries that ExpandStream with this selection
    // (all when null) would decode, for an expansion of the same bytes on another thread to use
    // (DecodedEntries). Calls no handler: entries that need one (a custom method), that would
    // be refused before decoding (an unsafe name, a locked entry without a key, an unknown
    // method) and those want() declines are passed over undecoded. Ends quietly at a damaged
    // archive or an identifier that is not built in.
    void DecodeAhead(Stream& archive, const TStringList* selection,
                     const std::function<bool(int32_t expandedSize)>& want, const TDecodedEntryEvent& passed);
    // See engine/file_matcher.h.
    void ListMatchingFiles(TStringList& list, const std::string& specification);

    // The free space counted for a target: 2147483647 when the check is off; otherwise the free
    // bytes of its file system capped at 2147483647 (-1 when the query fails), plus the size of
    // an existing target that will be replaced.
    int32_t FreeSpaceFor(const std::string& target);

protected:
    // Resolves a header identifier to a method (coCustom for one OnRecognize accepts).
    TCompressionMethod ResolveMethod(const std::array<char, 3>& id);

private:
    void CompressEntry(Stream& archive, Stream& source, int64_t sourcePos, TCompressionMethod method,
                       std::string& compressId, const std::string& storedName, int32_t fileDate,
                       uint16_t attributes, int32_t size);
    void WriteArchive(Stream& out, TStringList& files, TCompressionMethod method,
                      const std::function<void()>& truncateHere);
    int32_t RunCompression(Stream& archive, Stream& source, TCompressionMethod method, std::string& compressId,
                           int32_t size, uint32_t& checksum);
    void MergeInto(const std::string& archiveName, const std::string& outputName, const TStringList& newNames);
    // Writes one selected entry (the archive positioned at its coded data, dataPos) to target:
    // the method, free-space and key checks, the folder, the file, its date and attributes.
    // False when the target could not be created and ExceptionOnFileError is off.
    bool ExpandOneEntry(Stream& archive, const EntryHeader& h, const std::string& compressId,
                        const std::string& storedName, const std::string& target, int64_t dataPos);
    // The same into the sink OnBeginEntry gives.
    bool ExpandIntoSink(Stream& archive, const EntryHeader& h, const std::string& compressId,
                        const std::string& storedName, const std::string& target, const TDecodedEntry* ahead);
    // Decodes one entry into target, checks its checksum; raises as the format says. With ahead,
    // its bytes, progress and end are taken from there (and, when a progress handler stops the
    // coding, the entry is decoded here with the answers given so far).
    void ExpandEntry(Stream& target, Stream& archive, const EntryHeader& h, const std::string& compressId,
                     bool withProgress, const TDecodedEntry* ahead = nullptr);
    // The free-space check of one entry. The free space of the target's folder, once asked, is
    // kept for a moment and reduced by what is expanded there, so that a run of small files asks
    // the system once; an entry is refused only on a fresh answer.
    bool RoomFor(const std::string& target, int32_t size);
    std::string TargetNameFor(const std::string& storedName) const;

    std::string targetPath_;
    int32_t compressedPercent_ = 0;
    int32_t elapsedTime_ = 0;
    TCodingState state_;
    std::vector<uint8_t> readBuffer_;  // the block buffer sources are read through
    struct {
        std::string folder;
        int64_t free = 0;
        int64_t askedAt = 0;  // steady-clock milliseconds
    } room_;
};

}  // namespace ok
