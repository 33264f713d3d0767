#pragma once
// The coded stream as the codecs see it: the fields of the coding state, the two buffers of the
// running operation and the byte machinery over them. Only the codecs include this header; the
// rest of the program holds a TCodingState and calls CodeStream (coded_stream.h).
#include <cstdint>

#include "codecs/coded_stream.h"
#include "codecs/lh5_encode.h"

namespace ok {

// The fields with a trailing underscore are the machinery's own: where the sums, the budget and
// the flushed count were last settled.
struct CodedStream {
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
    const TShowProgressEvent* Progress = nullptr;   // the request's, when it has one
    const Lh5ParallelParams* Lh5Parallel = nullptr;  // the coding state's

    // The key XOR is applied to whole buffers, never per byte: a refill XORs what it read (keyed
    // input), and output is XORed as it leaves OutBuffer (flush or end). So bytes between InPos
    // and InEnd are always plain, and a codec stores plain bytes at OutPos. Codecs may work on
    // [InPos, InEnd) and [OutPos, OutLimit_) directly in bulk, as CopyStream and RLE do.

    // Next input byte, or 0 with EndOfInput left true when none can be delivered.
    inline uint8_t ReadCodedByte() {
        if (InPos == InEnd && !Refill()) return 0;
        return *InPos++;
    }

    // Appends one byte to the output; raises EUnableToCompress when the budget is spent (expanding:
    // ECodedDataOverrun, the budget being the declared expanded size).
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

    // Refill loads the next block (false: no byte to deliver); MakeRoom is called when OutPos
    // reaches OutLimit_: it flushes a full buffer or raises.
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
    bool Vetoed_ = false;             // the progress handler stopped the operation
};

// Codecs, called only by CodeStream.
void CopyStream(CodedStream& s);
void RleEncode(CodedStream& s);
void RleDecode(CodedStream& s);
void LzhEncode(CodedStream& s);
void LzhDecode(CodedStream& s, int32_t ExpandedSize);
void Lh5Encode(CodedStream& s);
void Lh5Decode(CodedStream& s, int32_t ExpandedSize);

}  // namespace ok
