#pragma once
// The coded stream: the byte machinery under every compression method.
//
// One coding operation (CodeStream) runs one codec over one archive entry. Bytes come from the
// source through an 8192-byte input buffer and go to the destination through an 8192-byte output
// buffer; the archive key is applied as a cycling four-byte XOR, the plain-data byte sum is kept
// for the entry checksum, and the output budget makes compression give up as soon as the coded
// form would be larger than the input. The codecs work on the running operation itself
// (coded_stream_internal.h, theirs alone): ReadCodedByte, WriteCodedByte and the two buffers.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "codecs/lh5_encode.h"
#include "platform/errors.h"
#include "platform/stream.h"

namespace ok {

enum TCompressionMethod : uint8_t { coNone = 0, coRLE = 1, coLZH = 2, coCustom = 3, coLZH5 = 4 };

// Receives 0 at the start of a coding operation, percentages while input is read, 100 at the end.
// Leaving -1 in PercentageDone stops the operation.
using TShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

class EUnableToCompress : public Exception {
public:
    EUnableToCompress() : Exception("Could not compress data, will store instead") {}
};

class ELZHBadDecodeTable : public Exception {
public:
    ELZHBadDecodeTable() : Exception("Bad decode table in archive!") {}
};

// A decoder needed more than a few bytes past the end of its coded data: the entry is damaged (or
// read with the wrong key). A sound entry never reads more than kMaxReadPastEnd bytes beyond it.
class ECodedDataEnded : public Exception {
public:
    ECodedDataEnded() : Exception("The coded data ends before the file does") {}
};

// A decoder made more bytes than the entry declares: the entry is damaged. Expanding, the declared
// size is the output's hard limit, so no more than it is ever written (and a free-space check on
// it is an upper bound); the first byte beyond raises this.
class ECodedDataOverrun : public Exception {
public:
    ECodedDataOverrun() : Exception("The coded data holds more than the file's size") {}
};

// The percentage of a part a in a whole b: a*100 div b when b <= 100000, else a div (b div 100),
// in truncating 32-bit arithmetic.
int32_t PercentOf(int32_t a, int32_t b);

constexpr int kCodeBufferSize = 8192;
// Bytes a decoder may ask for past the end of its coded data (they read as zero) before the entry
// counts as damaged: the bit readers look ahead by up to two bytes at the end of a sound entry.
constexpr int32_t kMaxReadPastEnd = 4;

struct CodedStream;  // the running operation, as the codecs see it (coded_stream_internal.h)
struct CodeRequest;

// The coding state. One per archive component, reused by every coding operation it runs; the two
// buffers exist only during an operation. The codecs keep their own working arrays, allocated at
// their start and freed at their end.
class TCodingState {
public:
    TCodingState();
    ~TCodingState();
    TCodingState(const TCodingState&) = delete;
    TCodingState& operator=(const TCodingState&) = delete;

    // How an LZH5 compression of a large input shares it among cores (lh5_encode.h). The coded
    // bytes are the same whatever these are.
    Lh5ParallelParams Lh5Parallel;

    // True only while an operation runs: its two buffers are held then, and freed however it ends.
    bool HoldsBuffers() const;

private:
    friend int32_t CodeStream(TCodingState&, const CodeRequest&, uint32_t&);
    std::unique_ptr<CodedStream> stream_;
};

// What one coding operation does, made by Compress or Expand and completed with the With...
// calls it needs (each gives the request on):
//   CodeStream(state, CodeRequest::Compress(coLZH5, file, size, archive).WithKey(key), sum);
//   CodeStream(state, CodeRequest::Expand(method, archive, codedSize, file, size), sum);
struct CodeRequest {
    TCompressionMethod Method = coNone;
    bool Expanding = false;     // false: Source is plain and Dest receives its coded form
    Stream* Source = nullptr;
    int32_t SourceSize = 0;     // bytes taken from Source: the plain size, or the coded size
    Stream* Dest = nullptr;
    int32_t ExpandedSize = 0;   // expanding: the plain size the decoder makes
    int32_t Key = 0;            // 0: no key
    bool KeyedInput = false;    // expanding: the coded bytes were written with the key XOR
    TShowProgressEvent OnShowProgress;

    // Compresses sourceSize bytes of source into dest. The coded form may be no larger: when it
    // would be, CodeStream raises EUnableToCompress.
    static CodeRequest Compress(TCompressionMethod method, Stream& source, int32_t sourceSize, Stream& dest) {
        CodeRequest r;
        r.Method = method;
        r.Source = &source;
        r.SourceSize = sourceSize;
        r.Dest = &dest;
        return r;
    }
    // Expands codedSize bytes of source into the expandedSize plain bytes of dest.
    static CodeRequest Expand(TCompressionMethod method, Stream& source, int32_t codedSize, Stream& dest,
                              int32_t expandedSize) {
        CodeRequest r = Compress(method, source, codedSize, dest);
        r.Expanding = true;
        r.ExpandedSize = expandedSize;
        return r;
    }

    // Compressing, the coded bytes are written XORed with the key; expanding, the coded bytes
    // read are XORed with it only when they were written so (WithKeyedInput).
    CodeRequest WithKey(int32_t key) && {
        Key = key;
        return std::move(*this);
    }
    CodeRequest WithKeyedInput(bool keyed) && {
        KeyedInput = keyed;
        return std::move(*this);
    }
    CodeRequest WithProgress(const TShowProgressEvent& progress) && {
        OnShowProgress = progress;
        return std::move(*this);
    }
};

// Runs one coding operation and returns the number of bytes written (the coded size when
// compressing). Checksum receives the byte sum of the plain data; a veto at the start leaves it
// as it was. Expanding, exactly ExpandedSize bytes are written or the operation raises: more is
// ECodedDataOverrun (nothing beyond the size is written), fewer is ECodedDataEnded; only a veto
// from the progress handler ends it short without raising.
int32_t CodeStream(TCodingState& state, const CodeRequest& request, uint32_t& Checksum);

}  // namespace ok
