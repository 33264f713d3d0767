#include "engine/archiver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/file_matcher.h"
#include "engine/handler_scope.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

namespace {

constexpr int32_t kMaxInt32 = std::numeric_limits<int32_t>::max();
constexpr size_t kCopyBufferSize = 64 * 1024;
// Files larger than this are written through a block of 1 MiB.
constexpr int32_t kLargeTarget = 256 * 1024;
// CompressFiles swaps the archive's extension for this one, so "docs.abc" is rebuilt as "docs.$$$"
// beside it and the final rename stays within one folder.
const char* const kOutputExtension = ".$$$";

// Accepts and forgets everything written to it: a decode that only checks the key.
class NullStream final : public Stream {
public:
    size_t Read(void*, size_t) override { return 0; }
    // The bytes are dropped but the position and the furthest end are tracked, so a position query
    // gets the answer a real target would give.
    void Write(const void*, size_t count) override {
        pos_ += static_cast<int64_t>(count);
        if (pos_ > size_) size_ = pos_;
    }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : size_;
        // Clamped at the start: from position 10, moving by -20 lands on 0.
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }

private:
    int64_t pos_ = 0;
    int64_t size_ = 0;
};

class Stopwatch {
public:
    // Time since construction. The steady clock keeps a change of the system time from giving a
    // negative or inflated duration.
    int32_t Milliseconds() const {
        const auto d = std::chrono::steady_clock::now() - start_;
        return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A stored name that could write outside the target folder, or one the OS would read shorter.
bool IsUnsafeStoredName(std::string_view name) {
    return HasDotDotComponent(name) || name.find('\0') != std::string_view::npos;
}

void WriteArchiveHeader(Stream& s, const ArchiveHeader& h) {
    const ArchiveHeaderBytes b = EncodeArchiveHeader(h);
    s.Write(b.data(), b.size());
}

void WriteEntryHeader(Stream& s, const EntryHeader& h) {
    const EntryHeaderBytes b = EncodeEntryHeader(h);
    s.Write(b.data(), b.size());
}

// Copies up to count bytes; stops early when the source ends.
void CopyBytes(Stream& from, Stream& to, int64_t count, std::vector<uint8_t>& buffer) {
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(buffer.size())));
        const size_t n = from.Read(buffer.data(), want);
        // A read of zero bytes means the source has ended; without this return the loop would
        // spin, because count would stop falling.
        if (n == 0) return;
        to.Write(buffer.data(), n);
        count -= static_cast<int64_t>(n);
    }
}

// Reads a source in large blocks, so that a small file takes one read and a large one a read per
// block, while the coded stream takes its 8192-byte pieces from memory. Seeking (to store a file
// that would grow) starts over from the source.
class BufferedSource final : public Stream {
public:
    static constexpr size_t kBlock = 1 << 20;

    // With hash, the first expected bytes read are hashed (a seek starts it over).
    BufferedSource(Stream& source, size_t expected, std::vector<uint8_t>& buffer, StrongHash* hash = nullptr)
        : source_(source), buf_(buffer), hash_(hash), expected_(static_cast<int64_t>(expected)) {
        if (hash_) hash_->Reset();
        // One more byte than the file should hold, so that a file read whole ends in one read.
        const size_t want = std::min(kBlock, expected + 1);
        if (buf_.size() < want) buf_.resize(want);
        block_ = std::min(buf_.size(), kBlock);
    }
    size_t Read(void* buffer, size_t count) override {
        if (pos_ == end_) {
            if (eof_) return 0;
            end_ = source_.Read(buf_.data(), block_);
            pos_ = 0;
            if (hash_ && hashed_ < expected_) {
                const size_t take = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(end_), expected_ - hashed_));
                hash_->Update(buf_.data(), take);
                hashed_ += static_cast<int64_t>(take);
            }
            if (end_ == 0) {
                eof_ = true;
                return 0;
            }
        }
        const size_t n = std::min(count, end_ - pos_);
        std::memcpy(buffer, buf_.data() + pos_, n);
        pos_ += n;
        offset_ += static_cast<int64_t>(n);
        return n;
    }
    void Write(const void*, size_t) override { throw EWriteError("Stream is read-only"); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        if (origin == SeekOrigin::Current && offset == 0) return offset_;
        const int64_t at = source_.Seek(origin == SeekOrigin::Current ? offset_ + offset : offset,
                                        origin == SeekOrigin::Current ? SeekOrigin::Begin : origin);
        pos_ = end_ = 0;
        eof_ = false;
        offset_ = at;
        if (hash_) {
            hash_->Reset();
            // Only a read from the start is hashed whole; a coding never seeks elsewhere.
            hashed_ = at == 0 ? 0 : expected_;
        }
        return at;
    }

private:
    Stream& source_;
    std::vector<uint8_t>& buf_;
    StrongHash* hash_ = nullptr;
    int64_t expected_ = 0;
    int64_t hashed_ = 0;
    size_t block_ = 0;
    size_t pos_ = 0, end_ = 0;
    int64_t offset_ = 0;
    bool eof_ = false;
};

}  // namespace

// The trailing delimiter matters twice: TargetNameFor appends names directly, and the prefix test
// in WriteArchive must not take "/data" as the start of "/database/x".
void TArchiver::SetTargetPath(const std::string& path) { targetPath_ = IncludeTrailingPathDelimiter(path); }

TEntrySelection::TEntrySelection(const TStringList& names) {
    exact_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) exact_.emplace(names[i], static_cast<int32_t>(i));
}

TEntrySelection::TEntrySelection(const TStringList& names, bool unique) {
    if (unique) {
        inOrder_ = &names;
        return;
    }
    exact_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) exact_.emplace(names[i], static_cast<int32_t>(i));
}

void TEntrySelection::MakeExact() const {
    if (!inOrder_) return;
    const TStringList& names = *inOrder_;
    inOrder_ = nullptr;
    exact_.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) exact_.emplace(names[i], static_cast<int32_t>(i));
}

void TEntrySelection::Fold() const {
    if (foldedMade_) return;
    foldedMade_ = true;
    MakeExact();
    // Elements of exact_ stay where they are; twins in letter case are kept in the order the
    // names were given.
    std::vector<const Exact::value_type*> byIndex;
    byIndex.reserve(exact_.size());
    for (const auto& e : exact_) byIndex.push_back(&e);
    std::sort(byIndex.begin(), byIndex.end(), [](const auto* a, const auto* b) { return a->second < b->second; });
    for (const Exact::value_type* e : byIndex) folded_[LowerCaseAscii(e->first)].push_back(e);
}

TEntrySelection::TEntrySelection(const TStringList& names, std::vector<std::string> entryNames)
    : TEntrySelection(names) {
    SetEntryNames(std::move(entryNames));
}

void TEntrySelection::SetEntryNames(std::vector<std::string> entryNames) {
    entryNames_ = std::move(entryNames);
    carried_.clear();
    carriedMade_ = false;
    told_ = true;
}

int32_t TEntrySelection::Match(const std::string& entryName) const {
    if (inOrder_) {
        if (next_ < inOrder_->size() && (*inOrder_)[next_] == entryName) return static_cast<int32_t>(next_++);
        MakeExact();
    }
    const auto exact = exact_.find(entryName);
    if (exact != exact_.end()) return exact->second;
    Fold();
    const auto folded = folded_.find(LowerCaseAscii(entryName));
    if (folded == folded_.end()) return -1;
    // Asked for in another letter case: by a name the archive has no entry of.
    if (!told_) return kNeedsEntryNames;
    if (!carriedMade_) {
        carriedMade_ = true;
        carried_.reserve(entryNames_.size());
        carried_.insert(entryNames_.begin(), entryNames_.end());
    }
    for (const Exact::value_type* name : folded->second)
        if (!carried_.count(name->first)) return name->second;
    return -1;
}

// An empty result means the name can be stored. Otherwise a file called "a\b" would come back as
// "b" inside a folder "a". Only the part below the target folder is tested, but the message gives
// the full source name.
std::string UnstorableNameReason(const std::string& sourceName, std::string_view relative) {
    if (relative.find(kStoredDelimiter) == std::string_view::npos) return {};
    return "Cannot store \"" + sourceName + "\": its name contains a backslash, which archives use as separator";
}

bool IsEntryDamage(const std::exception& error) {
    return dynamic_cast<const EBadChecksum*>(&error) || dynamic_cast<const EInvalidKey*>(&error) ||
           dynamic_cast<const ELZHBadDecodeTable*>(&error) ||
           dynamic_cast<const EUnrecognizedCompressionMethod*>(&error) || dynamic_cast<const ENameTooLong*>(&error) ||
           dynamic_cast<const EDuplicateEntry*>(&error);
}

// Built-in identifiers are tried first, so a handler is asked only about unknown ones. Without a
// handler, or when it leaves recognized false, the identifier is refused. The callers here use
// this purely as a check and drop the result, because every entry header carries its own method.
TCompressionMethod TArchiver::ResolveMethod(const std::array<char, 3>& id) {
    TCompressionMethod m;
    if (BuiltInMethod(id, m)) return m;
    const std::string text = IdentifierText(id);
    if (OnRecognize) {
        bool recognized = false;
        OnRecognize(text, recognized);
        if (recognized) return coCustom;
    }
    throw EUnrecognizedCompressionMethod(text);
}

// Reads and checks an archive header; false when fewer than 21 bytes are left.
static bool ReadArchiveHeader(Stream& s, ArchiveHeader& h) {
    ArchiveHeaderBytes b{};
    // Too few bytes is a quiet false, which readers treat as nothing to do, whereas a full header
    // with the wrong signature or type throws. MergeInto turns the false into an error for a
    // non-empty file.
    if (s.ReadUpTo(b.data(), b.size()) < b.size()) return false;
    if (!HasArchiveSignature(b.data())) throw EInvalidHeader();
    h = DecodeArchiveHeader(b.data());
    if (h.ArchiveType != kArchiveTypeMulti) throw EInvalidHeaderArchiveType();
    return true;
}

// Reads the next entry header and name; false at the end of the walk (fewer than 25 bytes, a
// name that cannot be read whole).
static bool ReadEntry(Stream& s, EntryHeader& h, std::string& name) {
    EntryHeaderBytes b{};
    if (s.ReadUpTo(b.data(), b.size()) < b.size()) return false;
    h = DecodeEntryHeader(b.data());
    // The length is a signed 16-bit field, so the bytes FF FF decode to -1; cast to size_t that
    // would ask for an enormous name. The walk ends instead.
    if (h.NameLength < 0) return false;
    name.resize(static_cast<size_t>(h.NameLength));
    if (s.ReadUpTo(name.data(), name.size()) < name.size()) return false;
    // A negative size would walk backwards; no writer makes one.
    if (h.CompressedSize < 0) throw EInvalidHeader();
    return true;
}

// Every entry name of an archive from its first entry on, seeking over the coded data; a damaged
// entry header ends the list (the walk of the entries meets the same damage in its turn).
static std::vector<std::string> EntryNames(Stream& archive, int64_t firstEntry) {
    std::vector<std::string> names;
    EntryHeader h;
    std::string name;
    // The stream is left wherever this walk stops, so callers have to seek back to an absolute
    // position before they go on.
    archive.Seek(firstEntry, SeekOrigin::Begin);
    try {
        while (ReadEntry(archive, h, name)) {
            names.push_back(name);
            archive.Seek(h.CompressedSize, SeekOrigin::Current);
        }
    } catch (const EInvalidHeader&) {
    }
    return names;
}

// ---------------------------------------------------------------------------------------------
// Compressing

int32_t TArchiver::RunCompression(Stream& archive, Stream& source, TCompressionMethod method,
                                  std::string& compressId, int32_t size, uint32_t& checksum) {
    Stopwatch clock;
    uint32_t sum = 0;
    int32_t coded = 0;
    if (method == coCustom) {
        int32_t outputSize = 0;
        int32_t customSum = 0;
        // A custom coder reports its own output size and checksum. The compressId it works with is
        // the variable WriteArchive and CompressBuffer later put into the archive header.
        if (OnCompress) OnCompress(archive, source, compressId, outputSize, customSum);
        coded = outputSize;
        sum = static_cast<uint32_t>(customSum);
    } else {
        coded = CodeStream(
            state_, CodeRequest::Compress(method, source, size, archive).WithKey(Key).WithProgress(OnShowProgress), sum);
    }
    // The key is added modulo 2^32: a sum of 0xFFFFFFFF with Key 2 is stored as 1. ExpandEntry
    // adds the key again before it compares, so both sides must change together. With Key 0 the
    // plain sum is stored.
    checksum = sum + static_cast<uint32_t>(Key);
    elapsedTime_ = clock.Milliseconds();
    return coded;
}

void TArchiver::CompressEntry(Stream& archive, Stream& source, int64_t sourcePos, TCompressionMethod method,
                              std::string& compressId, const std::string& storedName, int32_t fileDate,
                              uint16_t attributes, int32_t size) {
    const int64_t p = sourcePos;
    const int32_t n = static_cast<int32_t>(size - p);
    const int64_t a = archive.Position();
    EntryHeader h;
    h.NameLength = static_cast<int16_t>(storedName.size());
    // A placeholder with only the name length set. Sizes, checksum and the method really used are
    // known after coding, so the header is written again over these bytes, and the archive stream
    // must therefore be seekable.
    WriteEntryHeader(archive, h);
    archive.Write(storedName.data(), storedName.size());

    uint32_t checksum = 0;
    int32_t coded = 0;
    TCompressionMethod used = method;
    try {
        coded = RunCompression(archive, source, method, compressId, n, checksum);
    } catch (const EUnableToCompress&) {
        // The coded form would be larger than the file: store it instead.
        archive.Seek(a + static_cast<int64_t>(kEntryHeaderSize + storedName.size()), SeekOrigin::Begin);
        source.Seek(p, SeekOrigin::Begin);
        used = coNone;
        checksum = 0;
        coded = RunCompression(archive, source, coNone, compressId, n, checksum);
    }

    h.FileDate = fileDate;
    h.Attributes = attributes;
    h.ExpandedSize = n;
    h.CompressedSize = coded;
    // This may differ from the archive header's identifier: in an LZH archive, a file that would
    // have grown is marked coNone here, and expansion goes by this value.
    h.Method = used;
    h.Checksum = static_cast<int32_t>(checksum);
    h.Lock = Key != 0 ? kLockValue : 0;
    // Remember the end of the coded data, rewrite the header, and return there so that the next
    // entry follows directly.
    const int64_t e = archive.Position();
    archive.Seek(a, SeekOrigin::Begin);
    WriteEntryHeader(archive, h);
    archive.Seek(e, SeekOrigin::Begin);
    // An empty file counts as 100 percent, as there is no size to divide by.
    compressedPercent_ = n == 0 ? 100 : PercentOf(coded, n);
}

// Writes a new archive or updates an existing one. The list is changed on the way: after
// WriteArchive it holds the stored names of the entries written, which is the form MergeInto needs
// to recognise the old entries they replace. After a "*" from OnCheckFile the unprocessed names
// follow them.
void TArchiver::CompressFiles(const std::string& archiveName, TStringList& files, TCompressionMethod method) {
    FileSystem& fs = Fs();
    std::string outputName = archiveName;
    const bool archiveExists = fs.Exists(archiveName);
    if (archiveExists) outputName = ChangeFileExt(archiveName, kOutputExtension);

    // The archive never swallows its own output file.
    const std::string fullOutput = ExpandFileName(outputName);
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const std::string& f) { return !f.empty() && ExpandFileName(f) == fullOutput; }),
                files.end());

    std::unique_ptr<FileStream> out = fs.Create(outputName);
    try {
        WriteArchive(*out, files, method, [&] { out->Truncate(); });
        // Closing belongs inside the try, so that a write error surfacing only now is handled like
        // one during writing.
        out->Close();
    } catch (const EWriteError&) {
        // The stream is released before its name is deleted, so the partial output is closed by
        // then.
        out.reset();
        fs.Delete(outputName);
        throw EInsufficientDiskSpace("Disk protected or full during compression");
    } catch (...) {
        out.reset();
        throw;
    }

    // A new archive is complete at this point; merging and renaming concern only one that was
    // there before.
    if (!archiveExists) return;
    try {
        MergeInto(archiveName, outputName, files);
    } catch (const EWriteError&) {
        throw EInsufficientDiskSpace("Disk full or write error during compression");
    }
    // One step on this platform: the old archive stays whole until the new one takes its name.
    if (!fs.Rename(outputName, archiveName))
        throw EInOutError("Could not replace \"" + archiveName + "\" with \"" + outputName + "\"");
}

// Like CompressFiles, but into a stream the caller owns: nothing is merged, deleted or renamed.
// truncateHere must cut the stream at its current position, because discarded entries can leave
// bytes behind.
void TArchiver::CompressToStream(Stream& out, TStringList& files, TCompressionMethod method,
                                 const std::function<void()>& truncateHere) {
    try {
        WriteArchive(out, files, method, truncateHere);
    } catch (const EWriteError&) {
        throw EInsufficientDiskSpace("Disk protected or full during compression");
    }
}

// Makes an archive with a single entry from memory. The header is written twice, as in
// WriteArchive, and Total is simply the buffer's size. The caller must keep size within int32_t,
// the width of the size fields.
void TArchiver::CompressBuffer(Stream& out, const std::string& storedName, const uint8_t* data, size_t size,
                               int32_t fileDate, uint16_t attributes, TCompressionMethod method) {
    try {
        const int64_t headerPos = out.Position();
        ArchiveHeader header;
        header.Id = MethodIdentifier(method);
        header.Lock = Key != 0 ? kLockValue : 0;
        WriteArchiveHeader(out, header);
        std::string compressId = IdentifierText(header.Id);
        ByteViewStream source(data, size);
        CompressEntry(out, source, 0, method, compressId, ToStoredName(storedName), fileDate, attributes,
                      static_cast<int32_t>(size));
        header.Id = IdentifierFromText(compressId);
        header.Total = static_cast<int32_t>(size);
        const int64_t end = out.Position();
        out.Seek(headerPos, SeekOrigin::Begin);
        WriteArchiveHeader(out, header);
        out.Seek(end, SeekOrigin::Begin);
    } catch (const EWriteError&) {
        throw EInsufficientDiskSpace("Disk protected or full during compression");
    }
}

void TArchiver::AppendBuffer(Stream& out, const std::string& storedName, const uint8_t* data, size_t size,
                             int32_t fileDate, uint16_t attributes, TCompressionMethod method) {
    try {
        std::string compressId = IdentifierText(MethodIdentifier(method));
        ByteViewStream source(data, size);
        CompressEntry(out, source, 0, method, compressId, ToStoredName(storedName), fileDate, attributes,
                      static_cast<int32_t>(size));
    } catch (const EWriteError&) {
        throw EInsufficientDiskSpace("Disk protected or full during compression");
    }
}

void TArchiver::WriteArchive(Stream& out, TStringList& files, TCompressionMethod method,
                             const std::function<void()>& truncateHere) {
    FileSystem& fs = Fs();
    // files[0, kept) hold the stored names written so far; files[next, end) are not processed yet.
    size_t kept = 0;
    size_t next = 0;
    auto settleList = [&]() {
        if (next > kept) files.erase(files.begin() + static_cast<std::ptrdiff_t>(kept),
                                     files.begin() + static_cast<std::ptrdiff_t>(next));
        next = kept;
    };
    try {
        const int64_t headerPos = out.Position();
        ArchiveHeader header;
        header.Id = MethodIdentifier(method);
        header.Lock = Key != 0 ? kLockValue : 0;
        WriteArchiveHeader(out, header);
        std::string compressId = IdentifierText(header.Id);
        uint32_t total = 0;
        StrongHash hash;

        // A source that cannot be stored: an error with ExceptionOnFileError, else left out.
        auto leaveOut = [&](const std::string& path, const auto& why) {
            if (ExceptionOnFileError) throw why;
            if (OnSkipFile) OnSkipFile(path, why.Message());
        };

        for (; next < files.size(); ++next) {
            const std::string sourceName = files[next];
            std::string relative = sourceName;
            if (!targetPath_.empty() && relative.compare(0, targetPath_.size(), targetPath_) == 0)
                relative.erase(0, targetPath_.size());
            const std::string unstorable = UnstorableNameReason(sourceName, relative);
            if (!unstorable.empty()) {
                leaveOut(sourceName, EUnstorableName(unstorable));
                continue;
            }
            std::string stored = ToStoredName(relative);
            if (OnCheckFile) {
                OnCheckFile(stored, pmCompress);
                if (stored.empty()) continue;
                if (stored == "*") {
                    ++next;  // this entry goes; the later ones stay unprocessed
                    break;
                }
                stored = ToStoredName(stored);
            }
            if (IsUnsafeStoredName(stored) || stored.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) {
                leaveOut(sourceName, EUnstorableName("Cannot store \"" + sourceName + "\" as \"" + stored +
                                                     "\": the name could not be restored safely"));
                continue;
            }

            // Each source is read once, without a lock: the in-use test before the run has locked
            // it already.
            std::unique_ptr<FileStream> source;
            try {
                source = fs.OpenRead(sourceName, ShareMode::Unlocked);
            } catch (const EFOpenError& e) {
                leaveOut(sourceName, e);
                continue;
            }
            // A file that another program changes while it is read would be stored damaged: read
            // it again once, and leave it out when it changes again.
            const int64_t entryStart = out.Position();
            int64_t size = 0;
            bool tooLarge = false, steady = false, unreadable = false;
            FileInfo info;
            if (!source->Info(info)) unreadable = true;
            for (int attempt = 0; attempt < 2 && !steady && !unreadable; ++attempt) {
                size = info.size;
                if (size > kMaxInt32) {
                    tooLarge = true;
                    break;
                }
                const int64_t stamp = info.changeStamp;
                if (attempt > 0) {
                    source->Seek(0, SeekOrigin::Begin);
                    out.Seek(entryStart, SeekOrigin::Begin);
                }
                BufferedSource reader(*source, static_cast<size_t>(size), readBuffer_, Digests ? &hash : nullptr);
                CompressEntry(out, reader, 0, method, compressId, stored,
                              info.fileDate == -1 ? kFatDate1980 : info.fileDate, info.attributes,
                              static_cast<int32_t>(size));
                if (!source->Info(info)) {
                    unreadable = true;
                    break;
                }
                steady = info.size == size && info.changeStamp == stamp;
            }
            if (!steady) {
                source.reset();
                out.Seek(entryStart, SeekOrigin::Begin);
                if (tooLarge)
                    leaveOut(sourceName, EFileTooLarge("Cannot store \"" + sourceName + "\": it is 2 GiB or larger, " +
                                                       "beyond the archive format's limit of 2147483647 bytes"));
                else if (unreadable)
                    leaveOut(sourceName, EFOpenError("Cannot open file \"" + sourceName + "\". It cannot be read"));
                else
                    leaveOut(sourceName, EFileChanged("Cannot store \"" + sourceName +
                                                      "\": it changed while it was being read, twice"));
                continue;
            }
            files[kept++] = stored;
            if (Digests) Digests->push_back(hash.Final());
            total += static_cast<uint32_t>(size);
            source->Close();
        }
        settleList();

        // Nothing stale may follow the last entry.
        truncateHere();
        header.Id = IdentifierFromText(compressId);
        header.Total = static_cast<int32_t>(total);
        const int64_t end = out.Position();
        out.Seek(headerPos, SeekOrigin::Begin);
        WriteArchiveHeader(out, header);
        out.Seek(end, SeekOrigin::Begin);
    } catch (...) {
        settleList();
        throw;
    }
}

// Appends to the new output the old entries that newNames does not replace. The old archive is
// only read here, so an exception leaves it as it was, and CompressFiles then does not reach the
// rename.
void TArchiver::MergeInto(const std::string& archiveName, const std::string& outputName, const TStringList& newNames) {
    FileSystem& fs = Fs();
    std::unique_ptr<FileStream> old = fs.OpenRead(archiveName, ShareMode::Exclusive);
    std::unique_ptr<FileStream> out = fs.OpenReadWrite(outputName, ShareMode::Exclusive);
    const int64_t oldSize = old->Size();
    ArchiveHeader oldHeader;
    // A file that is not an archive is never replaced (only an empty one is).
    if (oldSize > 0 && !ReadArchiveHeader(*old, oldHeader)) throw EInvalidHeader();
    // At most 21 + 25 = 46 bytes leaves no room for an entry with a name, so there is nothing to
    // carry over and the output stands as written.
    if (oldSize <= static_cast<int64_t>(kMinScanSize)) {
        old->Close();
        out->Close();
        return;
    }

    ArchiveHeader header;
    // If new entries were written, their header is kept and its Total is counted on from. If none
    // were, the old header is taken over with its identifier and lock, and Total restarts at 0 to
    // be summed from the copied entries. Both branches leave the stream where the first old entry
    // is to go.
    if (out->Size() > static_cast<int64_t>(kArchiveHeaderSize)) {
        out->Seek(0, SeekOrigin::Begin);
        ArchiveHeaderBytes b{};
        out->ReadBuffer(b.data(), b.size());
        header = DecodeArchiveHeader(b.data());
        out->Seek(0, SeekOrigin::End);
    } else {
        header = oldHeader;
        header.Total = 0;
        out->Seek(0, SeekOrigin::Begin);
        WriteArchiveHeader(*out, header);
    }

    std::unordered_set<std::string> replaced;
    replaced.reserve(newNames.size());
    // Names are compared without regard to ASCII letter case, so a new "Docs\A.txt" replaces an
    // old "docs\a.TXT".
    for (const auto& n : newNames) replaced.insert(LowerCaseAscii(n));

    uint32_t total = static_cast<uint32_t>(header.Total);
    std::vector<uint8_t> buffer(kCopyBufferSize);
    EntryHeader h;
    std::string name;
    for (;;) {
        // ReadEntry moves past header and name, so the entry's start is noted first; a kept entry
        // is copied from there as one piece. Nothing is decoded, so merging needs no key for
        // locked entries.
        const int64_t entryPos = old->Position();
        if (!ReadEntry(*old, h, name)) break;
        if (replaced.count(LowerCaseAscii(name))) {
            old->Seek(h.CompressedSize, SeekOrigin::Current);
            continue;
        }
        // Header, name and coded data go over exactly as they are.
        old->Seek(entryPos, SeekOrigin::Begin);
        CopyBytes(*old, *out, static_cast<int64_t>(kEntryHeaderSize + name.size()) + h.CompressedSize, buffer);
        total += static_cast<uint32_t>(h.ExpandedSize);
    }
    header.Total = static_cast<int32_t>(total);
    out->Seek(0, SeekOrigin::Begin);
    WriteArchiveHeader(*out, header);
    out->Close();
    old->Close();
}

// ---------------------------------------------------------------------------------------------
// Expanding

int32_t TArchiver::FreeSpaceFor(const std::string& target) {
    if (!CheckSpaceBeforeExpand) return kMaxInt32;
    FileSystem& fs = Fs();
    const int64_t bytes = fs.FreeSpace(target);
    int64_t free = bytes < 0 ? -1 : std::min<int64_t>(bytes, kMaxInt32);
    if (free < kMaxInt32 && fs.FileExists(target)) {
        const int64_t existing = fs.FileSize(target);
        if (existing > 0) free = std::min<int64_t>(free + existing, kMaxInt32);
    }
    return static_cast<int32_t>(free);
}

// With target path "/out/", both "etc/x" and "/etc/x" become "/out/etc/x", and a name made of
// delimiters alone becomes the folder itself. An absolute name is used as it stands only when no
// target path is set.
std::string TArchiver::TargetNameFor(const std::string& storedName) const {
    std::string native = FromStoredName(storedName);
    if (!IsAbsolutePath(native)) return targetPath_ + native;
    if (targetPath_.empty()) return native;
    // Like tar with a leading '/': an absolute name is placed below the target folder.
    const size_t first = native.find_first_not_of(kPathDelimiter);
    return targetPath_ + (first == std::string::npos ? std::string() : native.substr(first));
}

void TArchiver::ExpandEntry(Stream& target, Stream& archive, const EntryHeader& h, const std::string& compressId,
                            bool withProgress, const TDecodedEntry* ahead) {
    if (h.Lock > 0 && Key == 0) throw EInvalidKey();
    if (ahead && h.Method != coCustom) {
        // Decoded elsewhere: the handler sees the same progress, and the target gets the same
        // bytes and the same end. A handler that stops the coding has it decoded here, with the
        // answers it gave so far, so that what is written is what it decided.
        if (withProgress && OnShowProgress) {
            for (size_t i = 0; i < ahead->progress.size(); ++i) {
                int32_t percent = ahead->progress[i];
                OnShowProgress(percent);
                if (percent != -1) continue;
                size_t asked = 0;
                HandlerScope events(OnShowProgress);
                OnShowProgress = [&, &saved = events.Saved(OnShowProgress)](int32_t& p) {
                    if (asked++ < i) return;
                    if (asked == i + 1) {
                        p = -1;
                        return;
                    }
                    if (saved) saved(p);
                };
                ExpandEntry(target, archive, h, compressId, true, nullptr);
                return;
            }
        }
        if (!ahead->data.empty()) target.Write(ahead->data.data(), ahead->data.size());
        elapsedTime_ = ahead->elapsed;
        if (ahead->error) std::rethrow_exception(ahead->error);
        return;
    }
    Stopwatch clock;
    uint32_t sum = 0;
    if (h.Method == coCustom) {
        int32_t customSum = 0;
        if (OnExpand) OnExpand(target, archive, h.CompressedSize, h.ExpandedSize, compressId, customSum);
        sum = static_cast<uint32_t>(customSum);
    } else {
        static const TShowProgressEvent kNoProgress;
        try {
            CodeStream(state_,
                       CodeRequest::Expand(static_cast<TCompressionMethod>(h.Method), archive, h.CompressedSize, target,
                                           h.ExpandedSize)
                           .WithKey(Key)
                           .WithKeyedInput(h.Lock == kLockValue && Key != 0)
                           .WithProgress(withProgress ? OnShowProgress : kNoProgress),
                       sum);
        } catch (const ELZHBadDecodeTable&) {
            if (h.Lock > 0) throw EInvalidKey();
            throw;
        } catch (const ECodedDataEnded&) {
            // The decoded length is not the declared one: the coded data ran out before the
            // file's size (or ended early, stored or RLE). Damaged data, as the checksum says.
            if (h.Lock > 0) throw EInvalidKey();
            throw EBadChecksum();
        } catch (const ECodedDataOverrun&) {
            // The coded data decodes to more than the declared size: nothing beyond it was
            // written, and the entry is damaged.
            if (h.Lock > 0) throw EInvalidKey();
            throw EBadChecksum();
        }
    }
    elapsedTime_ = clock.Milliseconds();
    const auto stored = static_cast<uint32_t>(h.Checksum);
    if (sum == stored) return;
    if (stored == 0 && h.Method == coNone) return;
    if (h.Lock > 0) {
        if (stored == sum + static_cast<uint32_t>(Key)) return;
        throw EInvalidKey();
    }
    throw EBadChecksum();
}

void TArchiver::ExpandStream(Stream& archive, TStringList* selection) {
    TStringList written;
    auto finish = [&] {
        if (selection) *selection = std::move(written);
    };
    ArchiveHeader header;
    try {
        if (!ReadArchiveHeader(archive, header)) {
            finish();
            return;
        }
        ResolveMethod(header.Id);
    } catch (const Exception& e) {
        if (!OnEntryError) throw;
        OnEntryError("", e);
        finish();
        return;
    }
    const std::string compressId = IdentifierText(header.Id);

    std::optional<TEntrySelection> picks;
    if (selection) picks.emplace(*selection, SelectionUnique);
    // The names asked for that an entry was written for: a later entry of one is not written
    // over it (it is told as an error of its own).
    std::vector<char> given(selection ? selection->size() : 0, 0);
    int64_t firstEntry = -1;  // where the first entry begins, once it is read
    // Whether an entry whose name answers a selected one in letter case alone is asked for
    // depends on every name the archive carries (an exact name wins): they are read then, once,
    // seeking over the coded data.
    auto readEntryNames = [&](int64_t resumeAt) {
        std::vector<std::string> names = EntryNames(archive, firstEntry);
        archive.Seek(resumeAt, SeekOrigin::Begin);
        picks->SetEntryNames(std::move(names));
    };

    EntryHeader h;
    std::string name;
    for (;;) {
        try {
            if (!ReadEntry(archive, h, name)) break;
        } catch (const EInvalidHeader& e) {
            if (!OnEntryError) throw;
            OnEntryError("", e);
            break;
        }
        const int64_t dataPos = archive.Position();
        if (firstEntry < 0) firstEntry = dataPos - static_cast<int64_t>(kEntryHeaderSize + name.size());
        const int64_t nextEntry = dataPos + h.CompressedSize;
        auto skip = [&] { archive.Seek(nextEntry, SeekOrigin::Begin); };
        int32_t pick = -1;
        if (picks) {
            pick = picks->Match(name);
            if (pick == TEntrySelection::kNeedsEntryNames) {
                readEntryNames(dataPos);
                pick = picks->Match(name);
            }
            if (pick < 0) {
                skip();
                continue;
            }
        }
        if (IsUnsafeStoredName(name)) throw EUnsafeName(name);
        std::string target = TargetNameFor(name);
        if (OnCheckFile) {
            OnCheckFile(target, pmExpand);
            if (target.empty()) {
                skip();
                continue;
            }
            if (target == "*") break;
        }
        bool done = false;
        try {
            if (pick >= 0 && given[static_cast<size_t>(pick)]) throw EDuplicateEntry();
            done = ExpandOneEntry(archive, h, compressId, name, target, dataPos);
        } catch (const Exception& e) {
            if (!OnEntryError || !IsEntryDamage(e)) throw;
            OnEntryError(target, e);
        }
        if (done) {
            written.push_back(target);
            if (pick >= 0) given[static_cast<size_t>(pick)] = 1;
        }
        skip();
    }
    finish();
}

bool TArchiver::ExpandOneEntry(Stream& archive, const EntryHeader& h, const std::string& compressId,
                               const std::string& storedName, const std::string& target, int64_t dataPos) {
    FileSystem& fs = Fs();
    if (h.Method > coLZH5) throw EUnrecognizedCompressionMethod(std::to_string(h.Method));
    // A name the system cannot take costs that file only (its free space cannot even be asked).
    // Only where a file of that name is to be made: a sink that writes nowhere takes any name.
    if ((CheckSpaceBeforeExpand || !OnBeginEntry) && ExceedsNameLimits(target)) throw ENameTooLong();
    if (!RoomFor(target, h.ExpandedSize)) throw EInsufficientDiskSpace("Not enough disk space to expand " + target);
    // A locked entry without a key leaves whatever is at the target untouched.
    if (h.Lock > 0 && Key == 0) throw EInvalidKey();
    std::shared_ptr<const TDecodedEntry> ahead;
    if (DecodedEntries && h.Method != coCustom) ahead = DecodedEntries(dataPos);

    if (OnBeginEntry) return ExpandIntoSink(archive, h, compressId, storedName, target, ahead.get());

    std::unique_ptr<FileStream> out;
    try {
        if (MakeDirectories) fs.ForceDirectories(ExtractFilePath(target));
        // Before a locked entry replaces an existing file, the key is tried on it: a wrong
        // password must not cost the user the file that is there.
        if (h.Lock > 0 && fs.Exists(target)) {
            NullStream trial;
            ExpandEntry(trial, archive, h, compressId, false, ahead.get());
            archive.Seek(dataPos, SeekOrigin::Begin);
        }
        out = fs.Create(target);
    } catch (const EFCreateError&) {
        if (ExceptionOnFileError) throw;
        return false;
    }
    // A large file is written in large blocks (the decoder's pieces are 8 KiB).
    std::optional<BlockWriteStream> blocks;
    if (!ahead && h.ExpandedSize > kLargeTarget) blocks.emplace(*out);
    Stream& into = blocks ? static_cast<Stream&>(*blocks) : *out;
    try {
        ExpandEntry(into, archive, h, compressId, true, ahead.get());
        if (blocks) blocks->Flush();
    } catch (const EInvalidKey&) {
        out.reset();
        fs.Delete(target);
        throw;
    } catch (...) {
        // The target keeps what was written.
        try {
            if (blocks) blocks->Flush();
        } catch (...) {
        }
        out.reset();
        fs.SetFileAttributes(target, h.Attributes);
        throw;
    }
    out->SetFileDate(h.FileDate);
    // The attributes go through the open file where it can take them (no look-up by name).
    const bool attributesSet = out->SetAttributes(h.Attributes);
    try {
        out->Close();
    } catch (...) {
        out.reset();
        fs.SetFileAttributes(target, h.Attributes);
        throw;
    }
    if (!attributesSet) fs.SetFileAttributes(target, h.Attributes);
    return true;
}

bool TArchiver::ExpandIntoSink(Stream& archive, const EntryHeader& h, const std::string& compressId,
                               const std::string& storedName, const std::string& target,
                               const TDecodedEntry* ahead) {
    TEntryBegin header;
    header.storedName = storedName;
    header.target = target;
    header.expandedSize = h.ExpandedSize;
    header.fileDate = h.FileDate;
    header.attributes = h.Attributes;
    header.method = h.Method;
    header.locked = h.Lock > 0;
    std::unique_ptr<TEntrySink> sink;
    try {
        sink = OnBeginEntry(header);
    } catch (const EFCreateError&) {
        if (ExceptionOnFileError) throw;
        return false;
    }
    if (!sink) return false;
    try {
        FileStream& out = sink->Out();
        // A large file is written in large blocks (the decoder's pieces are 8 KiB).
        std::optional<BlockWriteStream> blocks;
        if (!ahead && h.ExpandedSize > kLargeTarget) blocks.emplace(out);
        Stream& into = blocks ? static_cast<Stream&>(*blocks) : out;
        ExpandEntry(into, archive, h, compressId, true, ahead);
        if (blocks) blocks->Flush();
        out.SetFileDate(h.FileDate);
        out.SetAttributes(h.Attributes);
    } catch (const std::exception& e) {
        sink->Discard(&e);
        throw;
    } catch (...) {
        sink->Discard(nullptr);
        throw;
    }
    // The sink fails the entry itself when it cannot put it in place.
    sink->Commit();
    return true;
}

bool TArchiver::RoomFor(const std::string& target, int32_t size) {
    if (!CheckSpaceBeforeExpand) return true;
    // What is kept: the free space of one folder, for a second at most, and only while well
    // more than the entry is left (a refusal always rests on a fresh answer).
    constexpr int64_t kMargin = int64_t{64} << 20;
    constexpr int64_t kKeepMs = 1000;
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    const std::string folder = ExtractFilePath(target);
    const int64_t takes = std::max<int32_t>(size, 0);  // a damaged size below zero frees nothing
    // With 100 MiB remembered, an entry of 20 MiB leaves 80, which is above the 64 MiB margin, so
    // it passes and 80 is kept. The next 20 MiB would leave 60, so the file system is asked again.
    // An empty remembered folder means there is no usable answer.
    if (!room_.folder.empty() && room_.folder == folder && now - room_.askedAt < kKeepMs &&
        room_.free - takes >= kMargin) {
        room_.free -= takes;
        return true;
    }
    const int32_t free = FreeSpaceFor(target);
    // A negative answer is not remembered, so the next entry asks afresh.
    room_.folder = free >= 0 ? folder : std::string();
    room_.free = static_cast<int64_t>(free) - takes;
    room_.askedAt = now;
    return free >= size;
}

void TArchiver::ExpandFiles(const std::string& archiveName, TStringList* selection) {
    std::unique_ptr<FileStream> f = Fs().OpenRead(archiveName, ShareMode::Exclusive);
    ExpandStream(*f, selection);
    f->Close();
}

// Decodes the first entry into a stream the caller supplies, creating no file and consulting no
// selection. False means there is no complete archive header or entry to read; an unknown method,
// an unsafe name or a failed decode throws.
bool TArchiver::ExpandFirstEntry(Stream& archive, Stream& target) {
    if (archive.Size() - archive.Position() < static_cast<int64_t>(kMinScanSize)) return false;
    ArchiveHeader header;
    if (!ReadArchiveHeader(archive, header)) return false;
    ResolveMethod(header.Id);
    EntryHeader h;
    std::string name;
    if (!ReadEntry(archive, h, name)) return false;
    if (IsUnsafeStoredName(name)) throw EUnsafeName(name);
    if (h.Method > coLZH5) throw EUnrecognizedCompressionMethod(std::to_string(h.Method));
    ExpandEntry(target, archive, h, IdentifierText(header.Id), true);
    return true;
}

bool TArchiver::ExpandLastEntryNamed(Stream& archive, const std::string& storedName, Stream& target,
                                     int32_t maxExpanded) {
    ArchiveHeader header;
    if (!ReadArchiveHeader(archive, header)) return false;
    ResolveMethod(header.Id);
    EntryHeader h;
    std::string name;
    int64_t found = -1;
    EntryHeader foundHeader;
    const int64_t size = archive.Size();  // once: a walk of many entries asks for it at each
    try {
        while (ReadEntry(archive, h, name)) {
            const int64_t dataPos = archive.Position();
            if (name == storedName) {
                found = dataPos;
                foundHeader = h;
            }
            if (archive.Seek(h.CompressedSize, SeekOrigin::Current) > size) break;
        }
    } catch (const EInvalidHeader&) {
    }
    if (found < 0 || foundHeader.ExpandedSize < 0 || foundHeader.ExpandedSize > maxExpanded) return false;
    if (foundHeader.Method > coLZH5) throw EUnrecognizedCompressionMethod(std::to_string(foundHeader.Method));
    archive.Seek(found, SeekOrigin::Begin);
    ExpandEntry(target, archive, foundHeader, IdentifierText(header.Id), false);
    return true;
}

void TArchiver::DecodeAhead(Stream& archive, const TStringList* selection,
                            const std::function<bool(int32_t expandedSize)>& want,
                            const TDecodedEntryEvent& passed) {
    ArchiveHeader header;
    try {
        if (!ReadArchiveHeader(archive, header)) return;
        TCompressionMethod m;
        if (!BuiltInMethod(header.Id, m)) return;
    } catch (const Exception&) {
        return;
    }
    const std::string compressId = IdentifierText(header.Id);
    std::optional<TEntrySelection> picks;
    if (selection) picks.emplace(*selection, SelectionUnique);
    const int64_t firstEntry = archive.Position();
    EntryHeader h;
    std::string name;
    // No handler is told here: each entry's progress is recorded with it, for its turn.
    HandlerScope aside(OnShowProgress);
    aside.Clear();
    for (;;) {
        try {
            if (!ReadEntry(archive, h, name)) return;
        } catch (const Exception&) {
            return;
        }
        const int64_t dataPos = archive.Position();
        bool wanted = true;
        if (picks) {
            int32_t pick = picks->Match(name);
            if (pick == TEntrySelection::kNeedsEntryNames) {
                picks->SetEntryNames(EntryNames(archive, firstEntry));
                pick = picks->Match(name);
            }
            wanted = pick >= 0;
        }
        wanted = wanted && !IsUnsafeStoredName(name) && h.Method != coCustom && h.Method <= coLZH5 &&
                 !(h.Lock > 0 && Key == 0) && want(h.ExpandedSize);
        std::shared_ptr<TDecodedEntry> made;
        if (wanted) {
            made = std::make_shared<TDecodedEntry>();
            TDecodedEntry& e = *made;
            const size_t size = static_cast<size_t>(std::max<int32_t>(h.ExpandedSize, 0));
            e.data.reserve(size);
            // A damaged entry that writes more than its size is left to the expansion (which
            // writes it where it goes): memory holds no more than the size it declares.
            struct Overflow {};
            class Sink final : public Stream {
            public:
                Sink(std::vector<uint8_t>& bytes, size_t cap) : bytes_(bytes), cap_(cap) {}
                size_t Read(void*, size_t) override { return 0; }
                void Write(const void* buffer, size_t count) override {
                    if (bytes_.size() + count > cap_) throw Overflow{};
                    const auto* p = static_cast<const uint8_t*>(buffer);
                    bytes_.insert(bytes_.end(), p, p + count);
                }
                int64_t Seek(int64_t, SeekOrigin) override { return static_cast<int64_t>(bytes_.size()); }

            private:
                std::vector<uint8_t>& bytes_;
                size_t cap_;
            } sink(e.data, size);
            OnShowProgress = [&e](int32_t& percent) { e.progress.push_back(percent); };
            archive.Seek(dataPos, SeekOrigin::Begin);
            try {
                ExpandEntry(sink, archive, h, compressId, true, nullptr);
            } catch (const Overflow&) {
                made.reset();
            } catch (...) {
                e.error = std::current_exception();
            }
            if (made) e.elapsed = elapsedTime_;
        }
        if (!passed(dataPos, std::move(made))) return;
        archive.Seek(dataPos + h.CompressedSize, SeekOrigin::Begin);
    }
}

// ---------------------------------------------------------------------------------------------
// Scanning and listing

void TArchiver::ScanCompressedStream(Stream& archive, TEntryList& list) {
    const int64_t start = archive.Position();
    if (archive.Size() - start < static_cast<int64_t>(kMinScanSize)) return;
    ArchiveHeader header;
    if (!ReadArchiveHeader(archive, header)) return;
    ResolveMethod(header.Id);
    EntryHeader h;
    std::string name;
    for (;;) {
        const int64_t position = archive.Position();
        if (!ReadEntry(archive, h, name)) break;
        TEntryInfo info;
        info.FileDate = h.FileDate;
        info.Attributes = static_cast<int16_t>(h.Attributes);
        info.ExpandedSize = h.ExpandedSize;
        info.CompressedSize = h.CompressedSize;
        info.Method = static_cast<TCompressionMethod>(h.Method);
        info.Checksum = h.Checksum;
        // The position of the entry's header, not of its coded data, which lies 25 bytes plus the
        // name's length further on.
        info.Position = position;
        info.Locked = h.Lock > 0;
        list.emplace_back(name, info);
        archive.Seek(h.CompressedSize, SeekOrigin::Current);
    }
}

void TArchiver::ScanCompressedFile(const std::string& archiveName, TEntryList& list) {
    std::unique_ptr<FileStream> f = Fs().OpenRead(archiveName, ShareMode::Exclusive);
    ScanCompressedStream(*f, list);
    f->Close();
}

void TArchiver::ListMatchingFiles(TStringList& list, const std::string& specification) {
    // The qualifier is essential: the bare name would find this method first and call itself
    // without end.
    ok::ListMatchingFiles(list, specification);
}

}  // namespace ok
