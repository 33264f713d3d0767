#pragma once
// The LZH5 block writer: gathers the tokens of a block, builds the block's length-limited
// canonical Huffman codes and writes the block (symbol count, the three code-length tables, the
// coded tokens) through a bit writer. Sink is anything with WriteCodedByte(uint8_t): the coded
// stream, which also takes four bytes at a time straight into its buffer (PutWord below), or a
// byte vector.
//
// What is written is fixed to the bit: the Huffman trees come from one binary heap whose ties keep
// the parent in place and prefer the left child, lengths beyond 16 are folded back in one fixed
// way, and the rarest symbols receive the longest codes.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "codecs/lh5_common.h"

namespace ok::lh5 {

constexpr int kBlockBufBytes = 16385;
constexpr int kBlockLimit = 16360;  // a new flag group at or beyond this sends the block

inline int BitLength(unsigned p) { return static_cast<int>(std::bit_width(p)); }

// Writes the 32 bits of v, most significant byte first, exactly as four WriteCodedByte calls
// would: straight into the coded stream's buffer when four bytes fit before its limit (the end of
// the buffer or of the output budget), else a byte at a time.
inline void PutWord(CodedStream& s, uint32_t v) {
    if (s.OutLimit_ - s.OutPos >= 4) {
        const uint32_t be = std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
        std::memcpy(s.OutPos, &be, 4);
        s.OutPos += 4;
        return;
    }
    for (int shift = 24; shift >= 0; shift -= 8) s.WriteCodedByte(static_cast<uint8_t>(v >> shift));
}
template <typename Sink>
inline void PutWord(Sink& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.WriteCodedByte(static_cast<uint8_t>(v >> shift));
}

// Owner, when given, is the class derived from this one that takes each full block itself
// (Owner::BlockFull: it must leave the counts cleared, as SendBlock does) instead of SendBlock.
template <typename Sink, typename Owner = void>
struct BlockWriter {
    Sink& s;

    // Only the counts must start at zero: every other table is written before it is read.
    explicit BlockWriter(Sink& sink) : s(sink) {
        std::fill_n(CharFreq, kNC, uint16_t{0});
        std::fill_n(PosFreq, kNP, uint16_t{0});
        std::fill_n(CharSeen, kSeenWords, uint64_t{0});
    }

    // ---- block assembly: groups of a flag byte and up to 8 tokens; a literal is its byte, a
    // match the low byte of its symbol and the distance value high byte first; flag bit 7 is the
    // group's first token, a set bit a match ----
    uint8_t BlockBuf[kBlockBufBytes];
    int OutputPos = 0;
    int OutputMask = 0;
    int FlagPos = 0;
    uint16_t CharFreq[2 * kNC];  // entries from the alphabet size up: sums of the tree's nodes
    // The character symbols the block holds, a bit each: they are walked in order when the
    // block is sent, instead of every count of the alphabet.
    static constexpr int kSeenWords = (kNC + 63) / 64;
    uint64_t CharSeen[kSeenWords];
    uint16_t PosFreq[2 * kNP];
    uint16_t LenFreq[2 * kNT];

    // ---- Huffman codes: lengths, and codes right-aligned (the low `length` bits); the lengths of
    // the characters are set only for the symbols of the block (see CharSyms) ----
    uint8_t CharLen[kNC];
    uint16_t CharCode[kNC];
    uint8_t PtLen[kNT];  // the code-length alphabet, then the position alphabet
    uint16_t PtCode[kNT];
    // The character symbols of the block in increasing order (those with a code when there are
    // two or more).
    uint16_t CharSyms[kNC];
    int CharSymCount = 0;

    // ---- bit writer: `nbits` pending bits, right-aligned in `bitAcc` (bits above them are
    // stale); whole 32-bit words are passed on as they fill, and a block leaves at most 7 ----
    uint64_t bitAcc = 0;
    int nbits = 0;

    // Writes the n low bits of v, most significant first; v < 2^n, n up to 32.
    inline void PutBits(int n, uint32_t v) {
        bitAcc = (bitAcc << n) | v;
        nbits += n;
        if (nbits >= 32) {
            nbits -= 32;
            PutWord(s, static_cast<uint32_t>(bitAcc >> nbits));
        }
    }

    // Passes on every whole byte pending.
    void DrainBits() {
        while (nbits >= 8) {
            nbits -= 8;
            s.WriteCodedByte(static_cast<uint8_t>(bitAcc >> nbits));
        }
    }

    // Completes the last byte with zero bits, if one is begun.
    void FlushBits() {
        DrainBits();
        if (nbits > 0) {
            s.WriteCodedByte(static_cast<uint8_t>(bitAcc << (8 - nbits)));
            nbits = 0;
        }
    }

    inline void OutputToken(int c, unsigned p) {
        OutputMask >>= 1;
        if (OutputMask == 0) {
            OutputMask = 0x80;
            if (OutputPos >= kBlockLimit) [[unlikely]] {
                if constexpr (std::is_void_v<Owner>)
                    SendBlock();
                else
                    static_cast<Owner*>(this)->BlockFull();
                OutputPos = 0;
            }
            FlagPos = OutputPos++;
            BlockBuf[FlagPos] = 0;
        }
        BlockBuf[OutputPos++] = static_cast<uint8_t>(c);
        CharFreq[c]++;
        CharSeen[c >> 6] |= uint64_t{1} << (c & 63);
        if (c >= 256) {
            BlockBuf[FlagPos] |= static_cast<uint8_t>(OutputMask);
            BlockBuf[OutputPos++] = static_cast<uint8_t>(p >> 8);
            BlockBuf[OutputPos++] = static_cast<uint8_t>(p);
            PosFreq[BitLength(p)]++;
        }
    }

    // =============================== Huffman codes ===============================

    // Builds a length-limited Huffman code for the nsyms symbols syms (in increasing order; those
    // of 0..n-1 whose frequency in freq is not 0). Entries of freq from n up receive the sums of
    // the inner nodes. Only the symbols' lengths and codes are set. Returns the root: an inner
    // node (>= n), or the only symbol (0 when none occurs), whose length is then 0.
    //
    // The heap holds keys of (frequency << 16 | node) and is ordered by the frequency alone, as
    // a heap of node numbers compared through their frequencies would be; F(a) > F(b) is
    // a > (b | 0xFFFF). A sentinel above the last entry, greater than any key, spares the test
    // for a missing right child.
    int MakeTree(int n, uint16_t* freq, uint8_t* len, uint16_t* code, const uint16_t* syms, int nsyms) {
        constexpr uint32_t kSentinel = 0xFFFFFFFFu;
        uint32_t heap[2 * kNC + 4];
        uint16_t sorted[kNC];
        uint16_t left[kTreeNodes];
        uint16_t right[kTreeNodes];
        int size = nsyms;
        if (size < 2) {
            const int only = size == 1 ? syms[0] : 0;
            len[only] = 0;
            code[only] = 0;
            return only;
        }
        for (int m = 0; m < size; ++m) heap[m + 1] = (static_cast<uint32_t>(freq[syms[m]]) << 16) | syms[m];
        std::fill(heap + size + 1, heap + 2 * size + 4, kSentinel);
        // Two levels a turn: the grandchildren are read with the children, so that the second
        // level does not wait for a read of its own.
        auto downHeap = [&](int i) {
            const uint32_t k = heap[i];
            for (int j = 2 * i; j <= size; j = 2 * i) {
                const uint32_t a = heap[j], b = heap[j + 1];
                const uint32_t g0 = heap[2 * j], g1 = heap[2 * j + 1], g2 = heap[2 * j + 2], g3 = heap[2 * j + 3];
                const bool right1 = a > (b | 0xFFFF);  // ties prefer the left child
                const uint32_t h1 = right1 ? b : a;
                if (k <= (h1 | 0xFFFF)) break;  // ties keep the parent in place
                heap[i] = h1;
                i = j + right1;
                if (2 * i > size) break;
                const uint32_t c = right1 ? g2 : g0, d = right1 ? g3 : g1;
                const bool right2 = c > (d | 0xFFFF);
                const uint32_t h2 = right2 ? d : c;
                if (k <= (h2 | 0xFFFF)) break;
                heap[i] = h2;
                i = 2 * i + right2;
            }
            heap[i] = k;
        };
        for (int i = size / 2; i >= 1; --i) downHeap(i);
        int nsorted = 0;
        int avail = n;
        int k;
        do {
            const uint32_t ki = heap[1];
            const int i = static_cast<int>(ki & 0xFFFF);
            if (i < n) sorted[nsorted++] = static_cast<uint16_t>(i);
            heap[1] = heap[size];
            heap[size--] = kSentinel;
            downHeap(1);
            const uint32_t kj = heap[1];
            const int j = static_cast<int>(kj & 0xFFFF);
            if (j < n) sorted[nsorted++] = static_cast<uint16_t>(j);
            k = avail++;
            const uint32_t f = ((ki >> 16) + (kj >> 16)) & 0xFFFF;
            freq[k] = static_cast<uint16_t>(f);
            heap[1] = (f << 16) | static_cast<uint32_t>(k);
            downHeap(1);
            left[k] = static_cast<uint16_t>(i);
            right[k] = static_cast<uint16_t>(j);
        } while (size > 1);

        // Depth of every leaf (children are always numbered below their parent), counted with
        // depths beyond 16 taken as 16.
        int count[17] = {0};
        uint16_t depth[kTreeNodes];
        depth[k] = 0;
        for (int node = k; node >= n; --node) {
            const uint16_t d = static_cast<uint16_t>(depth[node] + 1);
            depth[left[node]] = d;
            depth[right[node]] = d;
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
        // Canonical codes: within a length they rise with the symbol, shorter codes come first.
        // next[l] is the next code of length l, the top l bits of a 16-bit left-aligned start.
        uint16_t next[17];
        unsigned start = 0;
        for (int i = 1; i <= 16; ++i) {
            next[i] = static_cast<uint16_t>((start & 0xFFFF) >> (16 - i));
            start += static_cast<unsigned>(count[i]) << (16 - i);
        }
        for (int m = 0; m < nsyms; ++m) code[syms[m]] = next[len[syms[m]]]++;
        return k;
    }

    // Number of used character lengths: 510 less the trailing zeros.
    int UsedCharLens() const { return CharSymCount == 0 ? 0 : CharSyms[CharSymCount - 1] + 1; }

    // Calls zeros(run) for each run of zero lengths and length(k) for each other length, over
    // the used character lengths (a block of two or more symbols, so every symbol has a length).
    template <typename Zeros, typename Length>
    void ForCharLens(Zeros&& zeros, Length&& length) const {
        int at = 0;
        for (int m = 0; m < CharSymCount; ++m) {
            const int sym = CharSyms[m];
            if (sym > at) zeros(sym - at);
            length(CharLen[sym]);
            at = sym + 1;
        }
    }

    void CountLenFreq() {
        for (int i = 0; i < kNT; ++i) LenFreq[i] = 0;
        ForCharLens(
            [this](int run) {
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
            },
            [this](int k) { LenFreq[k + 2]++; });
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

    inline void PutLenSymbol(int c) { PutBits(PtLen[c], PtCode[c]); }

    // The symbols of a small alphabet that occur, in increasing order; their lengths in PtLen are
    // cleared (the tables are written with the lengths of every symbol).
    int SmallAlphabet(int n, const uint16_t* freq, uint16_t* syms) {
        int count = 0;
        for (int i = 0; i < n; ++i) {
            PtLen[i] = 0;
            syms[count] = static_cast<uint16_t>(i);
            count += freq[i] != 0;
        }
        return count;
    }

    // The character symbols of the block, in increasing order, into CharSyms.
    void CollectCharSyms() {
        int count = 0;
        for (int w = 0; w < kSeenWords; ++w) {
            for (uint64_t bits = CharSeen[w]; bits != 0; bits &= bits - 1)
                CharSyms[count++] = static_cast<uint16_t>(w * 64 + std::countr_zero(bits));
        }
        CharSymCount = count;
    }

    void WriteCharLen() {
        PutBits(kCountWidthC, static_cast<unsigned>(UsedCharLens()));
        ForCharLens(
            [this](int run) {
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
            },
            [this](int k) { PutLenSymbol(k + 2); });
    }

    void SendBlock() {
        uint16_t syms[kNT];
        CollectCharSyms();
        int root = MakeTree(kNC, CharFreq, CharLen, CharCode, CharSyms, CharSymCount);
        const int size = CharFreq[root];
        PutBits(16, static_cast<unsigned>(size));
        if (root >= kNC) {
            CountLenFreq();
            root = MakeTree(kNT, LenFreq, PtLen, PtCode, syms, SmallAlphabet(kNT, LenFreq, syms));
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
        root = MakeTree(kNP, PosFreq, PtLen, PtCode, syms, SmallAlphabet(kNP, PosFreq, syms));
        if (root >= kNP) {
            WritePtLen(kNP, kCountWidthP, -1);
        } else {
            PutBits(kCountWidthP, 0);
            PutBits(kCountWidthP, static_cast<unsigned>(root));
        }

        // A distance value of k significant bits: the code of k, then its k - 1 low bits.
        uint8_t posBits[kNP];
        uint32_t posCode[kNP];
        for (int k = 0; k < kNP; ++k) {
            const int extra = k > 1 ? k - 1 : 0;
            posBits[k] = static_cast<uint8_t>(PtLen[k] + extra);
            posCode[k] = static_cast<uint32_t>(PtCode[k]) << extra;
        }
        auto symbols = [&](auto&& put) __attribute__((always_inline)) {
            const uint8_t* in = BlockBuf;
            unsigned flags = 0;
            for (int i = 0; i < size; ++i) {
                if ((i & 7) == 0)
                    flags = *in++;
                else
                    flags <<= 1;
                if (flags & 0x80) {
                    const int c = *in + 256;
                    const unsigned p = (static_cast<unsigned>(in[1]) << 8) | in[2];
                    in += 3;
                    put(CharLen[c], CharCode[c]);
                    const int k = BitLength(p);
                    const unsigned low = k > 1 ? p & ((1u << (k - 1)) - 1) : 0;
                    put(posBits[k], posCode[k] | low);
                } else {
                    const int c = *in++;
                    put(CharLen[c], CharCode[c]);
                }
            }
        };
        if constexpr (std::is_same_v<Sink, CodedStream>) {
            // The pending bits and the output position are kept in locals for the loop, where
            // they stay in registers: kept in memory, each store of output bytes (which may
            // alias anything) would force them to be reloaded. The coded stream sees its
            // position again around the byte-at-a-time path and at the end.
            uint64_t acc = bitAcc;
            int pending = nbits;
            uint8_t* out = s.OutPos;
            uint8_t* limit = s.OutLimit_;
            symbols([&](int n, uint32_t v) __attribute__((always_inline)) {
                acc = (acc << n) | v;
                pending += n;
                if (pending >= 32) {
                    pending -= 32;
                    const uint32_t word = static_cast<uint32_t>(acc >> pending);
                    if (limit - out >= 4) {
                        const uint32_t be = std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
                        std::memcpy(out, &be, 4);
                        out += 4;
                    } else {
                        s.OutPos = out;
                        PutWord(s, word);
                        out = s.OutPos;
                        limit = s.OutLimit_;
                    }
                }
            });
            s.OutPos = out;
            bitAcc = acc;
            nbits = pending;
        } else {
            symbols([this](int n, uint32_t v) { PutBits(n, v); });
        }
        DrainBits();
        for (int m = 0; m < CharSymCount; ++m) CharFreq[CharSyms[m]] = 0;
        std::fill_n(CharSeen, kSeenWords, uint64_t{0});
        for (int i = 0; i < kNP; ++i) PosFreq[i] = 0;
    }
};

}  // namespace ok::lh5
