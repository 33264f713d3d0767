#pragma once
// Streams for the fuzz targets: a source that hands out its bytes a piece at a time (as a pipe or
// a slow device does), and a sink that only counts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/stream.h"

namespace okfuzz {

// Delivers at most `chunk` bytes per read.
class PieceStream : public ok::Stream {
public:
    PieceStream(const uint8_t* data, size_t size, size_t chunk) : data_(data), size_(size), chunk_(chunk) {}
    size_t Read(void* buffer, size_t count) override {
        const size_t n = std::min({count, chunk_, size_ - pos_});
        if (n) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }
    void Write(const void*, size_t) override { std::abort(); }
    int64_t Seek(int64_t, ok::SeekOrigin) override { return static_cast<int64_t>(pos_); }

private:
    const uint8_t* data_;
    size_t size_, pos_ = 0, chunk_;
};

// Counts what is written and keeps nothing.
class CountingStream : public ok::Stream {
public:
    size_t Read(void*, size_t) override { std::abort(); }
    void Write(const void*, size_t count) override { written += count; }
    int64_t Seek(int64_t, ok::SeekOrigin) override { return static_cast<int64_t>(written); }
    size_t written = 0;
};

}  // namespace okfuzz
