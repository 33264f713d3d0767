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
#include "codecs/lh5_block_writer.h"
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

inline int Hash(int q, int c) {
    const uint32_t key = (static_cast<uint32_t>(q) << 8) | static_cast<uint32_t>(c);
    return kHashBase + static_cast<int>((key * 2654435761u) >> (32 - kHashBits));
}

// Index of the first byte (in memory order) in which two different 8-byte loads differ.
inline int FirstDifferingByte(uint64_t x, uint64_t y) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(x ^ y) >> 3;
    else
        return std::countl_zero(x ^ y) >> 3;
}

struct Lh5Encoder : BlockWriter<TCodingState> {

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


    explicit Lh5Encoder(TCodingState& state) : BlockWriter<TCodingState>(state) {
        std::memset(Window, 0, sizeof Window);
        std::memset(NodeLevel, 0, sizeof NodeLevel);
        std::memset(ChildCount, 0, sizeof ChildCount);
        std::memset(ChildXor, 0, sizeof ChildXor);
        std::memset(NodePosition, 0, sizeof NodePosition);
        std::memset(NodeParent, 0, sizeof NodeParent);
        std::memset(NodePrev, 0, sizeof NodePrev);
        std::memset(NodeNext, 0, sizeof NodeNext);
    }

    // =============================== bit writer ===============================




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
