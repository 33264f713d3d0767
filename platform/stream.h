#pragma once
// Byte streams: the one abstraction the codecs and the archive engine read and write through.
// Calls move whole blocks; nothing in a hot loop calls these per byte.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ok {

enum class SeekOrigin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;
    // Reads up to count bytes; returns how many were delivered (0 at the end). Throws EReadError.
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes all count bytes or throws EWriteError: a short write is an error.
    virtual void Write(const void* buffer, size_t count) = 0;
    // Moves the position and returns the new one. Throws EInOutError.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, SeekOrigin::Current); }
    int64_t Size();
    // Reads exactly count bytes or throws EReadError.
    void ReadBuffer(void* buffer, size_t count);
    // Reads until count bytes arrived or the stream ends; returns how many arrived.
    size_t ReadUpTo(void* buffer, size_t count);
};

// A stream over bytes in memory; grows on write.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;

    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// A read-only stream over bytes owned by someone else.
class ByteViewStream : public Stream {
public:
    ByteViewStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteViewStream(const std::vector<uint8_t>& v) : data_(v.data()), size_(v.size()) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;  // throws EWriteError
    int64_t Seek(int64_t offset, SeekOrigin origin) override;

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Reads another stream in large blocks, so that a reader taking small pieces (the coded stream
// takes 8 KiB at a time) makes one call of the stream below per block. Seeking inside the block
// read last moves within it; elsewhere the block is read again. Read-only.
class BlockReadStream final : public Stream {
public:
    explicit BlockReadStream(Stream& source, size_t block = 1 << 20) : source_(source), buffer_(block) {}
    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;  // throws EWriteError
    int64_t Seek(int64_t offset, SeekOrigin origin) override;

private:
    Stream& source_;
    std::vector<uint8_t> buffer_;
    int64_t start_ = -1;  // the source position of buffer_[0]; -1 when nothing is held
    int64_t away_ = -1;   // a position sought outside the buffer, not yet read from; -1: none
    size_t pos_ = 0, end_ = 0;
    int64_t size_ = -1;
};

// Gathers what is written to another stream and passes it on in large blocks (and before any
// seek, and when Flush is called). Write-only.
class BlockWriteStream final : public Stream {
public:
    explicit BlockWriteStream(Stream& target, size_t block = 1 << 20) : target_(target) { buffer_.reserve(block); }
    size_t Read(void* buffer, size_t count) override;  // throws EReadError
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    // Passes on what is gathered.
    void Flush();

private:
    Stream& target_;
    std::vector<uint8_t> buffer_;
};

}  // namespace ok
