// LZH5 encoder: writes the -lh5- block format (see lh5_common.h).
//
// Matches come from a Patricia tree over the last 8192 positions; a literal is preferred when the
// next position offers a longer match (one step of lazy evaluation). Tokens gather in a block
// buffer of about 16 KB; for each block, length-limited canonical Huffman codes are built and
// written with it. The output is fixed to the byte: every choice below (tree updates, the
// positions kept in inner nodes, heap order, length limiting) shapes it.
//
// The coded stream's output budget stops the encoder with EUnableToCompress as soon as the coded
// form would be larger than the input.
#include <bit>
#include <cstring>
#include <memory>

#include "codecs/coded_stream.h"
#include "codecs/lh5_common.h"

namespace ok {

namespace {

using namespace lh5;

// Window layout: 0..8191 the window behind, 8192..16383 the positions being coded, then 256 bytes
// of lookahead and one spare byte.
constexpr int kWindowBytes = 2 * kDictSize + kMaxMatch + 1;  // 16641
// Bytes past the lookahead that the match comparison may read, eight at a time, without using
// them.
constexpr int kWindowPad = 16;
constexpr int kFirstPos = kDictSize + kMaxMatch;             // 8448: where coding starts
constexpr int kFrameEnd = 2 * kDictSize;                     // 16384: where the window slides
constexpr int kLookaheadEnd = 2 * kDictSize + kMaxMatch;     // 16640
// Match tree node numbers: inner nodes 1..8191, roots 8192 + first byte, leaves 8192..16383 (a
// window position); 0 is none. Leaves and roots share numbers but never the same arrays' roles.
constexpr int kRootBase = kDictSize;
constexpr int kNodeSlots = kDictSize + 256 + 1;  // 8449: inner nodes and roots
constexpr int kLeafSlots = 2 * kDictSize + 1;    // 16385: inner nodes and leaves
// Children are found through chains, one per hash of (parent, first byte); the chain heads follow
// the leaves in NodeNext. A lookup checks the parent of each element, so which hash spreads the
// chains does not change the tree; a wide multiplicative one keeps nearly every chain at one
// element or none, where q + 16c would mix several parents' children in each chain.
constexpr int kHashBase = 2 * kDictSize;  // 16384
constexpr int kHashBits = 17;
constexpr int kHashSlots = 1 << kHashBits;
constexpr int kNextSlots = kHashBase + kHashSlots;
constexpr uint16_t kPercolate = 0x8000;  // NodePosition: still to be carried up to the parent
constexpr int kBlockBufBytes = 16385;
constexpr int kBlockLimit = 16360;  // a new flag group at or beyond this sends the block

inline int Hash(int q, int c) {
    const uint32_t key = (static_cast<uint32_t>(q) << 8) | static_cast<uint32_t>(c);
    return kHashBase + static_cast<int>((key * 2654435761u) >> (32 - kHashBits));
}

inline int BitLength(unsigned p) { return static_cast<int>(std::bit_width(p)); }

// Index of the first byte (in memory order) in which two different 8-byte loads differ.
inline int FirstDifferingByte(uint64_t x, uint64_t y) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(x ^ y) >> 3;
    else
        return std::countl_zero(x ^ y) >> 3;
}

struct Lh5Encoder {
    TCodingState& s;

    // ---- match finder ----
    alignas(64) uint8_t Window[kWindowBytes + kWindowPad];
    uint16_t NodeLevel[kNodeSlots];   // 16 bits: no byte stores in the hot loop
    uint16_t ChildCount[kNodeSlots];
    // XOR of the numbers of a node's children: when one child is left, this is it, without a
    // lookup through the chains.
    uint16_t ChildXor[kNodeSlots];
    uint16_t NodePosition[kNodeSlots];
    uint16_t NodeParent[kLeafSlots];
    uint32_t NodePrev[kLeafSlots];  // a node, or a chain head (kHashBase and up)
    uint16_t NodeNext[kNextSlots];
    // The match finder's scalars live in a local of the coding loop, so that the compiler keeps
    // them in registers across the tree's stores (a store through NodePrev, a uint32_t array,
    // could otherwise change an int member and force it back to memory).
    struct Cursor {
        int CurPos = kFirstPos;  // position being inserted
        int MatchPos = 0;        // longest match of the last insertion (see Wrap)
        int MatchLen = 0;
        int Remainder = 0;  // input bytes from CurPos on not yet coded
        int FreeNode = 1;   // head of the free list of inner nodes
    };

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

    explicit Lh5Encoder(TCodingState& state) : s(state) {
        std::memset(Window, 0, sizeof Window);
        std::memset(NodeLevel, 0, sizeof NodeLevel);
        std::memset(ChildCount, 0, sizeof ChildCount);
        std::memset(ChildXor, 0, sizeof ChildXor);
        std::memset(NodePosition, 0, sizeof NodePosition);
        std::memset(NodeParent, 0, sizeof NodeParent);
        std::memset(NodePrev, 0, sizeof NodePrev);
        std::memset(NodeNext, 0, sizeof NodeNext);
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

    // =============================== bit writer ===============================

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

    // =============================== match tree ===============================

    void InitSlide(Cursor& cur) {
        for (int i = kRootBase; i < kRootBase + 256; ++i) {
            NodeLevel[i] = 1;
            NodePosition[i] = 0;
        }
        for (int i = kDictSize; i < 2 * kDictSize; ++i) NodeParent[i] = 0;
        cur.FreeNode = 1;
        for (int i = 1; i < kDictSize - 1; ++i) NodeNext[i] = static_cast<uint16_t>(i + 1);
        NodeNext[kDictSize - 1] = 0;
        for (int i = kHashBase; i < kNextSlots; ++i) NodeNext[i] = 0;
    }

    // The child of q whose string continues with byte c, or 0.
    inline int ChildOf(int q, int c) {
        int r = NodeNext[Hash(q, c)];
        NodeParent[0] = static_cast<uint16_t>(q);  // sentinel
        while (NodeParent[r] != q) r = NodeNext[r];
        return r;
    }

    inline void MakeChild(int q, int c, int r) {
        const int h = Hash(q, c);
        const int t = NodeNext[h];
        NodeNext[h] = static_cast<uint16_t>(r);
        NodeNext[r] = static_cast<uint16_t>(t);
        NodePrev[t] = static_cast<uint32_t>(r);
        NodePrev[r] = static_cast<uint32_t>(h);
        NodeParent[r] = static_cast<uint16_t>(q);
        ChildCount[q]++;
        ChildXor[q] ^= static_cast<uint16_t>(r);
    }

    // Puts node n in old's place in old's chain.
    inline void TakePlace(int n, int old) {
        const int p = NodePrev[old];
        const int x = NodeNext[old];
        NodePrev[n] = static_cast<uint32_t>(p);
        NodeNext[p] = static_cast<uint16_t>(n);
        NodeNext[n] = static_cast<uint16_t>(x);
        NodePrev[x] = static_cast<uint32_t>(n);
    }

    inline void Unlink(int r) {
        const int p = NodePrev[r];
        const int x = NodeNext[r];
        NodeNext[p] = static_cast<uint16_t>(x);
        NodePrev[x] = static_cast<uint32_t>(p);
    }

    [[gnu::always_inline]] inline void SplitNode(int old, Cursor& cur) {
        const int m = cur.FreeNode;
        cur.FreeNode = NodeNext[m];
        ChildCount[m] = 0;
        ChildXor[m] = 0;
        TakePlace(m, old);
        NodeParent[m] = NodeParent[old];
        ChildXor[NodeParent[old]] ^= static_cast<uint16_t>(old ^ m);
        NodeLevel[m] = static_cast<uint16_t>(cur.MatchLen);
        NodePosition[m] = static_cast<uint16_t>(cur.CurPos);
        MakeChild(m, Window[cur.MatchPos + cur.MatchLen], old);
        MakeChild(m, Window[cur.CurPos + cur.MatchLen], cur.CurPos);
    }

    // A position from the tree at or after CurPos lies in the previous frame of the window.
    static inline int Wrap(int p, int curPos) { return p >= curPos ? p - kDictSize : p; }

    // Inserts CurPos and leaves its longest match in MatchLen and MatchPos.
    [[gnu::always_inline]] inline void InsertNode(Cursor& cur) {
        int q, r;
        if (cur.MatchLen >= 4) {
            // The previous position matched 4 or more: this one matches one less, in the same
            // part of the tree.
            --cur.MatchLen;
            r = (cur.MatchPos + 1) | kDictSize;
            while ((q = NodeParent[r]) == 0) r = NodeNext[r];  // past replaced leaves
            while (NodeLevel[q] >= cur.MatchLen) {
                r = q;
                q = NodeParent[q];
            }
            int t = q;
            while (NodePosition[t] & kPercolate) {
                NodePosition[t] = static_cast<uint16_t>(cur.CurPos);
                t = NodeParent[t];
            }
            if (t < kRootBase) NodePosition[t] = static_cast<uint16_t>(cur.CurPos | kPercolate);
        } else {
            q = Window[cur.CurPos] + kRootBase;
            const int c = Window[cur.CurPos + 1];
            r = ChildOf(q, c);
            if (r == 0) {
                MakeChild(q, c, cur.CurPos);
                cur.MatchLen = 1;
                return;
            }
            cur.MatchLen = 2;
        }
        for (;;) {
            int limit;
            if (r >= kDictSize) {
                limit = kMaxMatch;
                cur.MatchPos = r;
            } else {
                limit = NodeLevel[r];
                cur.MatchPos = NodePosition[r] & 0x7FFF;
            }
            cur.MatchPos = Wrap(cur.MatchPos, cur.CurPos);
            // Compare up to the limit eight bytes at a time; the first differing byte splits the
            // edge into r.
            const uint8_t* a = Window + cur.CurPos;
            const uint8_t* b = Window + cur.MatchPos;
            for (int len = cur.MatchLen; len < limit; len += 8) {
                uint64_t x, y;
                std::memcpy(&x, a + len, 8);
                std::memcpy(&y, b + len, 8);
                if (x != y) {
                    const int at = len + FirstDifferingByte(x, y);
                    if (at < limit) {
                        cur.MatchLen = at;
                        SplitNode(r, cur);
                        return;
                    }
                    break;
                }
            }
            cur.MatchLen = limit;
            if (cur.MatchLen >= kMaxMatch) break;
            NodePosition[r] = static_cast<uint16_t>(cur.CurPos);
            q = r;
            const int c = Window[cur.CurPos + cur.MatchLen];
            r = ChildOf(q, c);
            if (r == 0) {
                MakeChild(q, c, cur.CurPos);
                return;
            }
            ++cur.MatchLen;
        }
        // A full-length match: CurPos replaces the leaf r, which keeps a link to its successor.
        TakePlace(cur.CurPos, r);
        ChildXor[q] ^= static_cast<uint16_t>(r ^ cur.CurPos);
        NodeParent[cur.CurPos] = static_cast<uint16_t>(q);
        NodeParent[r] = 0;
        NodeNext[r] = static_cast<uint16_t>(cur.CurPos);
    }

    // Removes the leaf CurPos (the position 8192 back) before the position is reused.
    [[gnu::always_inline]] inline void DeleteNode(Cursor& cur) {
        if (NodeParent[cur.CurPos] == 0) return;
        Unlink(cur.CurPos);
        const int r = NodeParent[cur.CurPos];
        NodeParent[cur.CurPos] = 0;
        ChildCount[r]--;
        ChildXor[r] ^= static_cast<uint16_t>(cur.CurPos);
        if (r >= kRootBase || ChildCount[r] >= 2) return;
        // r has one child left and is dissolved; the newest position below it is carried up.
        const int t = Wrap(NodePosition[r] & 0x7FFF, cur.CurPos);
        int sp = t;
        int q = NodeParent[r];
        int u;
        while ((u = NodePosition[q]) & kPercolate) {
            u = Wrap(u & 0x7FFF, cur.CurPos);
            if (u > sp) sp = u;
            NodePosition[q] = static_cast<uint16_t>(sp | kDictSize);
            q = NodeParent[q];
        }
        if (q < kRootBase) {
            u = Wrap(u, cur.CurPos);
            if (u > sp) sp = u;
            NodePosition[q] = static_cast<uint16_t>(sp | kDictSize | kPercolate);
        }
        const int child = ChildXor[r];  // the one child left
        Unlink(child);
        TakePlace(child, r);
        NodeParent[child] = NodeParent[r];
        ChildXor[NodeParent[r]] ^= static_cast<uint16_t>(r ^ child);
        NodeParent[r] = 0;
        NodeNext[r] = static_cast<uint16_t>(cur.FreeNode);
        cur.FreeNode = r;
    }

    // How many of the next `want` bytes the input buffer holds, ready to be taken as
    // ReadCodedByte would deliver them (0 when a call would refill, or after a veto).
    int BufferedRun(int want) const {
        if (s.EndOfInput) return 0;
        return static_cast<int>(std::min<ptrdiff_t>(s.InEnd - s.InPos, want));
    }

    // The slide's refill: reads into the lookahead from 8448 on and stops at the end of the
    // input, storing the 0 it got there. Returns the number of bytes read.
    [[gnu::noinline]] int Refill() {
        int n = 0;
        for (int i = kFirstPos; i < kLookaheadEnd;) {
            const int k = BufferedRun(kLookaheadEnd - i);
            if (k > 0) {
                std::memcpy(Window + i, s.InPos, static_cast<size_t>(k));
                s.InPos += k;
                i += k;
                n += k;
                continue;
            }
            const uint8_t b = s.ReadCodedByte();
            Window[i] = b;
            if (s.EndOfInput) break;
            ++i;
            ++n;
        }
        return n;
    }

    [[gnu::always_inline]] inline void GetNextMatch(Cursor& cur) {
        --cur.Remainder;
        if (++cur.CurPos == kFrameEnd) {
            std::memmove(Window, Window + kDictSize, kDictSize + kMaxMatch);
            cur.Remainder += Refill();
            cur.CurPos = kDictSize;
        }
        DeleteNode(cur);
        InsertNode(cur);
    }

    // =============================== block assembly ===============================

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

    // =============================== driver ===============================

    void Run() {
        Cursor cur;
        InitSlide(cur);
        // First fill: 8192 bytes from 8448 on; spaces past the end of a short input.
        for (int j = kFirstPos; j < kLookaheadEnd;) {
            const int k = BufferedRun(kLookaheadEnd - j);
            if (k > 0) {
                std::memcpy(Window + j, s.InPos, static_cast<size_t>(k));
                s.InPos += k;
                j += k;
                cur.Remainder += k;
                continue;
            }
            const uint8_t b = s.ReadCodedByte();
            if (s.EndOfInput) {
                Window[j] = ' ';
            } else {
                Window[j] = b;
                ++cur.Remainder;
            }
            ++j;
        }
        if (cur.Remainder == 0) return;  // empty input: no output at all
        cur.MatchPos = 0;
        cur.MatchLen = 0;
        InsertNode(cur);
        while (cur.Remainder > 0) {
            int lastLen = cur.MatchLen;
            const int lastPos = cur.MatchPos;
            GetNextMatch(cur);
            if (cur.MatchLen > cur.Remainder) cur.MatchLen = cur.Remainder;
            if (cur.MatchLen > lastLen || lastLen < kThreshold) {
                OutputToken(Window[cur.CurPos - 1], 0);
            } else {
                OutputToken(lastLen + (256 - kThreshold),
                            static_cast<unsigned>(cur.CurPos - lastPos - 2) & (kDictSize - 1));
                while (--lastLen > 0) GetNextMatch(cur);
                if (cur.MatchLen > cur.Remainder) cur.MatchLen = cur.Remainder;
            }
        }
        SendBlock();
        FlushBits();
    }
};

}  // namespace

void Lh5Encode(TCodingState& s) {
    auto encoder = std::make_unique<Lh5Encoder>(s);
    encoder->Run();
}

}  // namespace ok
