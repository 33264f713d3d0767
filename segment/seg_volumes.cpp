// The volume layer: one logical byte stream written to and read from a series of segment files,
// each beginning with its 8-byte ID header, with the volume prompt and the volume messages.
#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/file_sync.h"
#include "platform/paths.h"
#include "segment/seg_internal.h"

namespace ok {

namespace {

const char* const kCorrectOrCancel = "\n\rCorrect and then press OK, or Cancel to abort";

// A segment written to a medium that is removed next must be on the device, not in a cache.
void FlushToDevice(const std::string& path) {
    // Only files the native file system holds can be flushed (tests may put in another one).
    if (!NativeFileSystem().FileExists(path)) return;
    if (!SyncFile(path) || !SyncDirectory(ExtractFilePath(path)))
        throw EWriteError("Could not flush \"" + path + "\" to its device");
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

// Removes the working folders in tmpDir of operations whose process is gone (killed, so its
// temporaries stayed): their lock file is there and nobody holds it. A folder without one is
// being set up, or is not ours.
void RemoveDeadWorkDirs(const std::string& tmpDir) {
    FileSystem& fs = Fs();
    std::vector<DirEntry> entries;
    if (!fs.ListDirectoryKinds(tmpDir, entries)) return;
    for (const DirEntry& e : entries) {
        if (!e.isDirectory || e.isLink || e.name.rfind(kWorkDirPrefix, 0) != 0) continue;
        const std::string dir = IncludeTrailingPathDelimiter(tmpDir) + e.name;
        const std::string lock = dir + kPathDelimiter + kWorkLock;
        if (!fs.FileExists(lock) || !fs.CanOpenExclusive(lock)) continue;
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
        throw ESegError("Stream open failed");
    }
    if (!fs.Rename(lock + ".new", lock)) {
        a.impl_->workLock.reset();
        fs.Delete(lock + ".new");
        fs.RemoveDirectory(dir);
        a.impl_->workDir.clear();
        throw ESegError("Stream open failed");
    }
    a.impl_->buffer.assign(kTransferSize, 0);
}

SegOperations::Operation::~Operation() {
    DropSegment(a_);
    std::vector<uint8_t>().swap(a_.impl_->buffer);
    if (!a_.impl_->workDir.empty()) {
        a_.impl_->workLock.reset();
        Fs().Delete(a_.impl_->workDir + kPathDelimiter + kWorkLock);
        Fs().RemoveDirectory(a_.impl_->workDir);
    }
    a_.impl_->workDir.clear();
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
    a.SegNumber = n;
    BuildNames(a);
    for (;;) {
        BeforeSegment(a);
        if (fs.FileExists(a.SegPath)) fs.Delete(a.SegPath);
        const int32_t free = FreeSpaceOf(a.SegPath);
        if (free >= kMinSegmentFree) {
            a.SegRemaining = std::min(a.segSize_, free);
            try {
                fs.ForceDirectories(a.segDir_);
                a.impl_->segment = fs.Create(a.SegPath);
            } catch (const Exception&) {
                a.SegRemaining = 0;
                throw ESegError("Stream open failed");
            }
            a.impl_->segmentIsOutput = true;
            return;
        }
        if (!Ask(a,
                 std::string("Not Enough free space exists on selected drive.\n\rA minimum of ") +
                     std::to_string(kMinSegmentFree) + " bytes is required." + kCorrectOrCancel,
                 false))
            RaiseAborted(a);
    }
}

void SegOperations::WriteIdHeader(TSegArchiver& a) {
    uint8_t id[kSegIdSize];
    std::memcpy(id, "SSeg", 4);
    PutU16(id + 4, kSegVersion);
    PutU16(id + 6, a.SegNumber);
    try {
        a.impl_->segment->Write(id, sizeof id);
    } catch (const Exception&) {
        throw ESegError("Stream write failed");
    }
    a.SegRemaining -= static_cast<int32_t>(kSegIdSize);
}

void SegOperations::WriteStream(TSegArchiver& a, const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        if (a.SegRemaining <= 0) {
            CloseSegment(a);
            if (a.OnSegAfter) a.OnSegAfter(a.SegMode, a.SegName, a.SegNumber);
            CheckAborted(a);
            OpenOutputSegment(a, NextSegmentNumber(a));
            WriteIdHeader(a);
        }
        const size_t piece = std::min({kTransferSize, count, static_cast<size_t>(a.SegRemaining)});
        WriteSegment(a, p, piece);
        p += piece;
        count -= piece;
        a.SegRemaining -= static_cast<int32_t>(piece);
    }
}

// ---------------------------------------------------------------------------------------------
// Input segments

std::string SegOperations::LocateSegment(TSegArchiver& a) {
    FileSystem& fs = Fs();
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
            uint8_t id[kSegIdSize];
            size_t got = 0;
            int64_t size = 0;
            try {
                f = fs.OpenRead(path, ShareMode::Exclusive);
                got = f->ReadUpTo(id, sizeof id);
                size = f->Size();
                f->Seek(0, SeekOrigin::Begin);
            } catch (const Exception&) {
                throw ESegError("Stream open failed");
            }
            if (got < sizeof id || !HasSignature(id, "SSeg")) throw ESegError("Stream open failed");
            if (GetU16(id + 6) == n) {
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
        // The file of another segment is closed before the user changes the volume.
        if (!Ask(a, message, true)) RaiseAborted(a);
    }
}

void SegOperations::ReadIdHeader(TSegArchiver& a) {
    uint8_t id[kSegIdSize];
    const size_t got = a.impl_->segment->ReadUpTo(id, sizeof id);
    if (got < sizeof id || !HasSignature(id, "SSeg")) throw ESegError("Invalid Segment ID Header");
    a.SegRemaining = std::max<int32_t>(0, a.SegRemaining - static_cast<int32_t>(kSegIdSize));
}

void SegOperations::NextInputSegment(TSegArchiver& a) {
    CloseSegment(a);
    if (a.OnSegAfter) a.OnSegAfter(a.SegMode, a.SegName, a.SegNumber);
    CheckAborted(a);
    OpenInputSegment(a, NextSegmentNumber(a));
    ReadIdHeader(a);
}

void SegOperations::ReadStream(TSegArchiver& a, void* data, size_t count) {
    auto* p = static_cast<uint8_t*>(data);
    while (count > 0) {
        if (a.SegRemaining <= 0) {
            NextInputSegment(a);
            continue;
        }
        const size_t piece = std::min({kTransferSize, count, static_cast<size_t>(a.SegRemaining)});
        const size_t got = a.impl_->segment->Read(p, piece);
        // The file is shorter than it was when it was opened.
        if (got == 0) throw ESegError("Stream read failed");
        p += got;
        count -= got;
        a.SegRemaining -= static_cast<int32_t>(got);
        if (a.Prompter) a.Prompter->ProcessMessages();
    }
}

void SegOperations::SkipStream(TSegArchiver& a, int64_t count) {
    while (count > 0) {
        if (a.SegRemaining <= 0) {
            NextInputSegment(a);
            continue;
        }
        const int64_t piece = std::min<int64_t>(count, a.SegRemaining);
        a.impl_->segment->Seek(piece, SeekOrigin::Current);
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
    std::vector<uint8_t>& pending = a.impl_->pending;
    if (pending.empty() || !a.impl_->segment) return;
    a.impl_->segment->Write(pending.data(), pending.size());
    pending.clear();
}

void SegOperations::CloseSegment(TSegArchiver& a) {
    a.SegRemaining = 0;
    if (a.impl_->segment && a.impl_->segmentIsOutput) FlushSegment(a);
    std::unique_ptr<FileStream> f = std::move(a.impl_->segment);
    a.impl_->pending.clear();
    if (!f) return;
    f->Close();
    if (a.impl_->segmentIsOutput) FlushToDevice(a.SegPath);
}

void SegOperations::DropSegment(TSegArchiver& a) {
    a.SegRemaining = 0;
    a.impl_->pending.clear();
    a.impl_->segment.reset();
}

}  // namespace ok
