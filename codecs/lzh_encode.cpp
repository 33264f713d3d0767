// The LZH encoder: LZSS over a 4096-byte window with matches of 3 to 60 bytes, literals and match
// lengths coded by the adaptive Huffman model, distances by the fixed prefix code plus six bits.
//
// Matches are found in binary search trees of window positions keyed by the 60 bytes that start
// there; a tree is chosen by the first byte and a 4-bit hash of the next two, so byte 0 of every
// key in a tree agrees. A new position descends its tree from the root and is linked in where the
// descent ends; among the nodes passed, the longest shared prefix wins, and among equally long
// ones the nearest. A node whose 60 bytes equal the new key is replaced by the new position, which
// keeps repetitive data from growing deep trees.
//
// The descent is the hot path. Keys are compared eight bytes at a time (the first differing byte
// gives both the shared length and the direction), both children of a node are read while it is
// compared, and the best match is kept as one number, length * 4096 + nearness, so that passing
// a node costs two loads and a few arithmetic steps, with no branch but the rare comparison of
// more than 16 bytes.
//
// One input is coded on one thread. The match finder is three quarters of the time (perf, on
// 300 MB of real files: InsertNode and the loop 73 %, the adaptive model 25 %), so coding the
// model on a thread of its own would gain a third at most. Finders started part way through the
// input, as LZH5's side-by-side coder does, would not give the same bytes without a check of
// their own: every match length is the same whatever the trees' shapes (the longest shared prefix
// is that of the key's neighbours in key order, which every descent passes), but among equally
// long matches the nearest of the nodes passed wins, and which nodes a descent passes depends on
// the shape, which deletions (a node's place taken by its predecessor) carry over from the whole
// history of the input. Such a coder would have to compare tree shapes and code again where they
// differ.
#include <bit>
#include <cstring>
#include <memory>

#include "codecs/coded_stream_internal.h"
#include "codecs/lzh_model.h"

namespace ok {

namespace {

using namespace lzh;

constexpr int kRoots = 4096;
constexpr int kRootSlots = 2 * (kWindow + 1);           // first link slot of the tree roots
constexpr uint16_t kNotInTree = 0xFFFF;
// The window, the 59 mirrored bytes after it, and slack so that 8-byte loads at the end of a
// 60-byte key stay inside the buffer (the slack is never part of a key).
constexpr int kTextSize = kWindow + kMaxMatch + 16;

// Eight bytes as a number whose lowest byte is the first in memory.
inline uint64_t LoadLE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

// Orders two little-endian loads as the byte strings they hold.
inline bool BytesGreater(uint64_t a, uint64_t b) { return __builtin_bswap64(a) > __builtin_bswap64(b); }

struct LzhEncoder {
    uint8_t TextBuf[kTextSize];
    // Every link of the trees is one slot of Links: slot 2n is the left child of position n
    // (0..4095, or the scratch node NIL = 4096) and slot 2n + 1 its right child; slot
    // kRootSlots + t is the only child of tree root t. A node's ParentSlot names the slot that
    // holds it, so unlinking it never has to look at its parent's other child, nor ask whether
    // the parent is a root; kNotInTree when the position is in no tree.
    uint16_t Links[kRootSlots + kRoots];
    uint16_t ParentSlot[kWindow + 1];
    HuffModel Model;
    uint16_t MatchPos;   // distance value (distance - 1) of the match found by InsertNode
    uint16_t MatchLen;   // its length, 0 when no match of 3 or more
    uint64_t BitAcc;     // pending output bits in the low BitCount bits
    int BitCount;

    CodedStream* Out;

    // --- bit writer -----------------------------------------------------------------------------

    inline void PutBits(uint32_t value, int n) {
        BitAcc = (BitAcc << n) | value;
        BitCount += n;
        while (BitCount >= 8) {
            BitCount -= 8;
            Out->WriteCodedByte(static_cast<uint8_t>(BitAcc >> BitCount));
        }
    }

    void FlushBits() {
        if (BitCount > 0) Out->WriteCodedByte(static_cast<uint8_t>(BitAcc << (8 - BitCount)));
        BitCount = 0;
    }

    // The code of c is the path from the root to its leaf: bit 1 for every odd (second) child.
    // The entries passed on the way up are kept for the model update.
    inline void EncodeChar(int c) {
        uint16_t path[kMaxDepth];
        int at = kMaxDepth;
        uint32_t code = 0;
        int len = 0;
        int k = Model.Parent[c + kEntries];
        do {
            path[--at] = static_cast<uint16_t>(k);
            code |= static_cast<uint32_t>(k & 1) << len;
            ++len;
            k = Model.Parent[k];
        } while (k != kRoot && at > 0);
        if (k != kRoot) [[unlikely]] {
            // Deeper than any model can grow (see kMaxDepth): emit the bits one by one.
            int depth = 0;
            for (int e = Model.Parent[c + kEntries]; e != kRoot; e = Model.Parent[e]) ++depth;
            for (int i = depth - 1; i >= 0; --i) {
                int e = Model.Parent[c + kEntries];
                for (int j = 0; j < i; ++j) e = Model.Parent[e];
                PutBits(static_cast<uint32_t>(e & 1), 1);
            }
            Model.Update(c);
            return;
        }
        PutBits(code, len);
        Model.UpdatePath(c, path + at, len);
    }

    inline void EncodePosition(unsigned d) {
        const unsigned hi = d >> 6;
        const int len = kPos.len[hi];
        PutBits(((static_cast<uint32_t>(kPos.code[hi]) >> (8 - len)) << 6) | (d & 0x3F), len + 6);
    }

    // --- match finder ---------------------------------------------------------------------------

    void InsertNode(int r) {
        const uint8_t* key = TextBuf + r;
        Links[2 * r] = Links[2 * r + 1] = kNil;
        int h = key[1] ^ key[2];
        h = (h ^ (h >> 4)) & 0x0F;
        const int rootSlot = kRootSlots + key[0] + 256 * h;
        int child = Links[rootSlot];
        if (child == kNil) {
            Links[rootSlot] = static_cast<uint16_t>(r);
            ParentSlot[r] = static_cast<uint16_t>(rootSlot);
            MatchLen = 0;
            return;
        }
        const uint64_t head0 = LoadLE64(key + 1);   // key bytes 1..8
        const uint64_t head1 = LoadLE64(key + 9);   // key bytes 9..16
        // Best match so far as length << 12 | (4095 - distance value): the larger number is the
        // longer match, and between equal lengths the nearer one. Starting just below the score
        // of any 3-byte match makes shorter ones count for nothing.
        constexpr uint32_t kNoMatch = ((kThreshold + 1u) << 12) - 1u;
        uint32_t best = kNoMatch;
        for (;;) {
            const int p = child;
            // Both children are read before the comparison decides between them, so that the
            // next node's address does not wait for two loads in a row.
            const int left = Links[2 * p];
            const int right = Links[2 * p + 1];
            const uint32_t nearness = 4095u - ((static_cast<unsigned>(r - p) & (kWindow - 1)) - 1u);
            const uint64_t node0 = LoadLE64(TextBuf + p + 1);
            const uint64_t node1 = LoadLE64(TextBuf + p + 9);
            const uint64_t diff0 = head0 ^ node0;
            const uint64_t diff1 = head1 ^ node1;
            uint32_t len;
            bool dir;
            if ((diff0 | diff1) != 0) [[likely]] {
                // The first differing byte within bytes 1..16 (selected without a branch).
                const bool first = diff0 != 0;
                const uint64_t diff = first ? diff0 : diff1;
                len = (first ? 1u : 9u) + (static_cast<uint32_t>(std::countr_zero(diff)) >> 3);
                dir = first ? BytesGreater(head0, node0) : BytesGreater(head1, node1);
            } else {
                len = kMaxMatch;
                dir = false;
                for (int at = 17; at < kMaxMatch; at += 8) {
                    const uint64_t a = LoadLE64(key + at), b = LoadLE64(TextBuf + p + at);
                    if (a != b) {
                        len = static_cast<uint32_t>(at + (std::countr_zero(a ^ b) >> 3));
                        dir = BytesGreater(a, b);
                        break;
                    }
                }
                if (len >= kMaxMatch) {
                    best = (static_cast<uint32_t>(kMaxMatch) << 12) | nearness;
                    ReplaceNode(p, r);
                    break;
                }
            }
            const uint32_t score = (len << 12) | nearness;
            best = score > best ? score : best;
            child = dir ? right : left;
            if (child == kNil) {
                const int slot = 2 * p + dir;
                Links[slot] = static_cast<uint16_t>(r);
                ParentSlot[r] = static_cast<uint16_t>(slot);
                break;
            }
        }
        if (best != kNoMatch) {
            MatchLen = static_cast<uint16_t>(best >> 12);
            MatchPos = static_cast<uint16_t>(4095u - (best & 4095u));
        } else {
            MatchLen = 0;  // MatchPos keeps its value
        }
    }

    // r has the same 60 bytes as p and takes its place.
    void ReplaceNode(int p, int r) {
        const int slot = ParentSlot[p];
        Links[slot] = static_cast<uint16_t>(r);
        ParentSlot[r] = static_cast<uint16_t>(slot);
        const int left = Links[2 * p], right = Links[2 * p + 1];
        Links[2 * r] = static_cast<uint16_t>(left);
        Links[2 * r + 1] = static_cast<uint16_t>(right);
        ParentSlot[left] = static_cast<uint16_t>(2 * r);       // (NIL's entry is scratch)
        ParentSlot[right] = static_cast<uint16_t>(2 * r + 1);
        ParentSlot[p] = kNotInTree;
    }

    void DeleteNode(int p) {
        const int slot = ParentSlot[p];
        if (slot == kNotInTree) return;
        const int left = Links[2 * p], right = Links[2 * p + 1];
        int q;
        if (left == kNil || right == kNil) {
            q = left ^ right ^ kNil;  // the child p has, or NIL
        } else {
            q = left;
            if (Links[2 * q + 1] != kNil) {
                // The largest node of p's left subtree takes p's place.
                do q = Links[2 * q + 1]; while (Links[2 * q + 1] != kNil);
                const int qSlot = ParentSlot[q];
                const int qLeft = Links[2 * q];
                Links[qSlot] = static_cast<uint16_t>(qLeft);
                ParentSlot[qLeft] = static_cast<uint16_t>(qSlot);
                Links[2 * q] = static_cast<uint16_t>(left);
                ParentSlot[left] = static_cast<uint16_t>(2 * q);
            }
            Links[2 * q + 1] = static_cast<uint16_t>(right);
            ParentSlot[right] = static_cast<uint16_t>(2 * q + 1);
        }
        Links[slot] = static_cast<uint16_t>(q);
        ParentSlot[q] = static_cast<uint16_t>(slot);
        ParentSlot[p] = kNotInTree;
    }

    // --- the coder ------------------------------------------------------------------------------

    void Run(CodedStream& s) {
        Out = &s;
        Model.Start();
        BitAcc = 0;
        BitCount = 0;
        MatchPos = 0;
        MatchLen = 0;
        for (int i = 0; i < kRoots; ++i) Links[kRootSlots + i] = kNil;
        for (int i = 0; i < kWindow; ++i) ParentSlot[i] = kNotInTree;
        // The window starts as spaces; everything after them (the look-ahead not yet read, the
        // mirror, the slack) starts as zero bytes.
        std::memset(TextBuf, 0, sizeof TextBuf);
        std::memset(TextBuf, ' ', kStart);

        int r = kStart;
        int s0 = 0;
        int len = 0;
        while (len < kMaxMatch) {
            const uint8_t c = s.ReadCodedByte();
            if (s.EndOfInput) break;
            TextBuf[r + len] = c;
            ++len;
        }
        if (len == 0) return;
        for (int i = 1; i <= kMaxMatch; ++i) InsertNode(r - i);
        InsertNode(r);
        do {
            if (MatchLen > len) MatchLen = static_cast<uint16_t>(len);
            if (MatchLen <= kThreshold) {
                MatchLen = 1;
                EncodeChar(TextBuf[r]);
            } else {
                EncodeChar(255 - kThreshold + MatchLen);
                EncodePosition(MatchPos);
            }
            const int last = MatchLen;
            int i = 0;
            for (; i < last; ++i) {
                const uint8_t c = s.ReadCodedByte();
                if (s.EndOfInput) break;
                DeleteNode(s0);
                TextBuf[s0] = c;
                if (s0 < kMaxMatch - 1) TextBuf[s0 + kWindow] = c;
                s0 = (s0 + 1) & (kWindow - 1);
                r = (r + 1) & (kWindow - 1);
                InsertNode(r);
            }
            while (i < last) {
                ++i;
                DeleteNode(s0);
                s0 = (s0 + 1) & (kWindow - 1);
                r = (r + 1) & (kWindow - 1);
                if (--len > 0) InsertNode(r);
            }
        } while (len > 0);
        FlushBits();
    }
};

// The coder's whole working set, far inside the 4 MiB it may use.
static_assert(sizeof(LzhEncoder) < 64 * 1024);

}  // namespace

void LzhEncode(CodedStream& s) {
    // The working arrays live for this call only, and go however it ends.
    auto work = std::make_unique<LzhEncoder>();
    work->Run(s);
}

}  // namespace ok
