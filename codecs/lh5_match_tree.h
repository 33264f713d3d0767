#pragma once
// The LZH5 encoder's match finder: the window, the Patricia tree over the last 8192 positions and
// the lazy matching loop, shared by the single coder (lh5_encode.cpp) and the side-by-side coder
// (lh5_side_by_side.cpp). The output is fixed to the byte: every choice below (tree updates, the
// positions kept in inner nodes) shapes it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "codecs/coded_stream_internal.h"
#include "codecs/lh5_common.h"

namespace ok::lh5 {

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
// the leaves in the Next links. A lookup checks the parent of each element, so which hash spreads
// the chains does not change the tree (as long as siblings never share a chain); a wide one (see
// Hash) keeps nearly every chain at one element or none, where q + 16c would mix several parents'
// children in each chain.
constexpr int kHashBase = 2 * kDictSize;  // 16384
constexpr uint16_t kPercolate = 0x8000;  // Position: still to be carried up to the parent

// Index of the first byte (in memory order) in which two different 8-byte loads differ.
inline int FirstDifferingByte(uint64_t x, uint64_t y) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(x ^ y) >> 3;
    else
        return std::countl_zero(x ^ y) >> 3;
}

// The match finder's scalars. They live in a local of the coding loop, so that the compiler keeps
// them in registers across the tree's stores (a store through a link, an array of integers, could
// otherwise change an int member and force it back to memory).
struct Cursor {
    int CurPos = kFirstPos;  // position being inserted
    int MatchPos = 0;        // longest match of the last insertion (see Wrap)
    int MatchLen = 0;
    int Remainder = 0;  // input bytes from CurPos on not yet coded
    // The free list of inner nodes: FreeNode is its head; the nodes from Unused up were never
    // taken and follow in order, so the list needs no set-up.
    int FreeNode = 1;
    int Unused = 1;
};

// The window and the match tree. HashBits sets the number of chain heads: more heads keep the
// chains shorter, fewer keep the tree smaller and quicker to set up.
template <int HashBits>
struct MatchTree {
    static constexpr int kHashSlots = 1 << HashBits;
    static constexpr int kNextSlots = kHashBase + kHashSlots;

    // A node's own fields sit together, as the steps through the tree read them together: the
    // level and position on the way up, the count and the children's XOR when a child leaves.
    // The links (parent, chain neighbours) are kept apart: leaves have only those, and most
    // steps are a leaf's.
    struct Info {
        uint16_t Level;     // inner node: the length of its string; root: 1
        uint16_t Position;  // a window position of a leaf below it (kPercolate: still to be carried
                            // up to the parent); root: 0
        uint16_t Count;     // number of children
        uint16_t Xor;       // XOR of the children's numbers: when one is left, this is it
    };

    alignas(64) uint8_t Window[kWindowBytes + kWindowPad];
    alignas(64) Info Nodes[kNodeSlots];  // inner nodes and roots
    // Parent of an inner node or leaf (0: not in the tree); index 0 is the sentinel of ChildOf.
    alignas(64) uint16_t Parents[kLeafSlots];
    // Chains of the children of one node with one first byte: the chain heads follow the leaves
    // (see kHashBase). Next of a leaf replaced by an equal newer leaf is that leaf; Next of a
    // free inner node, the next free one.
    alignas(64) uint16_t Nexts[kNextSlots];
    // The link that points at a node: a node, or a chain head (kHashBase and up); 16 bits when
    // the heads' numbers fit.
    using PrevLink = std::conditional_t<kNextSlots <= 65536, uint16_t, uint32_t>;
    alignas(64) PrevLink Prevs[kLeafSlots];
    // Input offset of Window[0]; used when the input is held in memory (see the parallel coder).
    int64_t FrameBase = -kFirstPos;
    // Whether the leaves from LeavesClearFrom to the end of the frame are still to be marked as
    // out of the tree (see InitSlide).
    bool LeavesPending = false;
    int LeavesClearFrom = kFrameEnd;

    uint16_t& Level(int n) { return Nodes[n].Level; }
    uint16_t& Position(int n) { return Nodes[n].Position; }
    uint16_t& Count(int n) { return Nodes[n].Count; }
    uint16_t& Xor(int n) { return Nodes[n].Xor; }
    uint16_t& Parent(int n) { return Parents[n]; }
    uint16_t& Next(int n) { return Nexts[n]; }
    PrevLink& Prev(int n) { return Prevs[n]; }
    const Info& NodeInfo(int n) const { return Nodes[n]; }
    uint16_t ParentOf(int n) const { return Parents[n]; }
    uint16_t NextOf(int n) const { return Nexts[n]; }

    // The tables are left as they are: InitSlide sets what the coding reads before it writes.
    MatchTree() {}

    // Everything cleared, for a tree that is started in the middle of the input.
    void Clear() {
        std::memset(Window, 0, sizeof Window);
        std::memset(Nodes, 0, sizeof Nodes);
        std::memset(Parents, 0, sizeof Parents);
        std::memset(Nexts, 0, sizeof Nexts);
        std::memset(Prevs, 0, sizeof Prevs);
        FrameBase = -kFirstPos;
        LeavesPending = false;
    }

    // The node is spread over all the bits of the head's number and the byte laid over the low
    // eight: the children of one node have their heads in one block of 256, mostly in a cache line
    // or two (the bytes that follow a string are few and close), which the steps through that
    // node read and write in turn. Siblings (one node, different bytes) never share a chain.
    static inline int Hash(int q, int c) {
        const uint32_t spread = (static_cast<uint32_t>(q) * 2654435761u) >> (32 - HashBits);
        return kHashBase + static_cast<int>(spread ^ static_cast<uint32_t>(c));
    }

    // =============================== match tree ===============================

    // The empty tree, for an input of which `first` bytes came with the first fill. Only the
    // leaves the first frame reaches (and those of the window behind) are marked as out of the
    // tree here; the others at the first slide. A small input thus costs little to start.
    // (The window behind is not read before the first slide fills it; the comparison's padding
    // is cleared so that it reads defined bytes, though it never uses them.)
    void InitSlide(Cursor& cur, int first) {
        for (int i = kRootBase; i < kRootBase + 256; ++i) {
            Level(i) = 1;
            Position(i) = 0;
            Count(i) = 0;
            Xor(i) = 0;
        }
        // The leaves of the window behind and those up to one past the last position the first
        // frame inserts (the step after it reads that one's parent ahead).
        LeavesClearFrom = std::min(kFrameEnd, kFirstPos + first + 2);
        std::memset(Parents + kDictSize, 0, sizeof Parents[0] * static_cast<size_t>(LeavesClearFrom - kDictSize));
        LeavesPending = true;
        cur.FreeNode = 1;
        cur.Unused = 1;
        std::memset(Nexts + kHashBase, 0, sizeof Nexts[0] * kHashSlots);
        std::memset(Window + kLookaheadEnd, 0, sizeof Window - kLookaheadEnd);
    }

    // The child of q whose string continues with byte c, or 0.
    inline int ChildOf(int q, int c) {
        int r = Next(Hash(q, c));
        while (r != 0 && Parent(r) != q) r = Next(r);
        return r;
    }

    inline void MakeChild(int q, int c, int r) {
        const int h = Hash(q, c);
        const int t = Next(h);
        Next(h) = static_cast<uint16_t>(r);
        Next(r) = static_cast<uint16_t>(t);
        Prev(t) = static_cast<PrevLink>(r);
        Prev(r) = static_cast<PrevLink>(h);
        Parent(r) = static_cast<uint16_t>(q);
        Count(q)++;
        Xor(q) ^= static_cast<uint16_t>(r);
    }

    // Puts node n in old's place in old's chain.
    inline void TakePlace(int n, int old) {
        const int p = Prev(old);
        const int x = Next(old);
        Prev(n) = static_cast<PrevLink>(p);
        Next(p) = static_cast<uint16_t>(n);
        Next(n) = static_cast<uint16_t>(x);
        Prev(x) = static_cast<PrevLink>(n);
    }

    inline void Unlink(int r) {
        const int p = Prev(r);
        const int x = Next(r);
        Next(p) = static_cast<uint16_t>(x);
        Prev(x) = static_cast<PrevLink>(p);
    }

    [[gnu::always_inline]] inline void SplitNode(int old, Cursor& cur) {
        const int m = cur.FreeNode;
        cur.FreeNode = m == cur.Unused ? ++cur.Unused : Next(m);
        Count(m) = 0;
        Xor(m) = 0;
        TakePlace(m, old);
        Parent(m) = Parent(old);
        Xor(Parent(old)) ^= static_cast<uint16_t>(old ^ m);
        Level(m) = static_cast<uint16_t>(cur.MatchLen);
        Position(m) = static_cast<uint16_t>(cur.CurPos);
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
            while ((q = Parent(r)) == 0) r = Next(r);  // past replaced leaves
            while (Level(q) >= cur.MatchLen) {
                r = q;
                q = Parent(q);
            }
            int t = q;
            while (Position(t) & kPercolate) {
                Position(t) = static_cast<uint16_t>(cur.CurPos);
                t = Parent(t);
            }
            if (t < kRootBase) Position(t) = static_cast<uint16_t>(cur.CurPos | kPercolate);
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
                limit = Level(r);
                cur.MatchPos = Position(r) & 0x7FFF;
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
            Position(r) = static_cast<uint16_t>(cur.CurPos);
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
        Xor(q) ^= static_cast<uint16_t>(r ^ cur.CurPos);
        Parent(cur.CurPos) = static_cast<uint16_t>(q);
        Parent(r) = 0;
        Next(r) = static_cast<uint16_t>(cur.CurPos);
    }

    // Removes the leaf CurPos (the position 8192 back) before the position is reused.
    [[gnu::always_inline]] inline void DeleteNode(Cursor& cur) {
        if (Parent(cur.CurPos) == 0) return;
        Unlink(cur.CurPos);
        const int r = Parent(cur.CurPos);
        Parent(cur.CurPos) = 0;
        Count(r)--;
        Xor(r) ^= static_cast<uint16_t>(cur.CurPos);
        if (r >= kRootBase || Count(r) >= 2) return;
        // r has one child left and is dissolved; the newest position below it is carried up.
        const int t = Wrap(Position(r) & 0x7FFF, cur.CurPos);
        int sp = t;
        int q = Parent(r);
        int u;
        while ((u = Position(q)) & kPercolate) {
            u = Wrap(u & 0x7FFF, cur.CurPos);
            if (u > sp) sp = u;
            Position(q) = static_cast<uint16_t>(sp | kDictSize);
            q = Parent(q);
        }
        if (q < kRootBase) {
            u = Wrap(u, cur.CurPos);
            if (u > sp) sp = u;
            Position(q) = static_cast<uint16_t>(sp | kDictSize | kPercolate);
        }
        const int child = Xor(r);  // the one child left
        Unlink(child);
        TakePlace(child, r);
        Parent(child) = Parent(r);
        Xor(Parent(r)) ^= static_cast<uint16_t>(r ^ child);
        Parent(r) = 0;
        Next(r) = static_cast<uint16_t>(cur.FreeNode);
        cur.FreeNode = r;
    }

    // Moves the window back by one frame at a slide; the caller refills the lookahead. The first
    // slide marks the leaves InitSlide left as out of the tree.
    void Slide() {
        std::memmove(Window, Window + kDictSize, kDictSize + kMaxMatch);
        FrameBase += kDictSize;
        if (LeavesPending) {
            std::memset(Parents + LeavesClearFrom, 0, sizeof Parents[0] * static_cast<size_t>(kFrameEnd - LeavesClearFrom));
            LeavesPending = false;
        }
    }

    // One step to the next position: CurPos advances (with a slide and a refill from src at the
    // end of the frame), the leaf 8192 back leaves the tree and CurPos enters it.
    template <typename Source>
    [[gnu::always_inline]] inline void GetNextMatch(Cursor& cur, Source& src) {
        --cur.Remainder;
        if (++cur.CurPos == kFrameEnd) {
            Slide();
            cur.Remainder += src.Refill(*this);
            cur.CurPos = kDictSize;
        }
        DeleteNode(cur);
        InsertNode(cur);
        // The next step's first reads, asked for ahead: the parent of the leaf it removes, and
        // the chain head it looks up when it starts from a root.
        const int next = cur.CurPos + 1 < kFrameEnd ? cur.CurPos + 1 : kDictSize;
        __builtin_prefetch(&Nodes[Parent(next)]);
        if (cur.MatchLen < 4)
            __builtin_prefetch(&Nexts[Hash(Window[cur.CurPos + 1] + kRootBase, Window[cur.CurPos + 2])]);
    }

    // Input offset of the position being inserted.
    int64_t Offset(const Cursor& cur) const { return FrameBase + cur.CurPos; }
};

// The lazy matching loop from a loop head (the cursor holds the match of the position before
// CurPos's successor, clamped) to the end of the input. Tokens go to sink(c, p).
template <typename Tree, typename Source, typename Sink>
void CodeToEnd(Tree& tree, Cursor& cur, Source& src, Sink&& sink) {
    while (cur.Remainder > 0) {
        int lastLen = cur.MatchLen;
        const int lastPos = cur.MatchPos;
        tree.GetNextMatch(cur, src);
        if (cur.MatchLen > cur.Remainder) cur.MatchLen = cur.Remainder;
        if (cur.MatchLen > lastLen || lastLen < kThreshold) {
            sink(tree.Window[cur.CurPos - 1], 0u);
        } else {
            sink(lastLen + (256 - kThreshold),
                 static_cast<unsigned>(cur.CurPos - lastPos - 2) & (kDictSize - 1));
            while (--lastLen > 0) tree.GetNextMatch(cur, src);
            if (cur.MatchLen > cur.Remainder) cur.MatchLen = cur.Remainder;
        }
    }
}

// The first fill: 8192 bytes from 8448 on, spaces past the end of a short input; then the first
// insertion. Returns false for an empty input, which codes to nothing at all.
template <typename Tree, typename Source>
bool StartCoding(Tree& tree, Cursor& cur, Source& src) {
    cur.CurPos = kFirstPos;
    cur.Remainder = src.FirstFill(tree);
    tree.InitSlide(cur, cur.Remainder);
    if (cur.Remainder == 0) return false;
    cur.MatchPos = 0;
    cur.MatchLen = 0;
    tree.InsertNode(cur);
    return true;
}

// The window's end-of-input rules, whatever the source: a refill that meets the end stores a 0 at
// that index and leaves the rest of the lookahead as it was; the first fill puts spaces past the
// end of a short input. n is the number of bytes the source delivered; it is returned.
template <typename Tree>
int EndRefill(Tree& tree, int n) {
    if (n < kLookaheadEnd - kFirstPos) tree.Window[kFirstPos + n] = 0;
    return n;
}
template <typename Tree>
int EndFirstFill(Tree& tree, int n) {
    // Coding stops at the input's end, so it reads at most a match (and the comparison's eight
    // bytes) beyond it: only those spaces are written.
    const int end = std::min(kLookaheadEnd, kFirstPos + n + kMaxMatch + kWindowPad);
    std::memset(tree.Window + kFirstPos + n, ' ', static_cast<size_t>(end - kFirstPos - n));
    return n;
}

// Input straight from the coded stream.
struct StreamSource {
    CodedStream& s;

    // Copies up to `want` bytes as ReadCodedByte delivers them, whole buffered runs at a time;
    // fewer only at the end of the input.
    [[gnu::noinline]] int Take(uint8_t* dst, int want) {
        int n = 0;
        while (n < want) {
            if (!s.EndOfInput && s.InPos < s.InEnd) {
                const int k = static_cast<int>(std::min<ptrdiff_t>(s.InEnd - s.InPos, want - n));
                std::memcpy(dst + n, s.InPos, static_cast<size_t>(k));
                s.InPos += k;
                n += k;
                continue;
            }
            const uint8_t b = s.ReadCodedByte();
            if (s.EndOfInput) break;
            dst[n++] = b;
        }
        return n;
    }

    template <typename Tree>
    int Refill(Tree& tree) {
        return EndRefill(tree, Take(tree.Window + kFirstPos, kLookaheadEnd - kFirstPos));
    }
    template <typename Tree>
    int FirstFill(Tree& tree) {
        return EndFirstFill(tree, Take(tree.Window + kFirstPos, kLookaheadEnd - kFirstPos));
    }
};

}  // namespace ok::lh5
