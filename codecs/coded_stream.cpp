#include "codecs/coded_stream.h"

#include "codecs/coded_stream_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ok {

int32_t PercentOf(int32_t a, int32_t b) {
    if (b <= 0) return 0;
    if (b <= 100000) return static_cast<int32_t>((static_cast<int64_t>(a) * 100) / b);
    return a / (b / 100);
}

namespace {

uint32_t ByteSum(const uint8_t* from, const uint8_t* to) {
    uint32_t sum = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128();
    for (; to - from >= 16; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    sum = static_cast<uint32_t>(_mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; from < to; ++from) sum += *from;
    return sum;
}

// Gives other threads of the process a turn during a long operation, at buffer boundaries. The
// scheduler here preempts on its own, and a yield is a system call (about a third of the stored
// copy's time when made at every 8 KiB), so it is made once every 64 KiB moved: counted in bytes,
// so that a run of small files, each a buffer or less, does not yield every few files.
void YieldTimeSlice(uint32_t& moved, size_t bytes) {
    moved += static_cast<uint32_t>(bytes);
    if (moved >= 64 * 1024) {
        moved = 0;
        std::this_thread::yield();
    }
}

}  // namespace

void CodedStream::ApplyKeyTo(uint8_t* from, uint8_t* to) {
    int k = KeyIndex;
    for (; from < to; ++from) {
        *from ^= KeyBytes[k];
        k = (k + 1) & 3;
    }
    KeyIndex = static_cast<int16_t>(k);
}

void CodedStream::SealOutput() {
    if (XorOnWrite) ApplyKeyTo(OutSumFrom_, OutPos);
    if (Expanding_) OutSum += ByteSum(OutSumFrom_, OutPos);
    OutSumFrom_ = OutPos;
}

void CodedStream::Settle() {
    if (InBuffer) {
        if (!Expanding_) InSum += ByteSum(SumFrom_, InPos);
        SumFrom_ = InPos;
    }
    if (OutBuffer) {
        SealOutput();
        OutCount = OutFlushed_ + static_cast<int32_t>(OutPos - OutBuffer);
        OutBudget = BudgetAtMark_ - static_cast<int32_t>(OutPos - OutMark_);
    }
}

void CodedStream::ReadPastEnd(int32_t bytes) {
    if (!Expanding_) return;
    PastEnd_ += bytes;
    if (PastEnd_ > kMaxReadPastEnd) throw ECodedDataEnded();
}

bool CodedStream::Refill() {
    if (!Expanding_) InSum += ByteSum(SumFrom_, InPos);
    EndOfInput = true;
    if (InRemaining == 0) {
        SumFrom_ = InPos;
        ReadPastEnd(1);
        return false;
    }
    if (InRemaining < ReadChunk) ReadChunk = InRemaining;
    const size_t n = Source->Read(InBuffer, static_cast<size_t>(ReadChunk));
    InRemaining -= static_cast<int32_t>(n);
    if (n == 0) {
        // The source is shorter than the coded size: it ends here for good.
        InRemaining = 0;
        SumFrom_ = InPos;
        ReadPastEnd(1);
        return false;
    }
    InEnd = InBuffer + n;
    InPos = InBuffer;
    SumFrom_ = InBuffer;
    if (XorOnRead) ApplyKeyTo(InBuffer, InEnd);  // keyed input is made plain a block at a time
    if (Progress) {
        BytesRead += static_cast<int32_t>(n);
        int32_t percent = PercentOf(BytesRead, BytesRead + InRemaining);
        (*Progress)(percent);
        if (percent == -1) {
            // The input ends here for good: the vetoed block is dropped unread, and no later
            // call reads or reports again.
            InPos = InEnd = SumFrom_ = InBuffer;
            InRemaining = 0;
            Vetoed_ = true;
            return false;
        }
    }
    YieldTimeSlice(Boundaries_, n);
    EndOfInput = false;
    return true;
}

void CodedStream::MakeRoom() {
    const int32_t budget = BudgetAtMark_ - static_cast<int32_t>(OutPos - OutMark_);
    if (budget <= 0) {
        if (Expanding_) throw ECodedDataOverrun();
        throw EUnableToCompress();
    }
    // The budget is not spent, so the buffer is full: pass it on and start again at its head.
    YieldTimeSlice(Boundaries_, static_cast<size_t>(OutPos - OutBuffer));
    FlushOutput();
    OutMark_ = OutBuffer;
    BudgetAtMark_ = budget;
    OutLimit_ = OutBuffer + std::min<int64_t>(kCodeBufferSize, budget);
}

void CodedStream::FlushOutput() {
    const size_t n = static_cast<size_t>(OutPos - OutBuffer);
    SealOutput();
    if (n > 0) Dest->Write(OutBuffer, n);
    OutFlushed_ += static_cast<int32_t>(n);
    OutPos = OutBuffer;
    OutSumFrom_ = OutBuffer;
}

void CopyStream(CodedStream& s) {
    for (;;) {
        if (s.InPos == s.InEnd && !s.Refill()) return;
        if (s.OutPos == s.OutLimit_) {
            s.MakeRoom();
            continue;
        }
        const size_t n = static_cast<size_t>(std::min(s.InEnd - s.InPos, s.OutLimit_ - s.OutPos));
        std::memcpy(s.OutPos, s.InPos, n);
        s.InPos += n;
        s.OutPos += n;
    }
}

namespace {

// Frees the two buffers however the operation ends.
struct BufferLease {
    CodedStream& s;
    std::unique_ptr<uint8_t[]> in{new uint8_t[kCodeBufferSize]};
    std::unique_ptr<uint8_t[]> out{new uint8_t[kCodeBufferSize]};
    explicit BufferLease(CodedStream& state) : s(state) {
        s.InBuffer = in.get();
        s.OutBuffer = out.get();
    }
    ~BufferLease() {
        s.InBuffer = s.InPos = s.InEnd = s.SumFrom_ = nullptr;
        s.OutBuffer = s.OutPos = s.OutEnd = s.OutLimit_ = s.OutMark_ = s.OutSumFrom_ = nullptr;
    }
};

}  // namespace

TCodingState::TCodingState() : stream_(std::make_unique<CodedStream>()) { stream_->Lh5Parallel = &Lh5Parallel; }
TCodingState::~TCodingState() = default;

bool TCodingState::HoldsBuffers() const { return stream_->InBuffer != nullptr || stream_->OutBuffer != nullptr; }

int32_t CodeStream(TCodingState& state, const CodeRequest& request, uint32_t& Checksum) {
    CodedStream& s = *state.stream_;
    const bool Expand = request.Expanding;
    const TCompressionMethod Method = request.Method;
    const int32_t Key = request.Key;
    const int32_t SourceSize = request.SourceSize;
    s.Progress = request.OnShowProgress ? &request.OnShowProgress : nullptr;
    struct ForgetRequest {  // nothing of the request outlives the operation
        CodedStream& s;
        ~ForgetRequest() {
            s.Progress = nullptr;
            s.Source = s.Dest = nullptr;
        }
    } forget{s};
    if (s.Progress) {
        int32_t percent = 0;
        (*s.Progress)(percent);
        if (percent == -1) return 0;
    }
    s.Source = request.Source;
    s.Dest = request.Dest;
    {
        BufferLease lease(s);
        s.InPos = s.InEnd = s.SumFrom_ = s.InBuffer;
        s.OutPos = s.OutMark_ = s.OutSumFrom_ = s.OutBuffer;
        s.OutEnd = s.OutBuffer + kCodeBufferSize;

        s.EndOfInput = false;
        s.RleFirst = true;
        s.RleLast = 0;
        s.RleRun = false;
        s.RleCount = 0;
        s.InRemaining = SourceSize < 0 ? 0 : SourceSize;
        s.ReadChunk = kCodeBufferSize;
        s.InSum = s.OutSum = 0;
        s.BytesRead = 0;
        s.PastEnd_ = 0;
        s.Vetoed_ = false;
        s.Expanding_ = Expand;
        // Expanding, the declared size bounds the output: a decoder that would write more meets
        // the budget and raises ECodedDataOverrun, having written no byte beyond it.
        s.OutBudget = Expand ? std::max<int32_t>(request.ExpandedSize, 0) : SourceSize;
        s.XorOnWrite = !Expand && Key != 0;
        s.XorOnRead = Expand && Key != 0 && request.KeyedInput;
        const uint32_t k = static_cast<uint32_t>(Key);
        for (int i = 0; i < 4; ++i) s.KeyBytes[i] = static_cast<uint8_t>(k >> (8 * i));
        s.KeyIndex = 0;
        s.OutCount = 0;
        s.OutFlushed_ = 0;
        // An LZH5 input that fits one buffer is read whole before anything is written, and its
        // coded form stays in the output buffer until the end: when it does not shrink, the
        // coding is let run to its end and gives up here, which leaves the same behind (nothing
        // written, the same reads and progress calls) as giving up at the first byte beyond
        // the budget would, for less than unwinding the coder from deep inside.
        const bool budgetAtEnd = !Expand && Method == coLZH5 && SourceSize <= kCodeBufferSize;
        s.BudgetAtMark_ = budgetAtEnd ? kCodeBufferSize : s.OutBudget;
        s.OutLimit_ = s.OutBuffer + std::clamp<int64_t>(s.BudgetAtMark_, 0, kCodeBufferSize);

        try {
            switch (Method) {
                case coNone: CopyStream(s); break;
                case coRLE: Expand ? RleDecode(s) : RleEncode(s); break;
                case coLZH: Expand ? LzhDecode(s, request.ExpandedSize) : LzhEncode(s); break;
                case coLZH5: Expand ? Lh5Decode(s, request.ExpandedSize) : Lh5Encode(s); break;
                case coCustom: break;
            }
        } catch (const ECodedDataOverrun&) {
            // The destination keeps what was decoded up to the declared size, as it does when
            // the coded data ends early.
            s.FlushOutput();
            throw;
        }
        if (budgetAtEnd && s.OutPos - s.OutBuffer > SourceSize) throw EUnableToCompress();
        s.Settle();
        Checksum = Expand ? s.OutSum : s.InSum;
        s.FlushOutput();
        if (Expand && !s.Vetoed_) {
            // The decoded length is the declared one: fewer bytes (a stored or RLE entry whose
            // coded data ends early) is damage as much as more.
            if (request.ExpandedSize < 0) throw ECodedDataOverrun();
            if (s.OutCount != request.ExpandedSize) throw ECodedDataEnded();
        }
    }
    if (s.Progress) {
        int32_t percent = 100;
        (*s.Progress)(percent);
    }
    return s.OutCount;
}

}  // namespace ok
