#include "restore/restore_progress.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "segment/seg_format.h"

namespace ok {

namespace {

// The logical stream of a set's segments from a position on: each segment file's bytes after
// its ID header, one file after the other.
class SegmentWalk {
public:
    SegmentWalk(const TSegArchiver& a) : a_(a), number_(a.SegNumber) {}

    // Opens the segment being read at the reading position.
    bool Begin() {
        if (a_.SegPath.empty() || !Open(a_.SegPath)) return false;
        pos_ = size_ - a_.SegRemaining;
        return pos_ >= static_cast<int64_t>(kSegIdSize) && pos_ <= size_;
    }
    // Reads count bytes; false at the end of the last segment there or when one is missing.
    bool Read(uint8_t* out, size_t count) {
        while (count > 0) {
            if (pos_ >= size_ && !Next()) return false;
            const size_t piece = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), size_ - pos_));
            file_->Seek(pos_, SeekOrigin::Begin);
            if (file_->ReadUpTo(out, piece) != piece) return false;
            out += piece;
            count -= piece;
            pos_ += static_cast<int64_t>(piece);
        }
        return true;
    }
    bool Skip(int64_t count) {
        while (count > 0) {
            if (pos_ >= size_ && !Next()) return false;
            const int64_t piece = std::min(count, size_ - pos_);
            pos_ += piece;
            count -= piece;
        }
        return true;
    }
    // Nothing is left in the segments there (the last one is read to its end).
    bool AtEnd() {
        while (pos_ >= size_) {
            const std::string path = NextPath();
            if (!Fs().FileExists(path)) return true;
            if (!Next()) return true;
        }
        return false;
    }

private:
    std::string NextPath() const {
        return IncludeTrailingPathDelimiter(a_.SegDir()) + a_.SegmentFileName(static_cast<uint16_t>(number_ + 1));
    }
    bool Open(const std::string& path) {
        try {
            file_ = Fs().OpenRead(path, ShareMode::Unlocked);
            size_ = file_->Size();
        } catch (const Exception&) {
            return false;
        }
        return true;
    }
    bool Next() {
        if (number_ == 65535 || !Open(NextPath())) return false;
        ++number_;
        pos_ = static_cast<int64_t>(kSegIdSize);
        return pos_ <= size_;
    }

    const TSegArchiver& a_;
    uint32_t number_;
    std::unique_ptr<FileStream> file_;
    int64_t size_ = 0, pos_ = 0;
};

}  // namespace

std::map<uint16_t, int64_t> ArchiveBlockSizes(const TSegArchiver& a) {
    // On a remote every header is a request (or the walk reads the whole set once more before
    // the restore does): the restore goes by its files there.
    if (IsRemoteDestination(a.SegPath)) return {};
    std::map<uint16_t, int64_t> sizes;
    try {
        SegmentWalk walk(a);
        if (!walk.Begin()) return {};
        while (!walk.AtEnd()) {
            ArcHeaderBytes bytes;
            if (!walk.Read(bytes.data(), bytes.size())) return {};
            const std::optional<TSegArcHeader> header = DecodeArcHeader(bytes.data());
            if (!header || header->ArcSize < 0) return {};
            sizes[header->ArcIndex] = static_cast<int64_t>(kArcHeaderSize) + header->ArcSize;
            if (!walk.Skip(header->ArcSize)) return {};
        }
    } catch (const Exception&) {
        return {};
    }
    return sizes;
}

void RestoreMeasure::Start(const TSegArcList& list, const std::map<uint16_t, int64_t>& blockSizes) {
    *this = RestoreMeasure{};
    total_ = blockSizes.empty() ? -1 : 0;
    for (const TSegArc& arc : list) {
        Block& b = blocks_[arc.ArcNumber];
        b.files += static_cast<int64_t>(arc.FileList.size());
        const auto size = blockSizes.find(arc.ArcNumber);
        if (size == blockSizes.end()) {
            total_ = -1;
        } else {
            b.size = size->second;
        }
    }
    if (total_ == 0)
        for (const auto& [number, b] : blocks_) total_ += b.size;
}

void RestoreMeasure::FileBegun(uint16_t archive) {
    if (current_ != archive && current_ >= 0) BlockDone(static_cast<uint16_t>(current_));
    current_ = archive;
    const auto it = blocks_.find(archive);
    if (it != blocks_.end()) ++it->second.begun;
}

void RestoreMeasure::BlockDone(uint16_t archive) {
    const auto it = blocks_.find(archive);
    if (it != blocks_.end() && !it->second.done) {
        it->second.done = true;
        done_ += it->second.size;
    }
    if (current_ == archive) current_ = -1;
}

int64_t RestoreMeasure::Done(int32_t percent) const {
    int64_t done = done_;
    const auto it = current_ < 0 ? blocks_.end() : blocks_.find(static_cast<uint16_t>(current_));
    if (it != blocks_.end() && !it->second.done && it->second.files > 0) {
        const Block& b = it->second;
        const double files = static_cast<double>(std::max<int64_t>(b.begun - 1, 0)) + std::clamp(percent, 0, 100) / 100.0;
        done += static_cast<int64_t>(static_cast<double>(b.size) * std::min(files / static_cast<double>(b.files), 1.0));
    }
    return done;
}

}  // namespace ok
