// The LZH decoder: walks the adaptive Huffman tree bit by bit to a literal or a match length,
// reads a match distance with the fixed prefix code, and copies from the 4096-byte window.
//
// Every symbol it can decode is valid and every window index is masked, so no input can take it
// out of its arrays; past the end of the coded stream it reads zero bits, and after a few of
// those bytes the coded stream raises ECodedDataEnded (a sound entry reads at most two).
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/coded_stream_internal.h"
#include "codecs/lzh_model.h"

namespace ok {

namespace {

using namespace lzh;

struct LzhDecoder {
    uint8_t TextBuf[kWindow];
    HuffModel Model;

    void Run(CodedStream& s, int32_t expandedSize) {
        Model.Start();
        std::memset(TextBuf, ' ', kStart);
        std::memset(TextBuf + kStart, 0, kWindow - kStart);

        // Bit reader: getBuf holds getLen valid bits from bit 15 down. Before each read of 1 to
        // 8 bits, one byte is taken when no more than 8 bits are left (a zero byte once the
        // input has ended), so the input is consumed only as far as the bits used reach, plus
        // at most two bytes.
        uint32_t getBuf = 0;
        int getLen = 0;
        auto refill = [&] {
            if (getLen <= 8) {
                uint32_t b = s.ReadCodedByte();
                if (s.EndOfInput) b = 0;
                getBuf |= b << (8 - getLen);
                getLen += 8;
            }
        };
        auto getBits = [&](int n) {
            refill();
            const unsigned v = getBuf >> (16 - n);
            getBuf = (getBuf << n) & 0xFFFF;
            getLen -= n;
            return v;
        };

        uint16_t path[kMaxDepth];
        unsigned r = kStart;
        int64_t count = 0;
        while (count < expandedSize) {
            // From the root down, bit 0 choosing the first child and bit 1 the second.
            int n = 0;
            int c = Model.Child[kRoot];
            do {
                const int e = c + static_cast<int>(getBits(1));
                path[n++] = static_cast<uint16_t>(e);
                c = Model.Child[e];
            } while (c < kEntries && n < kMaxDepth);
            if (c < kEntries) [[unlikely]] {
                // Deeper than any model can grow (see kMaxDepth): finish the walk the slow way.
                while (c < kEntries) c = Model.Child[c + static_cast<int>(getBits(1))];
                c -= kEntries;
                Model.Update(c);
            } else {
                c -= kEntries;
                Model.UpdatePath(c, path, n);
            }
            if (c < 256) {
                s.WriteCodedByte(static_cast<uint8_t>(c));
                TextBuf[r] = static_cast<uint8_t>(c);
                r = (r + 1) & (kWindow - 1);
                ++count;
            } else {
                const unsigned i = getBits(8);
                const int j = kPos.decLen[i] - 2;
                const unsigned d = (static_cast<unsigned>(kPos.decCode[i]) << 6) |
                                   (((i << j) | getBits(j)) & 0x3F);
                const unsigned start = (r - d - 1) & (kWindow - 1);
                // A match passing the expanded size is cut there: the bytes beyond it are dropped.
                const int len = static_cast<int>(std::min<int64_t>(c - (255 - kThreshold), expandedSize - count));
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

static_assert(sizeof(LzhDecoder) < 16 * 1024);

}  // namespace

void LzhDecode(CodedStream& s, int32_t ExpandedSize) {
    if (ExpandedSize == 0) return;
    auto work = std::make_unique<LzhDecoder>();
    work->Run(s, ExpandedSize);
}

}  // namespace ok
