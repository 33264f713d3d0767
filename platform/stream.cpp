/*
 * Carries bytes between callers and a source or target through Read, Write and Seek, with
 * whole-count helpers built on those three. Two streams work on bytes in memory, one growing its
 * own vector and one viewing bytes held elsewhere. The two block streams sit on another stream and
 * keep a buffer, so their own position differs from that of the stream below; nothing else should
 * move that stream meanwhile. Data gathered for writing reaches the target on a flush, a seek or
 * when the buffer is full, so the user calls Flush at the end.
 */
#include "platform/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"

namespace ok {

// Works by moving to the end and back, so it needs a stream that can seek, and the position is the
// old one again afterwards.
int64_t Stream::Size() {
    const int64_t here = Seek(0, SeekOrigin::Current);
    const int64_t end = Seek(0, SeekOrigin::End);
    Seek(here, SeekOrigin::Begin);
    return end;
}

void Stream::ReadBuffer(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        const size_t n = Read(p, count);
        if (n == 0) throw EReadError("Stream read error");
        p += n;
        count -= n;
    }
}

// Read may deliver less than asked before the end, so only a 0 counts as the end; unlike
// ReadBuffer, a short total is no error here.
size_t Stream::ReadUpTo(void* buffer, size_t count) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t got = 0;
    while (got < count) {
        const size_t n = Read(p + got, count - got);
        if (n == 0) break;
        got += n;
    }
    return got;
}

size_t MemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= data_.size()) return 0;
    const size_t n = std::min(count, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
}

void MemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    // After a seek past the end the gap becomes zeros: with 3 bytes held and pos_ 5, writing 2
    // bytes resizes to 7 and leaves bytes 3 and 4 zero.
    if (pos_ + count > data_.size()) data_.resize(pos_ + count);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ += count;
}

int64_t MemoryStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = static_cast<int64_t>(pos_);
    if (origin == SeekOrigin::End) base = static_cast<int64_t>(data_.size());
    const int64_t target = base + offset;
    if (target < 0) throw EInOutError("Seek before the start of a stream");
    pos_ = static_cast<size_t>(target);
    return target;
}

size_t ByteViewStream::Read(void* buffer, size_t count) {
    if (pos_ >= size_) return 0;
    const size_t n = std::min(count, size_ - pos_);
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
}

void ByteViewStream::Write(const void*, size_t) { throw EWriteError("Stream is read-only"); }

int64_t ByteViewStream::Seek(int64_t offset, SeekOrigin origin) {
    int64_t base = 0;
    if (origin == SeekOrigin::Current) base = static_cast<int64_t>(pos_);
    if (origin == SeekOrigin::End) base = static_cast<int64_t>(size_);
    const int64_t target = base + offset;
    if (target < 0) throw EInOutError("Seek before the start of a stream");
    pos_ = static_cast<size_t>(target);
    return target;
}

size_t BlockReadStream::Read(void* buffer, size_t count) {
    if (start_ < 0) start_ = source_.Position();
    if (away_ >= 0) {
        // A seek left the buffer: the source goes there now.
        start_ = source_.Seek(away_, SeekOrigin::Begin);
        pos_ = end_ = 0;
        away_ = -1;
    }
    if (pos_ == end_) {
        // The source stands at start_ + end_ whenever no seek is pending, so the used-up block's
        // length is added to find where the next one begins.
        start_ += static_cast<int64_t>(end_);
        pos_ = end_ = 0;
        // A large read goes straight through.
        if (count >= buffer_.size()) {
            const size_t n = source_.Read(buffer, count);
            start_ += static_cast<int64_t>(n);
            return n;
        }
        end_ = source_.Read(buffer_.data(), buffer_.size());
        if (end_ == 0) return 0;
    }
    const size_t n = std::min(count, end_ - pos_);
    std::memcpy(buffer, buffer_.data() + pos_, n);
    pos_ += n;
    return n;
}

void BlockReadStream::Write(const void*, size_t) { throw EWriteError("Stream is read-only"); }

int64_t BlockReadStream::Seek(int64_t offset, SeekOrigin origin) {
    if (start_ < 0) start_ = source_.Position();
    const int64_t here = away_ >= 0 ? away_ : start_ + static_cast<int64_t>(pos_);
    int64_t target;
    if (origin == SeekOrigin::Begin) {
        target = offset;
    } else if (origin == SeekOrigin::Current) {
        target = here + offset;
    } else {
        if (size_ < 0) {
            size_ = source_.Seek(0, SeekOrigin::End);
            // Finding the size moved the source; it goes back to just behind the buffer, where the
            // next refill expects it. The size is asked for once and then kept.
            source_.Seek(start_ + static_cast<int64_t>(end_), SeekOrigin::Begin);
        }
        target = size_ + offset;
    }
    // The end of the buffer counts as inside: with start_ 1000 and end_ 500, a seek to 1500 sets
    // pos_ to 500 and the next Read refills from there.
    if (target >= start_ && target <= start_ + static_cast<int64_t>(end_)) {
        pos_ = static_cast<size_t>(target - start_);
        away_ = -1;
        return target;
    }
    // Elsewhere: the buffer is kept until the next read, so that a seek that comes straight back
    // (Size() goes to the end and back) costs no read.
    if (target < 0) throw EInOutError("Seek before the start of a stream");
    away_ = target;
    return away_;
}

size_t BlockWriteStream::Read(void*, size_t) { throw EReadError("Stream is write-only"); }

void BlockWriteStream::Write(const void* buffer, size_t count) {
    // What is gathered goes out before a large write does, which keeps the bytes in order.
    // Otherwise the insert fits the reserved capacity, so the buffer does not grow.
    if (buffer_.size() + count > buffer_.capacity()) {
        Flush();
        if (count >= buffer_.capacity()) {
            target_.Write(buffer, count);
            return;
        }
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    buffer_.insert(buffer_.end(), p, p + count);
}

int64_t BlockWriteStream::Seek(int64_t offset, SeekOrigin origin) {
    // Asking for the position causes no flush: a target at 4096 with 100 bytes gathered answers
    // 4196.
    if (origin == SeekOrigin::Current && offset == 0) return target_.Position() + static_cast<int64_t>(buffer_.size());
    Flush();
    return target_.Seek(offset, origin);
}

void BlockWriteStream::Flush() {
    if (buffer_.empty()) return;
    try {
        target_.Write(buffer_.data(), buffer_.size());
    } catch (...) {
        buffer_.clear();  // a failed write is not tried again by a later flush
        throw;
    }
    buffer_.clear();
}

}  // namespace ok
