#include "platform/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"

namespace ok {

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

}  // namespace ok
