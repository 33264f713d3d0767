// The LZH decoder: walks the adaptive Huffman tree bit by bit to a literal or a match length,
// reads a match distance with the fixed prefix code, and copies from the 4096-byte window.
//
// Every symbol it can decode is valid and every window index is masked, so no input can take it
// out of its arrays; past the end of the coded stream it reads zero bits and runs on until it has
// written the expected number of bytes.
#include <cstring>
#include <memory>

#include "codecs/coded_stream.h"
#include "codecs/lzh_model.h"

namespace ok {

namespace {

using namespace lzh;

struct LzhDecoder {
    uint8_t TextBuf[kWindow];
    HuffModel Model;
    // Bit reader: GetBuf holds GetLen valid bits from its most significant bit (16 bits wide).
    // One byte is taken whenever no more than 8 bits are left, so the input is consumed exactly
    // as far as the bits used reach, plus at most one byte.
    uint32_t GetBuf;
    int GetLen;

    inline void Refill(TCodingState& s) {
        if (GetLen <= 8) {
            uint32_t b = s.ReadCodedByte();
            if (s.EndOfInput) b = 0;
            GetBuf |= b << (8 - GetLen);
            GetLen += 8;
        }
    }

    inline int GetBit(TCodingState& s) {
        Refill(s);
        const int bit = static_cast<int>(GetBuf >> 15) & 1;
        GetBuf = (GetBuf << 1) & 0xFFFF;
        --GetLen;
        return bit;
    }

    inline unsigned GetBits(TCodingState& s, int n) {
        Refill(s);
        const unsigned v = (GetBuf & 0xFFFF) >> (16 - n);
        GetBuf = (GetBuf << n) & 0xFFFF;
        GetLen -= n;
        return v;
    }

    inline int DecodeChar(TCodingState& s) {
        int c = Model.Child[kRoot];
        while (c < kEntries) c = Model.Child[c + GetBit(s)];
        c -= kEntries;
        Model.Update(c);
        return c;
    }

    inline unsigned DecodePosition(TCodingState& s) {
        const unsigned i = GetBits(s, 8);
        const int j = kPos.decLen[i] - 2;
        const unsigned b = GetBits(s, j);
        return (static_cast<unsigned>(kPos.decCode[i]) << 6) | (((i << j) | b) & 0x3F);
    }

    void Run(TCodingState& s, int32_t expandedSize) {
        Model.Start();
        GetBuf = 0;
        GetLen = 0;
        std::memset(TextBuf, ' ', kStart);
        std::memset(TextBuf + kStart, 0, kWindow - kStart);
        unsigned r = kStart;
        int64_t count = 0;
        while (count < expandedSize) {
            const int c = DecodeChar(s);
            if (c < 256) {
                s.WriteCodedByte(static_cast<uint8_t>(c));
                TextBuf[r] = static_cast<uint8_t>(c);
                r = (r + 1) & (kWindow - 1);
                ++count;
            } else {
                const unsigned d = DecodePosition(s);
                const unsigned start = (r - d - 1) & (kWindow - 1);
                const int len = c - (255 - kThreshold);
                for (int k = 0; k < len; ++k) {
                    const uint8_t b = TextBuf[(start + static_cast<unsigned>(k)) & (kWindow - 1)];
                    s.WriteCodedByte(b);
                    TextBuf[r] = b;
                    r = (r + 1) & (kWindow - 1);
                }
                count += len;
            }
        }
    }
};

}  // namespace

void LzhDecode(TCodingState& s, int32_t ExpandedSize) {
    if (ExpandedSize == 0) return;
    auto work = std::make_unique<LzhDecoder>();
    work->Run(s, ExpandedSize);
}

}  // namespace ok
