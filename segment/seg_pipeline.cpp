// The buffer of a block in flight, in memory or spilled to a temporary file (see seg_pipeline.h).
// The pools that make the blocks of a build and expand the blocks read back are in
// seg_pipeline_build.cpp and seg_pipeline_expand.cpp.
#include "segment/seg_pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace ok {

// ---------------------------------------------------------------------------------------------
// SpillStream

SpillStream::SpillStream(std::string tempPath, std::atomic<int64_t>* sharedBytes)
    : tempPath_(std::move(tempPath)), shared_(sharedBytes) {}

// A temporary, open or parked, belongs to this stream: its handle is released before the delete,
// and its path is left alone if nothing was ever spilled.
SpillStream::~SpillStream() {
    Account(-accounted_);
    if (file_ || parked_) {
        file_.reset();
        Fs().Delete(tempPath_);
    }
}

void SpillStream::Park() {
    if (!file_) return;
    std::unique_ptr<FileStream> f = std::move(file_);
    // Set before Close, so that if closing raises, the destructor still knows there is a temporary
    // to delete.
    parked_ = true;
    f->Close();
}

void SpillStream::Unpark() {
    if (!parked_) return;
    try {
        file_ = Fs().OpenRead(tempPath_, ShareMode::Unlocked);  // the operation's own temporary
    } catch (const Exception&) {
        RaiseWithCause("Stream open failed");
    }
    // Cleared only once the file is open: after a failed open the stream stays parked and its
    // temporary is still deleted at the end.
    parked_ = false;
    // Seek moves only pos_ while the file is parked, so the reopened file must be brought there.
    file_->Seek(pos_, SeekOrigin::Begin);
}

// accounted_ is this stream's own share of the shared counter, so passing -accounted_ gives back
// exactly what it added.
void SpillStream::Account(int64_t delta) {
    if (delta == 0) return;
    if (shared_) shared_->fetch_add(delta, std::memory_order_relaxed);
    accounted_ += delta;
}

void SpillStream::Spill() {
    file_ = SegOperations::OpenTemp(tempPath_);
    if (length_ > 0) file_->Write(memory_.data(), static_cast<size_t>(length_));
    file_->Seek(pos_, SeekOrigin::Begin);
    // Swapping with an empty vector frees the capacity, which clear() would keep.
    std::vector<uint8_t>().swap(memory_);
    Account(-accounted_);
}

void SpillStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    if (parked_) throw EInOutError("Write to a completed block");
    const int64_t end = pos_ + static_cast<int64_t>(count);
    if (!file_ && end > static_cast<int64_t>(memory_.size())) {
        const int64_t grow = end - static_cast<int64_t>(memory_.capacity());
        // Relaxed order is enough, as the counter only steers when to spill and guards no other
        // data.
        const bool overShared =
            shared_ && grow > 0 && shared_->load(std::memory_order_relaxed) + grow > kSharedBound;
        if (end > static_cast<int64_t>(kMemoryBound) || overShared) {
            Spill();
        } else {
            // Doubling spares small appends a copy each time: with capacity 1000 and end 1001,
            // 2000 bytes are reserved, and all 2000 are accounted, not just the 1001 in use.
            if (end > static_cast<int64_t>(memory_.capacity()))
                memory_.reserve(std::max<size_t>(static_cast<size_t>(end), memory_.capacity() * 2));
            memory_.resize(static_cast<size_t>(end));
            Account(static_cast<int64_t>(memory_.capacity()) - accounted_);
        }
    }
    if (file_) {
        file_->Write(buffer, count);
    } else {
        std::memcpy(memory_.data() + pos_, buffer, count);
    }
    pos_ = end;
    length_ = std::max(length_, end);
}

size_t SpillStream::Read(void* buffer, size_t count) {
    // Tested before Unpark, so a read at the end does not reopen a parked file.
    if (pos_ >= length_) return 0;
    Unpark();
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), length_ - pos_));
    size_t got = n;
    if (file_) {
        got = file_->Read(buffer, n);
    } else {
        std::memcpy(buffer, memory_.data() + pos_, n);
    }
    pos_ += static_cast<int64_t>(got);
    return got;
}

int64_t SpillStream::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : length_;
    // A target past the end is allowed: Read returns 0 there, and a Write in memory fills the gap
    // with zeros.
    const int64_t target = base + offset;
    if (target < 0) throw EInOutError("Seek before the start of a stream");
    if (target == pos_) return pos_;
    if (file_) file_->Seek(target, SeekOrigin::Begin);  // a parked file is opened at pos_
    pos_ = target;
    return pos_;
}

void SpillStream::Truncate() {
    if (pos_ >= length_) return;
    if (parked_) throw EInOutError("Write to a completed block");
    if (file_) {
        file_->Truncate();
    } else {
        // The capacity stays, so the accounted bytes do not change.
        memory_.resize(static_cast<size_t>(pos_));
    }
    length_ = pos_;
}

}  // namespace ok
