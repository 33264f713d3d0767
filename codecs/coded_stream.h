#pragma once
// The coded stream: the byte machinery under every compression method.
//
// One coding operation (CodeStream) runs one codec over one archive entry. Bytes come from the
// source through an 8192-byte input buffer and go to the destination through an 8192-byte output
// buffer; the archive key is applied as a cycling four-byte XOR, the plain-data byte sum is kept
// for the entry checksum, and the output budget makes compression give up as soon as the coded
// form would be larger than the input. Codecs see only ReadCodedByte and WriteCodedByte.
#include <cstdint>
#include <functional>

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

// The percentage of a part a in a whole b: a*100 div b when b <= 100000, else a div (b div 100),
// in truncating 32-bit arithmetic.
int32_t PercentOf(int32_t a, int32_t b);

constexpr int kCodeBufferSize = 8192;
// Bytes a decoder may ask for past the end of its coded data (they read as zero) before the entry
// counts as damaged: the bit readers look ahead by up to two bytes at the end of a sound entry.
constexpr int32_t kMaxReadPastEnd = 4;

// The coding state. One per archive component, reused by every coding operation it runs; the two
// buffers exist only during an operation. The codecs keep their own working arrays, allocated at
// their start and freed at their end.
struct TCodingState {
    bool RleFirst = true;
    bool EndOfInput = false;
    bool RleRun = false;
    uint8_t* InBuffer = nullptr;
    uint8_t* OutBuffer = nullptr;
    uint8_t* InEnd = nullptr;
    uint8_t* InPos = nullptr;
    uint8_t* OutEnd = nullptr;
    uint8_t* OutPos = nullptr;
    Stream* Source = nullptr;
    Stream* Dest = nullptr;
    uint8_t RleLast = 0;
    int32_t RleCount = 0;
    uint32_t InSum = 0;   // sum of the plain bytes taken, kept while compressing
    uint32_t OutSum = 0;  // sum of the plain bytes written, kept while expanding
    int32_t InRemaining = 0;
    int32_t ReadChunk = kCodeBufferSize;
    int32_t BytesRead = 0;
    int32_t OutCount = 0;
    bool XorOnRead = false;
    bool XorOnWrite = false;
    uint8_t KeyBytes[4] = {0, 0, 0, 0};
    int16_t KeyIndex = 0;
    int32_t OutBudget = 0;
    TShowProgressEvent Progress;

    // The key XOR is applied to whole buffers, never per byte: a refill XORs what it read (keyed
    // input), and output is XORed as it leaves OutBuffer (flush or end). So bytes between InPos
    // and InEnd are always plain, and a codec stores plain bytes at OutPos. Codecs may work on
    // [InPos, InEnd) and [OutPos, OutLimit_) directly in bulk, as CopyStream and RLE do.

    // Next input byte, or 0 with EndOfInput left true when none can be delivered.
    inline uint8_t ReadCodedByte() {
        if (InPos == InEnd && !Refill()) return 0;
        return *InPos++;
    }

    // Appends one byte to the output; raises EUnableToCompress when the budget is spent.
    inline void WriteCodedByte(uint8_t b) {
        if (OutPos == OutLimit_) MakeRoom();
        *OutPos++ = b;
    }

    inline uint8_t ApplyKey(uint8_t b) {
        b ^= KeyBytes[KeyIndex];
        KeyIndex = static_cast<int16_t>((KeyIndex + 1) & 3);
        return b;
    }

    // Brings InSum, OutSum, OutCount and OutBudget up to date with the bytes moved so far. The
    // hot path does not touch them per byte; they are settled at every buffer boundary and here.
    void Settle();

    // An expanding decoder has gone on `bytes` further bytes past the end of its input (reading
    // zero bits); raises ECodedDataEnded once more than kMaxReadPastEnd have been asked for.
    // Refill counts each byte asked for at the end; a decoder that supplies zero bits on its own
    // counts them here.
    void ReadPastEnd(int32_t bytes);

    // Internal to the coded stream. Refill loads the next block (false: no byte to deliver);
    // MakeRoom is called when OutPos reaches OutLimit_: it flushes a full buffer or raises.
    bool Refill();
    void MakeRoom();
    void FlushOutput();
    void SealOutput();
    void ApplyKeyTo(uint8_t* from, uint8_t* to);

    uint8_t* SumFrom_ = nullptr;      // input bytes before this are counted in InSum
    uint8_t* OutSumFrom_ = nullptr;   // output bytes before this are counted in OutSum
    uint8_t* OutLimit_ = nullptr;     // OutPos may advance up to here without a check
    int32_t BudgetAtMark_ = 0;        // OutBudget when OutPos stood at OutMark_
    uint8_t* OutMark_ = nullptr;
    int32_t OutFlushed_ = 0;          // bytes already written to Dest
    bool Expanding_ = false;          // the plain data is the output (sum OutSum), else the input
    uint32_t Boundaries_ = 0;         // bytes moved since the last yield
    int32_t PastEnd_ = 0;             // bytes asked for after the input ended (expanding)
};

// Runs one coding operation and returns the number of bytes written (the coded size when
// compressing). Checksum receives the byte sum of the plain data.
int32_t CodeStream(TCodingState& state, int32_t Key, const TShowProgressEvent& OnShowProgress,
                   Stream& Dest, Stream& Source, int32_t SourceSize, int32_t ExpandedSize,
                   TCompressionMethod Method, uint32_t& Checksum, bool Expand, bool KeyedInput);

// Codecs, called only by CodeStream.
void CopyStream(TCodingState& s);
void RleEncode(TCodingState& s);
void RleDecode(TCodingState& s);
void LzhEncode(TCodingState& s);
void LzhDecode(TCodingState& s, int32_t ExpandedSize);
void Lh5Encode(TCodingState& s);
void Lh5Decode(TCodingState& s, int32_t ExpandedSize);

}  // namespace ok
