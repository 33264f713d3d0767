#pragma once
// The LZH5 block writer: gathers the tokens of a block, builds the block's length-limited
// canonical Huffman codes and writes the block (symbol count, the three code-length tables, the
// coded tokens) through a bit writer. Shared by the encoder and by the plain reference encoder the
// tests compare it with, which differ only in how they find matches. Sink is anything with
// WriteCodedByte(uint8_t): the coded stream, or a byte vector in tests.
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/lh5_common.h"

namespace ok::lh5 {

constexpr int kBlockBufBytes = 16385;
constexpr int kBlockLimit = 16360;  // a new flag group at or beyond this sends the block

inline int BitLength(unsigned p) { return static_cast<int>(std::bit_width(p)); }

template <typename Sink>
struct BlockWriter {
    Sink& s;

    explicit BlockWriter(Sink& sink) : s(sink) {
        std::memset(BlockBuf, 0, sizeof BlockBuf);
        std::memset(CharFreq, 0, sizeof CharFreq);
        std::memset(PosFreq, 0, sizeof PosFreq);
        std::memset(LenFreq, 0, sizeof LenFreq);
        std::memset(CodeLeft, 0, sizeof CodeLeft);
        std::memset(CodeRight, 0, sizeof CodeRight);
        std::memset(CharLen, 0, sizeof CharLen);
        std::memset(CharCode, 0, sizeof CharCode);
        std::memset(PtLen, 0, sizeof PtLen);
        std::memset(PtCode, 0, sizeof PtCode);
    }

    // ---- block assembly ----
    uint8_t BlockBuf[kBlockBufBytes];
    int OutputPos = 0;
    int OutputMask = 0;
    int FlagPos = 0;
    uint16_t CharFreq[2 * kNC];
    uint16_t PosFreq[2 * kNP];
    uint16_t LenFreq[2 * kNT];

    // ---- Huffman codes ----
    uint16_t CodeLeft[kTreeNodes];
    uint16_t CodeRight[kTreeNodes];
    uint8_t CharLen[kNC];
    uint16_t CharCode[kNC];
    uint8_t PtLen[kNT];
    uint16_t PtCode[kNT];

    // ---- bit writer: `nbits` pending bits, right-aligned in `bitAcc` ----
    uint32_t bitAcc = 0;
    int nbits = 0;

    // Writes the low n bits of v (n up to 16), most significant first.
    inline void PutBits(int n, unsigned v) {
        bitAcc = (bitAcc << n) | (v & ((1u << n) - 1));
        nbits += n;
        while (nbits >= 8) {
            nbits -= 8;
            s.WriteCodedByte(static_cast<uint8_t>(bitAcc >> nbits));
        }
    }

    // Writes the top n bits of a left-aligned 16-bit code.
    inline void PutCode(int n, uint16_t code) { PutBits(n, static_cast<unsigned>(code) >> (16 - n)); }

    // Completes the last byte with zero bits, if one is begun.
    void FlushBits() {
        if (nbits > 0) PutBits(8 - nbits, 0);
    }

    void OutputToken(int c, unsigned p) {
        OutputMask >>= 1;
        if (OutputMask == 0) {
            OutputMask = 0x80;
            if (OutputPos >= kBlockLimit) {
                SendBlock();
                OutputPos = 0;
            }
            FlagPos = OutputPos++;
            BlockBuf[FlagPos] = 0;
        }
        BlockBuf[OutputPos++] = static_cast<uint8_t>(c);
        CharFreq[c]++;
        if (c >= 256) {
            BlockBuf[FlagPos] |= static_cast<uint8_t>(OutputMask);
            BlockBuf[OutputPos++] = static_cast<uint8_t>(p >> 8);
            BlockBuf[OutputPos++] = static_cast<uint8_t>(p);
            PosFreq[BitLength(p)]++;
        }
    }

    // =============================== Huffman codes ===============================

    // Builds a length-limited Huffman code for symbols 0..n-1 with frequencies freq (entries from
    // n up receive the sums of the inner nodes). Returns the root: an inner node (>= n), or the
    // only symbol (0 when none occurs), whose length then stays 0.
    int MakeTree(int n, uint16_t* freq, uint8_t* len, uint16_t* code) {
        int heap[kNC + 1];
        int sorted[kNC];
        int nsorted = 0;
        int heapSize = 0;
        int avail = n;
        heap[1] = 0;
        for (int i = 0; i < n; ++i) {
            len[i] = 0;
            if (freq[i]) heap[++heapSize] = i;
        }
        if (heapSize < 2) {
            code[heap[1]] = 0;
            return heap[1];
        }
        auto downHeap = [&](int i) {
            const int k = heap[i];
            while (2 * i <= heapSize) {
                int j = 2 * i;
                if (j < heapSize && freq[heap[j]] > freq[heap[j + 1]]) ++j;
                if (freq[k] <= freq[heap[j]]) break;
                heap[i] = heap[j];
                i = j;
            }
            heap[i] = k;
        };
        for (int i = heapSize / 2; i >= 1; --i) downHeap(i);
        int k;
        do {
            const int i = heap[1];
            if (i < n) sorted[nsorted++] = i;
            heap[1] = heap[heapSize--];
            downHeap(1);
            const int j = heap[1];
            if (j < n) sorted[nsorted++] = j;
            k = avail++;
            freq[k] = static_cast<uint16_t>(freq[i] + freq[j]);
            heap[1] = k;
            downHeap(1);
            CodeLeft[k] = static_cast<uint16_t>(i);
            CodeRight[k] = static_cast<uint16_t>(j);
        } while (heapSize > 1);

        // Depth of every leaf (children are always numbered below their parent), counted with
        // depths beyond 16 taken as 16.
        int count[17] = {0};
        uint16_t depth[kTreeNodes];
        depth[k] = 0;
        for (int node = k; node >= n; --node) {
            const uint16_t d = static_cast<uint16_t>(depth[node] + 1);
            depth[CodeLeft[node]] = d;
            depth[CodeRight[node]] = d;
        }
        for (int i = 0; i < nsorted; ++i) count[std::min<int>(depth[sorted[i]], kMaxCodeLen)]++;
        // Leaves counted at 16 over-fill the code space by `cum`; move them up, taking one leaf
        // from the deepest level above 16 that has one and giving it a sibling one level lower.
        unsigned cum = 0;
        for (int i = 1; i <= 16; ++i) cum += static_cast<unsigned>(count[i]) << (16 - i);
        cum &= 0xFFFF;
        if (cum != 0) {
            count[16] -= static_cast<int>(cum);
            for (; cum != 0; --cum) {
                for (int i = 15; i > 0; --i) {
                    if (count[i] != 0) {
                        count[i]--;
                        count[i + 1] += 2;
                        break;
                    }
                }
            }
        }
        // The rarest symbols (first to leave the heap) receive the longest codes.
        int idx = 0;
        for (int i = 16; i >= 1; --i)
            for (int m = count[i]; m > 0; --m) len[sorted[idx++]] = static_cast<uint8_t>(i);
        // Canonical codes, left-aligned in 16 bits.
        uint16_t start[18];
        start[1] = 0;
        for (int i = 1; i <= 16; ++i)
            start[i + 1] = static_cast<uint16_t>(start[i] + (count[i] << (16 - i)));
        for (int i = 0; i < n; ++i) {
            if (len[i]) {
                code[i] = start[len[i]];
                start[len[i]] = static_cast<uint16_t>(start[len[i]] + (1u << (16 - len[i])));
            }
        }
        return k;
    }

    // Number of used character lengths: 510 less the trailing zeros.
    int UsedCharLens() const {
        int n = kNC;
        while (n > 0 && CharLen[n - 1] == 0) --n;
        return n;
    }

    void CountLenFreq() {
        for (int i = 0; i < kNT; ++i) LenFreq[i] = 0;
        const int n = UsedCharLens();
        int i = 0;
        while (i < n) {
            const int k = CharLen[i++];
            if (k != 0) {
                LenFreq[k + 2]++;
                continue;
            }
            int run = 1;
            while (i < n && CharLen[i] == 0) {
                ++i;
                ++run;
            }
            if (run <= 2) {
                LenFreq[0] = static_cast<uint16_t>(LenFreq[0] + run);
            } else if (run <= 18) {
                LenFreq[1]++;
            } else if (run == 19) {
                LenFreq[0]++;
                LenFreq[1]++;
            } else {
                LenFreq[2]++;
            }
        }
    }

    void WritePtLen(int n, int nbit, int special) {
        while (n > 0 && PtLen[n - 1] == 0) --n;
        PutBits(nbit, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            const int k = PtLen[i++];
            if (k <= 6)
                PutBits(3, static_cast<unsigned>(k));
            else
                PutBits(k - 3, (1u << (k - 3)) - 2);
            if (i == special) {
                while (i < 6 && PtLen[i] == 0) ++i;
                PutBits(2, static_cast<unsigned>(i - 3));
            }
        }
    }

    inline void PutLenSymbol(int c) { PutCode(PtLen[c], PtCode[c]); }

    void WriteCharLen() {
        const int n = UsedCharLens();
        PutBits(kCountWidthC, static_cast<unsigned>(n));
        int i = 0;
        while (i < n) {
            const int k = CharLen[i++];
            if (k != 0) {
                PutLenSymbol(k + 2);
                continue;
            }
            int run = 1;
            while (i < n && CharLen[i] == 0) {
                ++i;
                ++run;
            }
            if (run <= 2) {
                for (int m = 0; m < run; ++m) PutLenSymbol(0);
            } else if (run <= 18) {
                PutLenSymbol(1);
                PutBits(4, static_cast<unsigned>(run - 3));
            } else if (run == 19) {
                PutLenSymbol(0);
                PutLenSymbol(1);
                PutBits(4, 15);
            } else {
                PutLenSymbol(2);
                PutBits(kCountWidthC, static_cast<unsigned>(run - 20));
            }
        }
    }

    void SendBlock() {
        int root = MakeTree(kNC, CharFreq, CharLen, CharCode);
        const int size = CharFreq[root];
        PutBits(16, static_cast<unsigned>(size));
        if (root >= kNC) {
            CountLenFreq();
            root = MakeTree(kNT, LenFreq, PtLen, PtCode);
            if (root >= kNT) {
                WritePtLen(kNT, kCountWidthT, kSkipIndexT);
            } else {
                PutBits(kCountWidthT, 0);
                PutBits(kCountWidthT, static_cast<unsigned>(root));
            }
            WriteCharLen();
        } else {
            PutBits(kCountWidthT, 0);
            PutBits(kCountWidthT, 0);
            PutBits(kCountWidthC, 0);
            PutBits(kCountWidthC, static_cast<unsigned>(root));
        }
        root = MakeTree(kNP, PosFreq, PtLen, PtCode);
        if (root >= kNP) {
            WritePtLen(kNP, kCountWidthP, -1);
        } else {
            PutBits(kCountWidthP, 0);
            PutBits(kCountWidthP, static_cast<unsigned>(root));
        }

        int pos = 0;
        unsigned flags = 0;
        for (int i = 0; i < size; ++i) {
            if ((i & 7) == 0)
                flags = BlockBuf[pos++];
            else
                flags <<= 1;
            if (flags & 0x80) {
                const int c = BlockBuf[pos++] + 256;
                PutCode(CharLen[c], CharCode[c]);
                const unsigned p = (static_cast<unsigned>(BlockBuf[pos]) << 8) | BlockBuf[pos + 1];
                pos += 2;
                const int k = BitLength(p);
                PutCode(PtLen[k], PtCode[k]);
                if (k > 1) PutBits(k - 1, p);
            } else {
                const int c = BlockBuf[pos++];
                PutCode(CharLen[c], CharCode[c]);
            }
        }
        for (int i = 0; i < kNC; ++i) CharFreq[i] = 0;
        for (int i = 0; i < kNP; ++i) PosFreq[i] = 0;
    }
};

}  // namespace ok::lh5
