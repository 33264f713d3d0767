// The volume layer: one logical byte stream written to and read from a series of segment files,
// each beginning with its 8-byte ID header, with the volume prompt and the volume messages.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>

#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "segment/seg_internal.h"

namespace ok {

namespace {

const char* const kCorrectOrCancel = "\n\rCorrect and then press OK, or Cancel to abort";

// The names a replacing write gives its files beside the segments.
const std::string kPartialSuffix = ".omnikeep-partial";
const std::string kJournalSuffix = ".omnikeep-commit";
const std::string kJournalDraftSuffix = ".omnikeep-commit-draft";
std::string NotEnoughFreeSpace() {
    return std::string("Not Enough free space exists on selected drive.\n\rA minimum of ") +
           std::to_string(kMinSegmentFree) + " bytes is required." + kCorrectOrCancel;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The names in a folder, or nothing when it cannot be read.
std::vector<DirEntry> EntriesOf(const std::string& dir) {
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(dir, entries)) entries.clear();
    return entries;
}

// A folder's entries must be on the device too, or a file just made or renamed may be lost.
void SyncFolder(const std::string& dir) { Fs().SyncFolder(dir); }

// The journal of a replacing write: the number of segments of the new set, which are complete.
// Written under a draft name and renamed, so it is there whole or not at all. Once this returns
// the journal is there (the caller flushes the folder): the temporaries are the new set's.
void WriteJournal(const std::string& path, uint32_t count) {
    FileSystem& fs = Fs();
    const std::string draft = path.substr(0, path.size() - kJournalSuffix.size()) + kJournalDraftSuffix;
    const std::string text = std::to_string(count) + "\n";
    // On a remote a rename is a request of its own: the journal is uploaded under its name. An
    // upload is checked whole before anything else is done in its folder (the caller's
    // SyncFolder), and a journal cut short reads as none (ReadJournal wants its newline).
    const std::string& target = IsRemoteDestination(path) ? path : draft;
    try {
        std::unique_ptr<FileStream> f = fs.Create(target);
        f->Write(text.data(), text.size());
        f->Sync();
        f->Close();
    } catch (const Exception&) {
        fs.Delete(target);
        throw ESegError("Could not write \"" + target + "\"");
    }
    if (&target == &path) return;
    if (!fs.Rename(draft, path)) {
        fs.Delete(draft);
        throw ESegError("Could not write \"" + path + "\"");
    }
}

// The number of segments a journal names; 0 when there is none or what it holds is no count.
// A journal that is there but cannot be read raises: the new set may be half in place, and
// removing its temporaries then would leave neither set whole.
uint32_t ReadJournal(const std::string& path) {
    if (!Fs().FileExists(path)) return 0;
    char text[16] = {};
    size_t got = 0;
    try {
        std::unique_ptr<FileStream> f = Fs().OpenRead(path, ShareMode::Shared);
        got = f->ReadUpTo(text, sizeof text - 1);
        f->Close();
    } catch (const Exception&) {
        RaiseWithCause("Could not read \"" + path + "\"");
    }
    uint32_t n = 0;
    size_t i = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9' && n <= 65535; ++i) n = n * 10 + static_cast<uint32_t>(text[i] - '0');
    if (i == 0 || i >= got || text[i] != '\n' || n > 65535) return 0;
    return n;
}

// The complete new set of a replacing write takes the old one's place: each temporary is
// renamed over its segment, then what is left of the old set goes (its higher-numbered
// segments, and copies of a segment in another letter case), then the journal.
void PutNewSetInPlace(const std::string& dir, const std::string& base, uint32_t count) {
    FileSystem& fs = Fs();
    for (uint32_t n = 1; n <= count; ++n) {
        const std::string segment = dir + NumberedSegmentName(base, n);
        const std::string partial = segment + kPartialSuffix;
        if (!fs.FileExists(partial)) continue;  // in place before the run was stopped
        if (!fs.Rename(partial, segment)) {
            // Put in place meanwhile by another reader or writer finishing the same commit.
            if (!fs.FileExists(partial) && fs.FileExists(segment)) continue;
            throw ESegError("Could not put the new segment \"" + segment + "\" in place");
        }
    }
    SyncFolder(dir);
    for (const DirEntry& e : EntriesOf(dir)) {
        if (!e.isRegular || e.isLink) continue;
        const uint32_t n = TSegArchiver::SegmentNumberOf(e.name, base);
        if (n == 0) continue;
        if (n <= count) {
            const std::string segment = NumberedSegmentName(base, n);
            if (e.name == segment) continue;
            // On a file system that ignores letter case the two names are the one new segment.
            const FileIdentity other = fs.IdentityOf(dir + e.name);
            if (!other.Known() || other.SameFile(fs.IdentityOf(dir + segment))) continue;
        }
        fs.Delete(dir + e.name);
    }
    fs.Delete(dir + TSegArchiver::JournalName(base));
    SyncFolder(dir);
}

}  // namespace

std::string TSegArchiver::PartialSegmentName(const std::string& segmentName) { return segmentName + kPartialSuffix; }

std::string TSegArchiver::JournalName(const std::string& baseName) { return baseName + kJournalSuffix; }

uint32_t TSegArchiver::SegmentNumberOf(const std::string& name, const std::string& baseName) {
    const size_t b = baseName.size();
    if (name.size() < b + 4 || name[b] != '.' || !SameTextAscii(std::string_view(name).substr(0, b), baseName)) return 0;
    const std::string digits = name.substr(b + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const uint32_t n = static_cast<uint32_t>(std::stoul(digits));
    if (n == 0 || n > 65535 || NumberedSegmentName("", n) != "." + digits) return 0;
    return n;
}

std::string TSegArchiver::WorkFileBase(const std::string& name) {
    for (const std::string* suffix : {&kJournalSuffix, &kJournalDraftSuffix})
        if (EndsWith(name, *suffix) && name.size() > suffix->size()) return name.substr(0, name.size() - suffix->size());
    if (!EndsWith(name, kPartialSuffix)) return "";
    const std::string segment = name.substr(0, name.size() - kPartialSuffix.size());
    const size_t dot = segment.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    const std::string base = segment.substr(0, dot);
    return SegmentNumberOf(segment, base) > 0 ? base : "";
}

void TSegArchiver::RecoverInterruptedWrite(const std::string& folder, const std::string& baseName) {
    FileSystem& fs = Fs();
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    fs.Delete(dir + baseName + kJournalDraftSuffix);  // its set was not complete
    const std::string journal = dir + JournalName(baseName);
    if (const uint32_t count = ReadJournal(journal)) {
        PutNewSetInPlace(dir, baseName, count);
        return;
    }
    fs.Delete(journal);
    // No complete new set: its temporaries go, the old set stays as it is.
    for (const DirEntry& e : EntriesOf(dir))
        if (EndsWith(e.name, kPartialSuffix) && WorkFileBase(e.name) == baseName) fs.Delete(dir + e.name);
}

namespace {

// A reader that finds the commit journal of a replacing write beside the set (the writer was
// stopped while it renamed the new segments over the old ones, so the folder holds a mix of both)
// finishes the commit as the next writer would, where it can write there. Where it cannot, it
// reads the set the journal describes: the new segments, from their temporaries where those are
// still there. The number of segments to read so, or 0 when the set is read as it lies.
uint32_t SettleInterruptedCommit(const std::string& folder, const std::string& baseName) {
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    const std::string journal = dir + TSegArchiver::JournalName(baseName);
    if (!Fs().FileExists(journal)) return 0;
    uint32_t count = 0;
    try {
        count = ReadJournal(journal);
    } catch (const Exception&) {
        return 0;  // unreadable: the set is read as it lies, and the next writer decides
    }
    if (count == 0) return 0;  // no complete new set: the old one stands
    try {
        PutNewSetInPlace(dir, baseName, count);
        return 0;
    } catch (const Exception&) {
        return count;
    }
}

}  // namespace

TSegArchiver::TSegArchiver() : impl_(std::make_unique<Impl>()) {
    SetSegDir("");
    SetSegTmpDir("");
}

TSegArchiver::~TSegArchiver() = default;

// ---------------------------------------------------------------------------------------------
// Operations

namespace {

const char* const kWorkDirPrefix = "omnikeep-";
const char* const kWorkLock = "lock";

// A working folder's name: the prefix and sixteen hexadecimal digits.
bool IsWorkDirName(const std::string& name) {
    const size_t prefix = std::char_traits<char>::length(kWorkDirPrefix);
    return name.size() == prefix + 16 && name.rfind(kWorkDirPrefix, 0) == 0 &&
           name.find_first_not_of("0123456789abcdef", prefix) == std::string::npos;
}

// A working folder without a lock file that has not changed for a day was left by a run of a
// version that did not lock its folder (and was killed): one being set up is younger.
constexpr int64_t kUnlockedWorkDirAge = 24 * 3600;

// Removes the working folders in tmpDir of operations whose process is gone (killed, so its
// temporaries stayed): their lock file is there and nobody holds it. A folder without one is
// being set up, or is not ours, unless its name is ours and it is older than a day.
void RemoveDeadWorkDirs(const std::string& tmpDir) {
    FileSystem& fs = Fs();
    std::vector<DirEntry> entries;
    if (!fs.ListDirectoryKinds(tmpDir, entries)) return;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (const DirEntry& e : entries) {
        if (!e.isDirectory || e.isLink || e.name.rfind(kWorkDirPrefix, 0) != 0) continue;
        const std::string dir = IncludeTrailingPathDelimiter(tmpDir) + e.name;
        const std::string lock = dir + kPathDelimiter + kWorkLock;
        const bool abandoned = !fs.Exists(lock) && IsWorkDirName(e.name) && e.mtime > 0 &&
                               now - e.mtime > kUnlockedWorkDirAge;
        if (!abandoned && (!fs.FileExists(lock) || !fs.CanOpenExclusive(lock))) continue;
        std::vector<DirEntry> files;
        if (!fs.ListDirectoryKinds(dir, files)) continue;
        for (const DirEntry& f : files)
            if (!f.isDirectory || f.isLink) fs.Delete(dir + kPathDelimiter + f.name);
        fs.RemoveDirectory(dir);
    }
}

}  // namespace

SegOperations::Operation::Operation(TSegArchiver& a, TSegMode mode) : a_(a) {
    a.Aborted = false;
    a.SegMode = mode;
    a.impl_->partials.clear();
    a.impl_->committing = false;
    a.impl_->journalSegments = 0;
    a.impl_->segmentSizes.clear();
    a.impl_->segmentSizesKnown = false;
    if (mode != smCompress && a.segExt_.empty())
        a.impl_->journalSegments = SettleInterruptedCommit(a.segDir_, a.segBaseName_);
    FileSystem& fs = Fs();
    fs.ForceDirectories(a.segTmpDir_);
    RemoveDeadWorkDirs(a.segTmpDir_);
    std::random_device random;
    std::string dir;
    for (int attempt = 0; attempt < 100 && dir.empty(); ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "%s%08x%08x", kWorkDirPrefix, random(), random());
        const std::string candidate = IncludeTrailingPathDelimiter(a.segTmpDir_) + name;
        if (fs.CreateDirectory(candidate)) dir = candidate;
    }
    if (dir.empty()) throw ESegError("Stream open failed");
    a.impl_->workDir = dir;
    // The lock is taken under another name and then given its own, so that no other operation
    // ever sees the lock file of a live one without its lock.
    const std::string lock = dir + kPathDelimiter + kWorkLock;
    try {
        a.impl_->workLock = fs.Create(lock + ".new");
    } catch (const Exception&) {
        fs.RemoveDirectory(dir);
        a.impl_->workDir.clear();
        RaiseWithCause("Stream open failed");
    }
    if (!fs.Rename(lock + ".new", lock)) {
        a.impl_->workLock.reset();
        fs.Delete(lock + ".new");
        fs.RemoveDirectory(dir);
        a.impl_->workDir.clear();
        throw ESegError("Stream open failed");
    }
}

SegOperations::Operation::~Operation() {
    DropSegment(a_);
    TSegArchiver::Impl& impl = *a_.impl_;
    // A replacing write that did not get as far as its journal leaves the old set as it was.
    if (!impl.committing)
        for (const auto& p : impl.partials) Fs().Delete(p);
    impl.partials.clear();
    impl.committing = false;
    std::vector<uint8_t>().swap(impl.input);
    EndProtection(a_);
    SetCurrentBlock(a_, nullptr, {});
    if (!impl.workDir.empty()) {
        impl.workLock.reset();
        Fs().Delete(impl.workDir + kPathDelimiter + kWorkLock);
        Fs().RemoveDirectory(impl.workDir);
    }
    impl.workDir.clear();
}

bool SegOperations::Replacing(const TSegArchiver& a) {
    // Every segment of one name in one folder: not with one extension for all, nor with a
    // prompt that may send a segment to another folder.
    return a.SegReplaceWhenComplete && a.segExt_.empty() && !a.SegPopUp && a.SegMode == smCompress;
}

void SegOperations::RaiseAborted(TSegArchiver& a) {
    a.Aborted = true;
    throw ESegError("Operation aborted by user");
}

void SegOperations::CheckAborted(TSegArchiver& a) {
    if (a.Aborted) RaiseAborted(a);
}

void SegOperations::BuildNames(TSegArchiver& a) {
    a.SegName = a.SegmentFileName(a.SegNumber);
    a.SegPath = IncludeTrailingPathDelimiter(a.segDir_) + a.SegName;
}

int32_t SegOperations::FreeSpaceOf(const std::string& path) {
    const int64_t bytes = Fs().FreeSpace(path);
    if (bytes < 0) return -1;
    return static_cast<int32_t>(std::min<int64_t>(bytes, kMaxInt32Value));
}

bool SegOperations::Ask(TSegArchiver& a, const std::string& message, bool error) {
    return a.Prompter != nullptr && a.Prompter->OkCancel(message, error);
}

void SegOperations::BeforeSegment(TSegArchiver& a) {
    if (a.SegPopUp) {
        const std::string caption = "Mount Segment #" + std::to_string(a.SegNumber);
        for (;;) {
            std::string text = a.segDir_;
            if (a.Prompter == nullptr || !a.Prompter->InputBox(caption, "Directory Path:", text)) RaiseAborted(a);
            if (!text.empty()) {
                a.segDir_ = text;  // as typed: the setter's rules do not apply here
                break;
            }
        }
    }
    BuildNames(a);
    if (a.OnSegBefore) a.OnSegBefore(a.SegMode, a.SegName, a.SegNumber);
    CheckAborted(a);
}

uint16_t SegOperations::NextSegmentNumber(TSegArchiver& a) {
    if (a.SegNumber == 65535) throw ESegError("Too many segments: a segmented archive has at most 65535");
    return static_cast<uint16_t>(a.SegNumber + 1);
}

// ---------------------------------------------------------------------------------------------
// Output segments

void SegOperations::OpenOutputSegment(TSegArchiver& a, uint16_t n) {
    FileSystem& fs = Fs();
    const bool replacing = Replacing(a);
    a.SegNumber = n;
    BuildNames(a);
    for (;;) {
        BeforeSegment(a);
        // Replacing, the old segment stays until the new set is complete; only a temporary of
        // that name (a killed run's) goes.
        const std::string target = replacing ? TSegArchiver::PartialSegmentName(a.SegPath) : a.SegPath;
        if (fs.FileExists(target)) fs.Delete(target);
        const int32_t free = FreeSpaceOf(target);
        if (free >= kMinSegmentFree) {
            a.SegRemaining = std::min(a.segSize_, free);
            try {
                fs.ForceDirectories(a.segDir_);
                a.impl_->segment = fs.Create(target);
            } catch (const Exception&) {
                a.SegRemaining = 0;
                RaiseWithCause("Stream open failed");
            }
            a.impl_->segmentIsOutput = true;
            a.impl_->segmentFile = target;
            a.impl_->segmentData = 0;
            auto& partials = a.impl_->partials;
            if (replacing && std::find(partials.begin(), partials.end(), target) == partials.end())
                partials.push_back(target);
            return;
        }
        if (!Ask(a, NotEnoughFreeSpace(), false)) RaiseAborted(a);
    }
}

void SegOperations::WriteIdHeader(TSegArchiver& a) {
    TSegIdHeader header;
    header.Number = a.SegNumber;
    const SegIdBytes id = EncodeSegId(header);
    try {
        a.impl_->segment->Write(id.data(), id.size());
    } catch (const Exception&) {
        RaiseWithCause("Stream write failed");
    }
    a.SegRemaining -= static_cast<int32_t>(kSegIdSize);
}

void SegOperations::RawWriteStream(TSegArchiver& a, const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        if (a.SegRemaining <= 0) {
            NextOutputSegment(a);
            continue;
        }
        const size_t piece = std::min({kTransferSize, count, static_cast<size_t>(a.SegRemaining)});
        WriteSegment(a, p, piece);
        p += piece;
        count -= piece;
        a.SegRemaining -= static_cast<int32_t>(piece);
    }
}

void SegOperations::EndSegment(TSegArchiver& a) {
    CloseSegment(a);
    if (a.OnSegAfter) a.OnSegAfter(a.SegMode, a.SegName, a.SegNumber);
    CheckAborted(a);
}

void SegOperations::NextOutputSegment(TSegArchiver& a) {
    EndSegment(a);
    OpenOutputSegment(a, NextSegmentNumber(a));
    WriteIdHeader(a);
    // What the last volume could not take comes first.
    std::vector<uint8_t> carry = std::move(a.impl_->carry);
    a.impl_->carry.clear();
    if (!carry.empty()) RawWriteStream(a, carry.data(), carry.size());
}

// ---------------------------------------------------------------------------------------------
// Input segments

std::string SegOperations::LocateSegment(TSegArchiver& a) {
    FileSystem& fs = Fs();
    if (a.SegNumber <= a.impl_->journalSegments) {
        // The journal's set: the new segment where it has not been put in place yet.
        const std::string partial = TSegArchiver::PartialSegmentName(a.SegPath);
        if (fs.FileExists(partial)) return partial;
    }
    if (fs.FileExists(a.SegPath)) return a.SegPath;
    // The program names its segments itself: HOME.001 is the segment home.001 as well.
    std::vector<DirEntry> entries;
    if (!fs.ListDirectory(a.segDir_, entries)) return {};
    const std::string* best = nullptr;
    for (const DirEntry& e : entries)
        if (e.isRegular && SameTextAscii(e.name, a.SegName) && (best == nullptr || e.name < *best)) best = &e.name;
    return best ? IncludeTrailingPathDelimiter(a.segDir_) + *best : std::string();
}

void SegOperations::OpenInputSegment(TSegArchiver& a, uint16_t n) {
    FileSystem& fs = Fs();
    a.SegNumber = n;
    BuildNames(a);
    for (;;) {
        BeforeSegment(a);
        std::string message;
        const std::string path = LocateSegment(a);
        if (!path.empty()) {
            std::unique_ptr<FileStream> f;
            SegIdBytes id;
            size_t got = 0;
            int64_t size = 0;
            try {
                f = fs.OpenRead(path, ShareMode::Exclusive);
                got = f->ReadUpTo(id.data(), id.size());
                size = f->Size();
                f->Seek(0, SeekOrigin::Begin);
            } catch (const Exception&) {
                RaiseWithCause("Stream open failed");
            }
            const std::optional<TSegIdHeader> header = got < id.size() ? std::nullopt : DecodeSegId(id.data());
            if (!header) throw ESegError("Stream open failed");
            if (header->Number == n) {
                DropInput(a);
                a.SegPath = path;
                a.SegRemaining = static_cast<int32_t>(std::min<int64_t>(size, kMaxInt32Value));
                a.impl_->segment = std::move(f);
                a.impl_->segmentIsOutput = false;
                return;
            }
            message = std::string("Incorrect segmented mounted!") + kCorrectOrCancel;
        } else {
            message = "Unable to locate \"" + a.SegName + "\" on this segment!" + kCorrectOrCancel;
        }
        if (a.Prompter != nullptr)
            a.Prompter->VolumeWanted(path.empty(), IncludeTrailingPathDelimiter(a.segDir_), a.SegName, n);
        // The file of another segment is closed before the user changes the volume.
        if (!Ask(a, message, true)) RaiseAborted(a);
    }
}

void SegOperations::ReadIdHeader(TSegArchiver& a) {
    SegIdBytes id;
    const size_t got = a.impl_->segment->ReadUpTo(id.data(), id.size());
    if (got < id.size() || !DecodeSegId(id.data())) throw ESegError("Invalid Segment ID Header");
    a.SegRemaining = std::max<int32_t>(0, a.SegRemaining - static_cast<int32_t>(kSegIdSize));
}

void SegOperations::NextInputSegment(TSegArchiver& a) {
    EndSegment(a);
    OpenInputSegment(a, NextSegmentNumber(a));
    ReadIdHeader(a);
}

namespace {

// Input segments are read in blocks of this size (never past the segment's end).
constexpr size_t kInputBlock = 1 << 20;

}  // namespace

// Reads more of the current segment behind what is buffered (at least one byte, or raises).
static void FillInput(TSegArchiver& a, std::vector<uint8_t>& input, size_t& inPos, size_t& inEnd,
                      std::unique_ptr<FileStream>& segment) {
    if (inPos > 0) {
        std::memmove(input.data(), input.data() + inPos, inEnd - inPos);
        inEnd -= inPos;
        inPos = 0;
    }
    if (input.size() < kInputBlock) input.resize(kInputBlock);
    const size_t room = input.size() - inEnd;
    const size_t unread = static_cast<size_t>(a.SegRemaining) - inEnd;
    const size_t want = std::min(room, unread);
    const size_t got = want == 0 ? 0 : segment->Read(input.data() + inEnd, want);
    // The file is shorter than it was when it was opened.
    if (got == 0) throw ESegError("Stream read failed");
    inEnd += got;
}

void SegOperations::RawReadStream(TSegArchiver& a, void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    TSegArchiver::Impl& im = *a.impl_;
    while (count > 0) {
        if (a.SegRemaining <= 0) {
            NextInputSegment(a);
            continue;
        }
        if (im.inPos == im.inEnd) FillInput(a, im.input, im.inPos, im.inEnd, im.segment);
        const size_t piece = std::min({kTransferSize, count, im.inEnd - im.inPos});
        std::memcpy(p, im.input.data() + im.inPos, piece);
        im.inPos += piece;
        p += piece;
        count -= piece;
        a.SegRemaining -= static_cast<int32_t>(piece);
        if (a.Prompter) a.Prompter->ProcessMessages();
    }
}

const uint8_t* SegOperations::RawPeekStream(TSegArchiver& a, size_t count) {
    TSegArchiver::Impl& im = *a.impl_;
    if (!im.segment || a.SegRemaining < static_cast<int32_t>(count) || count > kInputBlock) return nullptr;
    while (im.inEnd - im.inPos < count) FillInput(a, im.input, im.inPos, im.inEnd, im.segment);
    return im.input.data() + im.inPos;
}

void SegOperations::RawSkipStream(TSegArchiver& a, int64_t count) {
    TSegArchiver::Impl& im = *a.impl_;
    while (count > 0) {
        if (a.SegRemaining <= 0) {
            NextInputSegment(a);
            continue;
        }
        if (im.inPos < im.inEnd) {
            const size_t take = static_cast<size_t>(std::min<int64_t>(count, static_cast<int64_t>(im.inEnd - im.inPos)));
            im.inPos += take;
            count -= static_cast<int64_t>(take);
            a.SegRemaining -= static_cast<int32_t>(take);
            continue;
        }
        const int64_t piece = std::min<int64_t>(count, a.SegRemaining);
        im.segment->Seek(piece, SeekOrigin::Current);
        count -= piece;
        a.SegRemaining -= static_cast<int32_t>(piece);
    }
}

// ---------------------------------------------------------------------------------------------
// Closing

void SegOperations::WriteSegment(TSegArchiver& a, const uint8_t* data, size_t count) {
    constexpr size_t kGather = 256 * 1024;
    std::vector<uint8_t>& pending = a.impl_->pending;
    if (pending.capacity() < kGather) pending.reserve(kGather);
    pending.insert(pending.end(), data, data + count);
    if (pending.size() >= kGather) FlushSegment(a);
}

void SegOperations::FlushSegment(TSegArchiver& a) {
    TSegArchiver::Impl& impl = *a.impl_;
    std::vector<uint8_t>& pending = impl.pending;
    if (pending.empty() || !impl.segment) return;
    size_t done = 0;
    while (done < pending.size()) {
        try {
            impl.segment->Write(pending.data() + done, pending.size() - done);
            impl.segmentData += pending.size() - done;
            done = pending.size();
        } catch (const EDiskFull& e) {
            // The room the file system reported is not all usable: its own records take some.
            const size_t written = std::min(e.written, pending.size() - done);
            done += written;
            impl.segmentData += written;
            // On a volume that can be changed the segment ends where the data stopped, and the
            // rest goes first on the next disk, as when a segment reaches its room. On a disk
            // nobody changes (or one that took nothing at all) the user makes room and the write
            // goes on, or ends it.
            if (!Replacing(a) && impl.segmentData > 0) {
                impl.carry.assign(pending.begin() + static_cast<std::ptrdiff_t>(done), pending.end());
                a.SegRemaining = 0;
                break;
            }
            if (!Ask(a, NotEnoughFreeSpace(), false)) RaiseAborted(a);
        }
    }
    pending.clear();
}

void SegOperations::CloseSegment(TSegArchiver& a) {
    a.SegRemaining = 0;
    DropInput(a);
    if (a.impl_->segment && a.impl_->segmentIsOutput) FlushSegment(a);
    std::unique_ptr<FileStream> f = std::move(a.impl_->segment);
    a.impl_->pending.clear();
    if (!f) return;
    if (!a.impl_->segmentIsOutput) {
        f->Close();
        return;
    }
    // A segment written to a medium that is removed next must be on the device, not in a cache;
    // and it must still be where it was written (a folder removed or unmounted meanwhile takes
    // the file with it while the writes go on succeeding).
    f->Sync();
    const FileIdentity written = f->Identity();
    f->Close();
    if (!written.Known()) return;  // a file system that cannot tell (tests)
    const std::string& path = a.impl_->segmentFile;
    if (written.links == 0 || !Fs().IdentityOf(path).SameFile(written))
        throw ESegError("The segment \"" + path + "\" is no longer where it was written: was " + a.segDir_ +
                        " removed or unmounted?");
    SyncFolder(ExtractFilePath(path));
}

void SegOperations::FinishOutput(TSegArchiver& a) {
    FinishProtectedOutput(a);
    // The last bytes, and what a full volume could not take of them, go out first.
    for (;;) {
        FlushSegment(a);
        if (a.impl_->carry.empty()) break;
        NextOutputSegment(a);
    }
    CloseSegment(a);
    if (!Replacing(a)) return;
    const std::string dir = IncludeTrailingPathDelimiter(a.segDir_);
    // Every new segment is where it belongs (on a remote: uploaded and checked) before the
    // journal says the new set is complete.
    SyncFolder(dir);
    WriteJournal(dir + TSegArchiver::JournalName(a.segBaseName_), a.SegNumber);
    // From here on the journal names the temporaries: should anything fail, they stay for the
    // next run to put in place (removing them now would leave a journal naming a set that is gone,
    // and the old set's higher-numbered segments would go with it).
    a.impl_->committing = true;
    SyncFolder(dir);
    PutNewSetInPlace(dir, a.segBaseName_, a.SegNumber);
}

void SegOperations::DropSegment(TSegArchiver& a) {
    a.SegRemaining = 0;
    DropInput(a);
    a.impl_->pending.clear();
    a.impl_->carry.clear();
    a.impl_->segment.reset();
}

}  // namespace ok
