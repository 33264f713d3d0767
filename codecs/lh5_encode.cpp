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
#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>
#include <cstring>
#include <memory>
#include <new>

#include "codecs/coded_stream_internal.h"
#include "codecs/lh5_block_writer.h"
#include "codecs/lh5_common.h"
#include "codecs/lh5_encode.h"
#include "platform/process_info.h"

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

// The encoder of one coding operation, on one thread. The number of chain heads does not change
// the tree (see kHashBase), so an input that fits the first fill, whose tree holds at most 16K
// children, is coded with 2^14 heads: as short chains as the full 2^17 give a large input, for an
// eighth of the heads to clear.
template <int HashBits>
struct Lh5Encoder : BlockWriter<CodedStream> {
    MatchTree<HashBits> Tree;

    explicit Lh5Encoder(CodedStream& state) : BlockWriter<CodedStream>(state) {}

    void Run() {
        StreamSource src{s};
        Cursor cur;
        if (!StartCoding(Tree, cur, src)) return;
        CodeToEnd(Tree, cur, src, [this](int c, unsigned p) { OutputToken(c, p); });
        SendBlock();
        FlushBits();
    }
};

// =============================== side by side ===============================
//
// A large input is coded by several match finders at once, with output equal to the byte to that
// of the single coder above. The finder's results at a position depend on the whole history of
// the tree (the positions kept in inner nodes are carried up lazily), so a finder cannot simply
// start in the middle of the input. But a finder started afresh some way before a chunk, over the
// same window, ends up in exactly the state of the one that ran from the start: the shape of the
// tree depends only on the window, and the stale positions are overwritten as the input goes on.
// So each chunk after the first is coded by a finder that starts `warmup` bytes before it; when
// the chunk before is done, the state that finder reached at the boundary is compared, node for
// node, with the true state (that of the finder of the chunk before). When they are equal its
// results are exact. When they are not (an input that keeps a few stale positions alive, mostly
// only whether a position is still to be carried up), the main thread codes the chunk again by
// continuing the true tree, but only until the two agree: the finder keeps its state at a few
// checkpoints of the chunk (16K positions in, then ever twice as far), and the true tree, which
// mostly catches up within a few thousand positions, is compared with it at each. From the first
// checkpoint where they agree, the finder's results are exact again; a chunk where none does is
// coded again to its end, and nothing is lost but time.
//
// The lazy matching is a chain of loop heads (a literal moves one position, a match its length).
// A chunk's finder follows its own chain from the chunk's start; the true chain enters the chunk
// wherever the last token of the chunk before ends (or, caught up, wherever the coding again
// stood). The main thread walks the true chain with the finder's results from the checkpoint
// until it meets the finder's chain, and from there takes its tokens. Blocks, Huffman codes and
// all output are made on the main thread, which also reads the input; it has little else to do,
// so the finders are as many as the cores lent, and one more for its own.
//
// Chunks in flight are more than the finders (three times as many, at most 8 more), so that they
// go on with later chunks while one is coded again or waits for the main thread.

constexpr int kSideHashBits = 17;
using SideTree = MatchTree<kSideHashBits>;

thread_local Lh5ParallelStats gLastStats;

// The input, held in a ring.
struct InputRing {
    std::unique_ptr<uint8_t[]> data;
    int64_t capacity = 0;
    int64_t avail = 0;  // bytes read so far
    bool eof = false;

    explicit InputRing(int64_t size) : data(new uint8_t[size]), capacity(size) {}

    // Copies n bytes from input offset from (bytes before the input are zeros).
    void CopyOut(int64_t from, uint8_t* dst, int64_t n) const {
        while (n > 0 && from < 0) {
            *dst++ = 0;
            ++from;
            --n;
        }
        while (n > 0) {
            const int64_t at = from % capacity;
            const int64_t k = std::min(n, capacity - at);
            std::memcpy(dst, data.get() + at, static_cast<size_t>(k));
            dst += k;
            from += k;
            n -= k;
        }
    }
};

// Refills a tree's window from the ring: input offsets below `end` are there.
struct RingSource {
    const InputRing& ring;
    int64_t end;

    template <typename Tree>
    int Refill(Tree& tree) {
        const int64_t from = tree.FrameBase + kFirstPos;
        const int64_t n = std::clamp<int64_t>(end - from, 0, kLookaheadEnd - kFirstPos);
        ring.CopyOut(from, tree.Window + kFirstPos, n);
        return EndRefill(tree, static_cast<int>(n));
    }

    template <typename Tree>
    int FirstFill(Tree& tree) {
        const int64_t n = std::min<int64_t>(end, kLookaheadEnd - kFirstPos);
        ring.CopyOut(0, tree.Window + kFirstPos, n);
        return EndFirstFill(tree, static_cast<int>(n));
    }
};

// Starts a fresh tree at input offset start, over the window the single coder would have there,
// and inserts that position.
void StartAt(SideTree& tree, Cursor& cur, const InputRing& ring, int64_t start) {
    tree.Clear();
    tree.InitSlide(cur, kDictSize);
    tree.LeavesPending = false;  // all cleared
    cur.CurPos = kDictSize + static_cast<int>((start + kMaxMatch) % kDictSize);
    tree.FrameBase = start - cur.CurPos;
    ring.CopyOut(tree.FrameBase, tree.Window, kLookaheadEnd);
    cur.Remainder = kLookaheadEnd - cur.CurPos;
    cur.MatchLen = 0;
    cur.MatchPos = 0;
    tree.InsertNode(cur);
}

// What decides a tree's future results, in a form two trees can be compared in: node numbers and
// chains differ between trees that are the same.
struct TreeState {
    SideTree::Info Nodes[kNodeSlots];
    uint16_t Parents[kLeafSlots];
    uint16_t LeafNext[kDictSize];
    int CurPos = 0, MatchLen = 0, MatchPos = 0;

    void Take(const SideTree& t, const Cursor& c) {
        std::memcpy(Nodes, t.Nodes, sizeof Nodes);
        std::memcpy(Parents, t.Parents, sizeof Parents);
        std::memcpy(LeafNext, t.Nexts + kDictSize, sizeof LeafNext);
        CurPos = c.CurPos;
        MatchLen = c.MatchLen;
        MatchPos = c.MatchPos;
    }
};

// Whether tree t with cursor c is in state s: the same leaves in the tree, the same replaced
// leaves, and along every leaf's way to its root the same inner nodes (one to one) with the same
// level, position and child count.
struct StateComparer {
    std::vector<uint16_t> Map = std::vector<uint16_t>(kNodeSlots);
    std::vector<uint16_t> Back = std::vector<uint16_t>(kNodeSlots);
    std::vector<uint32_t> Seen = std::vector<uint32_t>(kNodeSlots);
    std::vector<uint32_t> SeenBack = std::vector<uint32_t>(kNodeSlots);
    uint32_t Gen = 0;

    bool Same(const SideTree& t, const Cursor& c, const TreeState& s) {
        if (c.CurPos != s.CurPos || c.MatchLen != s.MatchLen || c.MatchPos != s.MatchPos) return false;
        ++Gen;
        for (int x = kDictSize; x < 2 * kDictSize; ++x) {
            int a = t.ParentOf(x);
            int b = s.Parents[x];
            if ((a == 0) != (b == 0)) return false;
            if (a == 0) {
                if (t.NextOf(x) != s.LeafNext[x - kDictSize]) return false;
                continue;
            }
            for (;;) {
                if (a >= kRootBase || b >= kRootBase) {
                    if (a != b) return false;
                    break;
                }
                if (Seen[a] == Gen || SeenBack[b] == Gen) {
                    if (Seen[a] != Gen || SeenBack[b] != Gen || Map[a] != b || Back[b] != a)
                        return false;
                    break;
                }
                Seen[a] = SeenBack[b] = Gen;
                Map[a] = static_cast<uint16_t>(b);
                Back[b] = static_cast<uint16_t>(a);
                const auto& na = t.NodeInfo(a);
                const auto& nb = s.Nodes[b];
                if (na.Level != nb.Level || na.Position != nb.Position || na.Count != nb.Count) return false;
                a = t.ParentOf(a);
                b = s.Parents[b];
            }
        }
        return true;
    }
};

// Tokens of a chunk: one flag bit per token (set: a match), a byte per literal, three per match
// (low byte of the symbol, the distance value high byte first).
struct TokenList {
    // Room for a token per position, taken from the heap uncleared: memory that a compressible
    // chunk never reaches is never touched.
    std::unique_ptr<uint8_t[]> Bytes;
    std::unique_ptr<uint8_t[]> Flags;
    size_t Count = 0;
    size_t Used = 0;

    void Reserve(size_t positions) {
        Bytes.reset(new uint8_t[positions + 16]);
        Flags.reset(new uint8_t[positions / 8 + 16]);
    }
    void Reset() {
        Count = 0;
        Used = 0;
    }
    void Literal(uint8_t b) {
        if ((Count & 7) == 0) Flags[Count >> 3] = 0;
        Bytes[Used++] = b;
        ++Count;
    }
    void Match(int c, unsigned p) {
        if ((Count & 7) == 0) Flags[Count >> 3] = 0;
        Flags[Count >> 3] |= static_cast<uint8_t>(1u << (Count & 7));
        Bytes[Used++] = static_cast<uint8_t>(c);
        Bytes[Used++] = static_cast<uint8_t>(p >> 8);
        Bytes[Used++] = static_cast<uint8_t>(p);
        ++Count;
    }
    template <typename Sink>
    void Replay(size_t token, size_t byte, Sink&& sink) const {
        for (; token < Count; ++token) {
            if (Flags[token >> 3] & (1u << (token & 7))) {
                sink(Bytes[byte] + 256, (static_cast<unsigned>(Bytes[byte + 1]) << 8) | Bytes[byte + 2]);
                byte += 3;
            } else {
                sink(Bytes[byte], 0u);
                byte += 1;
            }
        }
    }
};

enum class JobKind { First, Fresh };

// A point of a fresh finder's chunk where the main thread may find it in the true state: the
// state there, the results from there on, and where the finder's own chain passes just after
// (token and byte index, or -1). The first is the chunk's start (Start - 1); the others follow
// every CheckEvery positions, so that a chunk whose fresh start fell short is coded again only
// up to where the true coder catches up with it.
struct Checkpoint {
    TreeState State;
    std::vector<uint32_t> Head;
    std::vector<int64_t> ChainAt;
};

struct Job {
    JobKind Kind = JobKind::First;
    int64_t Start = 0, End = 0;  // the chunk's positions
    int64_t Next = 0;            // the loop head after its tokens
    int64_t DataEnd = 0;         // input in the ring when it was given out
    TokenList Tokens;
    std::vector<std::unique_ptr<Checkpoint>> Checks;  // kept by a fresh start only
};

// A result packed for the walk of the true chain: length, distance value, the byte.
inline uint32_t PackResult(const SideTree& t, const Cursor& c) {
    const int64_t pos = t.Offset(c);
    const unsigned dist = static_cast<unsigned>(pos - (t.FrameBase + c.MatchPos) - 1) & (kDictSize - 1);
    return static_cast<uint32_t>(c.MatchLen) | (dist << 9) | (static_cast<uint32_t>(t.Window[c.CurPos]) << 22);
}
inline int ResultLen(uint32_t r) { return static_cast<int>(r & 0x1FF); }
inline unsigned ResultDist(uint32_t r) { return (r >> 9) & (kDictSize - 1); }
inline uint8_t ResultByte(uint32_t r) { return static_cast<uint8_t>(r >> 22); }

// A chunk's coding: the tree it works on, its job and its results. There are more slots than
// threads, so that the finders go on with later chunks while a chunk is coded again.
struct Slot {
    std::unique_ptr<SideTree> Tree = std::make_unique<SideTree>();
    Cursor Cur;
    Job J;
    bool Done = false;  // the job has run (under the mutex)
};

// Codes the lazy-matching chain from loop head `head` (the tree stands at that position) up to
// the end of the chunk (`end`, exclusive); the tokens go to `tokens`. onStep(at) is called after
// every step with the position reached, onHead(at) at every loop head, which returns false to stop
// there. Returns the loop head reached: the one after the chunk's last token, or where onHead
// stopped, or -1 when stopped() (asked after every token) says so.
template <typename Stopped, typename Step, typename Head>
int64_t CodeChain(SideTree& t, Cursor& cur, RingSource& src, int64_t head, int64_t end, TokenList& tokens,
                  Stopped&& stopped, Step&& onStep, Head&& onHead) {
    auto step = [&]() __attribute__((always_inline)) {
        t.GetNextMatch(cur, src);
        onStep(t.Offset(cur));
    };
    const int64_t last = end - 1;
    while (head < last) {
        if (!onHead(head)) return head;
        const int lastLen = cur.MatchLen;
        const int64_t lastAt = t.FrameBase + cur.MatchPos;
        const uint8_t byte = t.Window[cur.CurPos];
        step();
        if (cur.MatchLen > lastLen || lastLen < kThreshold) {
            tokens.Literal(byte);
            head += 1;
        } else {
            tokens.Match(lastLen + (256 - kThreshold), static_cast<unsigned>(head - lastAt - 1) & (kDictSize - 1));
            const int64_t to = std::min<int64_t>(head + lastLen, last);
            while (t.Offset(cur) < to) step();
            head += lastLen;
        }
        if (stopped()) return -1;
    }
    return head;
}

class SideBySideEncoder : public BlockWriter<CodedStream> {
public:
    // size: the input's size as announced (it may end sooner).
    SideBySideEncoder(CodedStream& state, const Lh5ParallelParams& params, int64_t size)
        : BlockWriter<CodedStream>(state),
          P(params),
          Checks(CheckCount(params)),
          SlotsInFlight(SlotCount(params, size)),
          Ring(RingCapacity(params, SlotsInFlight, size)) {
        for (int i = 0; i < SlotsInFlight; ++i) {
            auto slot = std::make_unique<Slot>();
            slot->J.Tokens.Reserve(static_cast<size_t>(P.Chunk + 2 * kMaxMatch));
            for (int k = 0; k < Checks; ++k) {
                std::unique_ptr<Checkpoint> c(new Checkpoint);  // its state uncleared: taken before it is read
                c->Head.resize(static_cast<size_t>(P.Head));
                c->ChainAt.resize(static_cast<size_t>(P.Head));
                slot->J.Checks.push_back(std::move(c));
            }
            Free.push_back(slot.get());
            Slots.push_back(std::move(slot));
        }
        Stitched.Reserve(static_cast<size_t>(P.Head));
        Redo.Reserve(static_cast<size_t>(P.Chunk + 2 * kMaxMatch));
        try {
            for (int i = 0; i < P.Workers; ++i) Threads.emplace_back([this] { Serve(); });
        } catch (...) {
            StopAll();
            throw;
        }
    }

    ~SideBySideEncoder() { StopAll(); }

    void Run() {
        int64_t consume = 0, given = 0;  // TrueTree holds the state at consume * Chunk - 1
        std::deque<Slot*> inFlight;      // the slots of chunks consume.., in order
        int64_t entry = 0;
        for (;;) {
            Fill(consume);
            while (!Free.empty() && ChunkReady(given)) {
                Slot* slot = Free.back();
                Free.pop_back();
                Give(*slot, given == 0 ? JobKind::First : JobKind::Fresh, given);
                inFlight.push_back(slot);
                ++given;
            }
            if (inFlight.empty()) break;  // the input ends within this chunk
            Slot& w = *inFlight.front();
            inFlight.pop_front();
            WaitFor(w);
            if (w.J.Kind == JobKind::First) {
                Emit(w.J.Tokens, 0, 0);
                TakeEndState(w);
            } else if (Compare.Same(*TrueTree, TrueCur, w.J.Checks[0]->State) && Join(entry, w, 0, 0)) {
                ++Agreed;
            } else {
                // The fresh start did not reach the true state: the chunk is coded again here,
                // continuing the true tree, while the finders go on with later chunks, until
                // the true tree is caught up with the fresh finder at one of its checkpoints.
                ++Redone;
                CatchUp(entry, w);
            }
            entry = w.J.Next;
            Free.push_back(&w);
            ++consume;
        }
        // The rest of the input, to its end, on this thread.
        RingSource src{Ring, Ring.avail};
        auto sink = [this](int c, unsigned p) { OutputToken(c, p); };
        Cursor cur = TrueCur;
        if (consume == 0) {
            if (!StartCoding(*TrueTree, cur, src)) return;
        } else {
            while (TrueTree->Offset(cur) < entry) TrueTree->GetNextMatch(cur, src);
            if (cur.MatchLen > cur.Remainder) cur.MatchLen = cur.Remainder;
        }
        CodeToEnd(*TrueTree, cur, src, sink);
        SendBlock();
        FlushBits();
    }

    int64_t Agreed = 0, Redone = 0, CaughtUp = 0;

private:
    // Chunks in flight: those the finders work on, and twice as many again (at most 8 more), to
    // keep them busy while a chunk is coded again here or waits for this thread; no more than the
    // input has.
    static int SlotCount(const Lh5ParallelParams& p, int64_t size) {
        const int64_t chunks = std::max<int64_t>(1, size / std::max<int64_t>(1, p.Chunk));
        return static_cast<int>(std::min<int64_t>(p.Workers + std::min(2 * p.Workers, 8), chunks));
    }
    // Checkpoints of a chunk: the first at its start, the others ever further apart (FirstCheck,
    // then twice, four times... that), as the true tree mostly catches up soon but now and then
    // only after a long way; all inside the chunk, and with room for the results kept at each.
    static int64_t CheckOffset(const Lh5ParallelParams& p, int i) { return p.FirstCheck * ((int64_t{1} << i) - 1); }
    static int CheckCount(const Lh5ParallelParams& p) {
        int n = 1;
        if (p.FirstCheck >= p.Head)
            while (n < p.Checks && n < 40 && CheckOffset(p, n) + p.Head < p.Chunk) ++n;
        return n;
    }
    int64_t CheckBase(const Job& j, int i) const { return j.Start - 1 + CheckOffset(P, i); }

    static int64_t RingCapacity(const Lh5ParallelParams& p, int slots, int64_t size) {
        // From the lowest input a finder may still read to the end of the last chunk given out;
        // or, for a smaller input, all of it from there (and one byte to see that it ends).
        const int64_t margin = p.Warmup + 3 * kLookaheadEnd;
        return std::min(slots * p.Chunk, size + 1) + margin;
    }

    // The input a chunk's finder reads: its start minus the warm-up and a window, up to its end
    // plus a frame of lookahead.
    int64_t LowestNeeded(int64_t consume) const { return consume * P.Chunk - P.Warmup - 2 * kLookaheadEnd; }
    bool ChunkReady(int64_t k) const { return (k + 1) * P.Chunk + kLookaheadEnd <= Ring.avail; }

    // Reads input into the ring as far as it has room.
    void Fill(int64_t consume) {
        const int64_t limit = LowestNeeded(consume) + Ring.capacity;
        StreamSource in{s};
        while (!Ring.eof && Ring.avail < limit) {
            const int64_t at = Ring.avail % Ring.capacity;
            const int room = static_cast<int>(std::min({limit - Ring.avail, Ring.capacity - at, int64_t{1} << 30}));
            const int k = in.Take(Ring.data.get() + at, room);
            Ring.avail += k;
            if (k < room) Ring.eof = true;
        }
    }

    // Queues the coding of a chunk for the finders.
    void Give(Slot& w, JobKind kind, int64_t chunk) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            w.J.Kind = kind;
            w.J.Start = chunk * P.Chunk;
            w.J.End = w.J.Start + P.Chunk;
            w.J.DataEnd = Ring.avail;
            w.Done = false;
            Queue.push_back(&w);
        }
        WorkReady.notify_one();
    }

    void WaitFor(Slot& w) {
        std::unique_lock<std::mutex> lock(Mutex);
        JobDone.wait(lock, [&] { return w.Done; });
    }

    // The chunk's end state becomes the true one; its tree changes hands with the true tree.
    void TakeEndState(Slot& w) {
        std::swap(w.Tree, TrueTree);
        TrueCur = w.Cur;
    }

    void Emit(const TokenList& tokens, size_t token, size_t byte) {
        tokens.Replay(token, byte, [this](int c, unsigned p) { OutputToken(c, p); });
    }

    // The true tree agrees with the fresh finder of w at its checkpoint i, and the true chain
    // stands at loop head t (after `redone` tokens coded again): emits those tokens, the true
    // chain up to where it meets the finder's and the finder's tokens from there, and takes its
    // end state. False when the chains do not meet within the results kept.
    bool Join(int64_t t, Slot& w, int i, size_t redone) {
        const Checkpoint& c = *w.J.Checks[static_cast<size_t>(i)];
        size_t token = 0, byte = 0;
        if (!Stitch(t, CheckBase(w.J, i), w.J.End, c, Stitched, token, byte)) return false;
        if (redone > 0) Emit(Redo, 0, 0);
        Emit(Stitched, 0, 0);
        Emit(w.J.Tokens, token, byte);
        TakeEndState(w);
        return true;
    }

    // Codes chunk w again from the true state, up to the first checkpoint of its fresh finder at
    // which the two agree, or to its end.
    void CatchUp(int64_t entry, Slot& w) {
        RingSource src{Ring, w.J.DataEnd};
        SideTree& t = *TrueTree;
        Cursor cur = TrueCur;
        Redo.Reset();
        // The positions inside the last token of the chunk before.
        while (t.Offset(cur) < entry) t.GetNextMatch(cur, src);
        int64_t head = entry;
        for (int i = 1;; ++i) {
            const int64_t base = i < Checks ? CheckBase(w.J, i) : INT64_MAX;
            bool agree = false, passed = false;
            head = CodeChain(
                t, cur, src, head, w.J.End, Redo, [] { return false; },
                [&](int64_t at) {
                    if (at == base) [[unlikely]] {
                        passed = true;
                        agree = Compare.Same(t, cur, w.J.Checks[static_cast<size_t>(i)]->State);
                    }
                },
                [&](int64_t) { return !passed; });
            if (!passed) break;  // the chunk's end
            if (agree) {
                TrueCur = cur;
                if (Join(head, w, i, Redo.Count)) {
                    ++CaughtUp;
                    return;
                }
            }
        }
        TrueCur = cur;
        Emit(Redo, 0, 0);
        w.J.Next = head;
    }

    // Walks the true chain from loop head t with the results of checkpoint c (from position
    // base on, to the chunk's last position before end) until it meets the finder's own chain;
    // the tokens on the way go to out. False when they do not meet within the results kept.
    bool Stitch(int64_t t, int64_t base, int64_t end, const Checkpoint& c, TokenList& out, size_t& token,
                size_t& byte) const {
        out.Reset();
        for (;;) {
            if (t > base && t - base - 1 < P.Head && c.ChainAt[static_cast<size_t>(t - base - 1)] >= 0) {
                const int64_t at = c.ChainAt[static_cast<size_t>(t - base - 1)];
                token = static_cast<size_t>(at & 0xFFFFFFFF);
                byte = static_cast<size_t>(at >> 32);
                return true;
            }
            if (t < base || t + 1 - base >= P.Head || t + 1 > end - 1) return false;
            const uint32_t r0 = c.Head[static_cast<size_t>(t - base)];
            const uint32_t r1 = c.Head[static_cast<size_t>(t + 1 - base)];
            const int len = ResultLen(r0);
            if (ResultLen(r1) > len || len < kThreshold) {
                out.Literal(ResultByte(r0));
                t += 1;
            } else {
                out.Match(len + (256 - kThreshold), ResultDist(r0));
                t += len;
            }
        }
    }

    // A finder: runs the queued chunks in their order.
    void Serve() {
        for (;;) {
            Slot* w = nullptr;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                WorkReady.wait(lock, [&] { return Stopping || !Queue.empty(); });
                if (Stopping) return;
                w = Queue.front();
                Queue.pop_front();
            }
            // The cursor is copied to a local for the run: kept in memory, every tree store
            // would force its fields to be reloaded.
            Cursor cur = w->Cur;
            RunJob(*w, cur);
            w->Cur = cur;
            {
                std::lock_guard<std::mutex> lock(Mutex);
                w->Done = true;
            }
            JobDone.notify_all();
        }
    }

    void RunJob(Slot& w, Cursor& cur) {
        Job& j = w.J;
        SideTree& t = *w.Tree;
        RingSource src{Ring, j.DataEnd};
        j.Tokens.Reset();
        auto stopped = [this] { return StopRequested(); };
        if (j.Kind == JobKind::First) {
            StartAt(t, cur, Ring, 0);
            j.Next = CodeChain(t, cur, src, 0, j.End, j.Tokens, stopped, [](int64_t) {}, [](int64_t) { return true; });
            return;
        }
        StartAt(t, cur, Ring, j.Start - P.Warmup);
        const int64_t base0 = CheckBase(j, 0);
        while (t.Offset(cur) < base0) {
            t.GetNextMatch(cur, src);
            if ((cur.CurPos & 4095) == 0 && StopRequested()) return;
        }
        // At each checkpoint: the state, then the results of the next Head positions, and the
        // finder's loop heads among the positions after it.
        const int64_t head = P.Head;
        int rec = 0;  // checkpoint whose results are being kept
        int64_t recBase = base0;
        auto record = [&](int64_t at) {
            if (at == recBase) j.Checks[static_cast<size_t>(rec)]->State.Take(t, cur);
            j.Checks[static_cast<size_t>(rec)]->Head[static_cast<size_t>(at - recBase)] = PackResult(t, cur);
            if (at - recBase == head - 1) {
                ++rec;
                recBase = rec < Checks ? CheckBase(j, rec) : INT64_MAX;
            }
        };
        for (auto& c : j.Checks) std::fill(c->ChainAt.begin(), c->ChainAt.end(), -1);
        record(base0);
        t.GetNextMatch(cur, src);  // to the chunk's start, the first loop head
        record(t.Offset(cur));
        int chain = 0;  // checkpoint whose window of loop heads comes next
        int64_t chainFrom = base0 + 1;
        j.Next = CodeChain(
            t, cur, src, j.Start, j.End, j.Tokens, stopped,
            [&](int64_t at) {
                if (static_cast<uint64_t>(at - recBase) < static_cast<uint64_t>(head)) [[unlikely]]
                    record(at);
            },
            [&](int64_t at) {
                if (at >= chainFrom) [[unlikely]] {
                    while (at - chainFrom >= head) {
                        ++chain;
                        chainFrom = chain < Checks ? CheckBase(j, chain) + 1 : INT64_MAX;
                        if (chainFrom == INT64_MAX) return true;
                    }
                    if (at >= chainFrom)
                        j.Checks[static_cast<size_t>(chain)]->ChainAt[static_cast<size_t>(at - chainFrom)] =
                            static_cast<int64_t>(j.Tokens.Count) | (static_cast<int64_t>(j.Tokens.Used) << 32);
                }
                return true;
            });
    }

    bool StopRequested() const { return Stopping.load(std::memory_order_relaxed); }

    // Stops the finders (also in the middle of a chunk) and waits for their threads.
    void StopAll() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        WorkReady.notify_all();
        for (auto& t : Threads)
            if (t.joinable()) t.join();
    }

    Lh5ParallelParams P;
    int Checks;         // checkpoints per chunk
    int SlotsInFlight;  // chunks in flight at most
    InputRing Ring;
    std::vector<std::unique_ptr<Slot>> Slots;
    std::vector<Slot*> Free;  // slots not in flight (main thread only)
    std::deque<Slot*> Queue;  // chunks given out and not yet taken by a finder (under the mutex)
    std::vector<std::thread> Threads;
    StateComparer Compare;
    TokenList Stitched;  // the tokens of the true chain up to where it joins a fresh finder's
    TokenList Redo;      // the tokens of a chunk coded again
    // The true state at the end of the chunks coded so far; trees change hands with the slots'
    // so that no finder waits while its state is kept.
    std::unique_ptr<SideTree> TrueTree = std::make_unique<SideTree>();
    Cursor TrueCur;
    std::mutex Mutex;
    std::condition_variable WorkReady, JobDone;
    std::atomic<bool> Stopping{false};
};

thread_local Lh5CoreLender tLender;

// The coder's tables (up to half a megabyte) are made once per thread and used again by every
// coding on it: a backup of many small files would otherwise spend more time having fresh pages
// mapped than coding. Each coding starts from cleared tables, as a new coder would.
template <typename Encoder>
void RunOnThisThread(CodedStream& s) {
    struct Storage {
        void* p = nullptr;
        ~Storage() {
            if (p) ::operator delete(p, std::align_val_t{alignof(Encoder)});
        }
    };
    thread_local Storage storage;
    if (!storage.p) storage.p = ::operator new(sizeof(Encoder), std::align_val_t{alignof(Encoder)});
    Encoder* encoder = new (storage.p) Encoder(s);
    struct Done {
        Encoder* e;
        ~Done() { e->~Encoder(); }
    } done{encoder};
    encoder->Run();
}

}  // namespace

int Lh5ParallelParams::DefaultWorkers() {
    // Counted once: every coding state starts with these parameters.
    static const int workers = [] {
        const int n = UsableCores();
        return n >= 2 ? std::min(n, 8) : 0;
    }();
    return workers;
}

void Lh5SetCoreLender(Lh5CoreLender lender) { tLender = std::move(lender); }

Lh5ParallelStats Lh5LastParallelStats() { return gLastStats; }

void Lh5Encode(CodedStream& s) {
    Lh5ParallelParams p = *s.Lh5Parallel;
    const int64_t size = static_cast<int64_t>(s.InRemaining) + (s.InEnd - s.InPos);
    gLastStats = {};
    if (p.Workers >= 2 && size >= p.MinInput) {
        // Cores borrowed from the lender, handed back however the coding ends.
        struct Loan {
            int count = 0;
            ~Loan() {
                if (count > 0 && tLender.GiveBack) tLender.GiveBack(count);
            }
        } loan;
        if (tLender.Borrow) {
            loan.count = std::max(0, tLender.Borrow(p.Workers - 1));
            p.Workers = loan.count + 1;
        }
        if (p.Workers >= 2) {
            p.Chunk = std::min(p.Chunk, std::max(p.MinChunk, size / (4 * p.Workers)));
            std::unique_ptr<SideBySideEncoder> encoder;
            try {
                encoder = std::make_unique<SideBySideEncoder>(s, p, size);
            } catch (const std::system_error&) {
                encoder.reset();  // no threads to be had: code on this thread
            }
            if (encoder) {
                gLastStats.Finders = p.Workers;
                encoder->Run();
                gLastStats = {encoder->Agreed, encoder->Redone, encoder->CaughtUp, p.Workers};
                return;
            }
        }
    }
    if (size <= kLookaheadEnd - kFirstPos)
        RunOnThisThread<Lh5Encoder<14>>(s);
    else
        RunOnThisThread<Lh5Encoder<17>>(s);
}

}  // namespace ok
