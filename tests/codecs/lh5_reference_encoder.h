#pragma once
// A plain, unoptimised LZH5 encoder over bytes in memory, written step by step after the
// algorithm: the match tree with its hash chains and position percolation and lazy matching, and
// a plain block writer of its own (lh5_reference_block_writer.h). Tests compare the codec's
// encoder against it byte for byte, which checks the codec's match finder and its block writer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/codecs/lh5_reference_block_writer.h"

namespace oktest::lh5ref {

constexpr int kDictBits = 13;
constexpr int kDictSize = 1 << kDictBits;
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3;

// Byte source and sink with the coded stream's end-of-input signal.
struct Io {
    const std::vector<uint8_t>* in = nullptr;
    size_t pos = 0;
    bool EndOfInput = false;
    std::vector<uint8_t> out;
    uint8_t ReadCodedByte() {
        if (pos == in->size()) {
            EndOfInput = true;
            return 0;
        }
        EndOfInput = false;
        return (*in)[pos++];
    }
    void WriteCodedByte(uint8_t b) { out.push_back(b); }
};

// Window layout: 0..8191 the window behind, 8192..16383 the positions being coded, then 256 bytes
// of lookahead and one spare byte.
constexpr int kWindowBytes = 2 * kDictSize + kMaxMatch + 1;  // 16641
constexpr int kFirstPos = kDictSize + kMaxMatch;             // 8448: where coding starts
constexpr int kFrameEnd = 2 * kDictSize;                     // 16384: where the window slides
constexpr int kLookaheadEnd = 2 * kDictSize + kMaxMatch;     // 16640
// Match tree node numbers: inner nodes 1..8191, roots 8192 + first byte, leaves 8192..16383 (a
// window position); 0 is none. Leaves and roots share numbers but never the same arrays' roles.
constexpr int kRootBase = kDictSize;
constexpr int kNodeSlots = kDictSize + 256 + 1;  // 8449: inner nodes and roots
constexpr int kLeafSlots = 2 * kDictSize + 1;    // 16385: inner nodes and leaves
// Chains of children, one per (parent, first byte) hash; heads follow the leaves in NodeNext.
constexpr int kHashBase = 2 * kDictSize;                  // 16384
constexpr int kHashSlots = kDictSize + 256 + 16 * 255 + 1;  // covers q + 16c for every q, c
constexpr int kNextSlots = kHashBase + kHashSlots;          // 28913
constexpr uint16_t kPercolate = 0x8000;  // NodePosition: still to be carried up to the parent

inline int Hash(int q, int c) { return q + (c << 4) + kHashBase; }

struct Lh5Encoder : PlainBlockWriter<Io> {
    // ---- match finder ----
    uint8_t Window[kWindowBytes];
    uint8_t NodeLevel[kNodeSlots];
    uint8_t ChildCount[kNodeSlots];
    uint16_t NodePosition[kNodeSlots];
    uint16_t NodeParent[kLeafSlots];
    uint16_t NodePrev[kLeafSlots];
    uint16_t NodeNext[kNextSlots];
    int CurPos = kFirstPos;
    int MatchPos = 0;
    int MatchLen = 0;
    int Remainder = 0;
    int FreeNode = 1;


    explicit Lh5Encoder(Io& state) : PlainBlockWriter<Io>(state) {
        std::memset(Window, 0, sizeof Window);
        std::memset(NodeLevel, 0, sizeof NodeLevel);
        std::memset(ChildCount, 0, sizeof ChildCount);
        std::memset(NodePosition, 0, sizeof NodePosition);
        std::memset(NodeParent, 0, sizeof NodeParent);
        std::memset(NodePrev, 0, sizeof NodePrev);
        std::memset(NodeNext, 0, sizeof NodeNext);
    }

    // =============================== bit writer ===============================




    // =============================== match tree ===============================

    void InitSlide() {
        for (int i = kRootBase; i < kRootBase + 256; ++i) {
            NodeLevel[i] = 1;
            NodePosition[i] = 0;
        }
        for (int i = kDictSize; i < 2 * kDictSize; ++i) NodeParent[i] = 0;
        FreeNode = 1;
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
        NodePrev[t] = static_cast<uint16_t>(r);
        NodePrev[r] = static_cast<uint16_t>(h);
        NodeParent[r] = static_cast<uint16_t>(q);
        ChildCount[q]++;
    }

    // Puts node n in old's place in old's chain.
    inline void TakePlace(int n, int old) {
        const int p = NodePrev[old];
        const int x = NodeNext[old];
        NodePrev[n] = static_cast<uint16_t>(p);
        NodeNext[p] = static_cast<uint16_t>(n);
        NodeNext[n] = static_cast<uint16_t>(x);
        NodePrev[x] = static_cast<uint16_t>(n);
    }

    inline void Unlink(int r) {
        const int p = NodePrev[r];
        const int x = NodeNext[r];
        NodeNext[p] = static_cast<uint16_t>(x);
        NodePrev[x] = static_cast<uint16_t>(p);
    }

    void SplitNode(int old) {
        const int m = FreeNode;
        FreeNode = NodeNext[m];
        ChildCount[m] = 0;
        TakePlace(m, old);
        NodeParent[m] = NodeParent[old];
        NodeLevel[m] = static_cast<uint8_t>(MatchLen);
        NodePosition[m] = static_cast<uint16_t>(CurPos);
        MakeChild(m, Window[MatchPos + MatchLen], old);
        MakeChild(m, Window[CurPos + MatchLen], CurPos);
    }

    // A position from the tree at or after CurPos lies in the previous frame of the window.
    inline int Wrap(int p) const { return p >= CurPos ? p - kDictSize : p; }

    // Inserts CurPos and leaves its longest match in MatchLen and MatchPos.
    void InsertNode() {
        int q, r;
        if (MatchLen >= 4) {
            // The previous position matched 4 or more: this one matches one less, in the same
            // part of the tree.
            --MatchLen;
            r = (MatchPos + 1) | kDictSize;
            while ((q = NodeParent[r]) == 0) r = NodeNext[r];  // past replaced leaves
            while (NodeLevel[q] >= MatchLen) {
                r = q;
                q = NodeParent[q];
            }
            int t = q;
            while (NodePosition[t] & kPercolate) {
                NodePosition[t] = static_cast<uint16_t>(CurPos);
                t = NodeParent[t];
            }
            if (t < kRootBase) NodePosition[t] = static_cast<uint16_t>(CurPos | kPercolate);
        } else {
            q = Window[CurPos] + kRootBase;
            const int c = Window[CurPos + 1];
            r = ChildOf(q, c);
            if (r == 0) {
                MakeChild(q, c, CurPos);
                MatchLen = 1;
                return;
            }
            MatchLen = 2;
        }
        for (;;) {
            int limit;
            if (r >= kDictSize) {
                limit = kMaxMatch;
                MatchPos = r;
            } else {
                limit = NodeLevel[r];
                MatchPos = NodePosition[r] & 0x7FFF;
            }
            MatchPos = Wrap(MatchPos);
            const uint8_t* a = Window + CurPos;
            const uint8_t* b = Window + MatchPos;
            while (MatchLen < limit) {
                if (a[MatchLen] != b[MatchLen]) {
                    SplitNode(r);
                    return;
                }
                ++MatchLen;
            }
            if (MatchLen >= kMaxMatch) break;
            NodePosition[r] = static_cast<uint16_t>(CurPos);
            q = r;
            const int c = Window[CurPos + MatchLen];
            r = ChildOf(q, c);
            if (r == 0) {
                MakeChild(q, c, CurPos);
                return;
            }
            ++MatchLen;
        }
        // A full-length match: CurPos replaces the leaf r, which keeps a link to its successor.
        TakePlace(CurPos, r);
        NodeParent[CurPos] = static_cast<uint16_t>(q);
        NodeParent[r] = 0;
        NodeNext[r] = static_cast<uint16_t>(CurPos);
    }

    // Removes the leaf CurPos (the position 8192 back) before the position is reused.
    void DeleteNode() {
        if (NodeParent[CurPos] == 0) return;
        Unlink(CurPos);
        const int r = NodeParent[CurPos];
        NodeParent[CurPos] = 0;
        ChildCount[r]--;
        if (r >= kRootBase || ChildCount[r] >= 2) return;
        // r has one child left and is dissolved; the newest position below it is carried up.
        const int t = Wrap(NodePosition[r] & 0x7FFF);
        int sp = t;
        int q = NodeParent[r];
        int u;
        while ((u = NodePosition[q]) & kPercolate) {
            u = Wrap(u & 0x7FFF);
            if (u > sp) sp = u;
            NodePosition[q] = static_cast<uint16_t>(sp | kDictSize);
            q = NodeParent[q];
        }
        if (q < kRootBase) {
            u = Wrap(u);
            if (u > sp) sp = u;
            NodePosition[q] = static_cast<uint16_t>(sp | kDictSize | kPercolate);
        }
        const int child = ChildOf(r, Window[t + NodeLevel[r]]);
        Unlink(child);
        TakePlace(child, r);
        NodeParent[child] = NodeParent[r];
        NodeParent[r] = 0;
        NodeNext[r] = static_cast<uint16_t>(FreeNode);
        FreeNode = r;
    }

    void GetNextMatch() {
        --Remainder;
        if (++CurPos == kFrameEnd) {
            std::memmove(Window, Window + kDictSize, kDictSize + kMaxMatch);
            int n = 0;
            for (int i = kFirstPos; i < kLookaheadEnd; ++i) {
                const uint8_t b = s.ReadCodedByte();
                Window[i] = b;
                if (s.EndOfInput) break;
                ++n;
            }
            Remainder += n;
            CurPos = kDictSize;
        }
        DeleteNode();
        InsertNode();
    }

    // =============================== block assembly ===============================


    // =============================== driver ===============================

    void Run() {
        InitSlide();
        // First fill: 8192 bytes from 8448 on; spaces past the end of a short input.
        for (int j = kFirstPos; j < kLookaheadEnd; ++j) {
            const uint8_t b = s.ReadCodedByte();
            if (s.EndOfInput) {
                Window[j] = ' ';
            } else {
                Window[j] = b;
                ++Remainder;
            }
        }
        if (Remainder == 0) return;  // empty input: no output at all
        MatchPos = 0;
        MatchLen = 0;
        InsertNode();
        while (Remainder > 0) {
            int lastLen = MatchLen;
            const int lastPos = MatchPos;
            GetNextMatch();
            if (MatchLen > Remainder) MatchLen = Remainder;
            if (MatchLen > lastLen || lastLen < kThreshold) {
                OutputToken(Window[CurPos - 1], 0);
            } else {
                OutputToken(lastLen + (256 - kThreshold),
                            static_cast<unsigned>(CurPos - lastPos - 2) & (kDictSize - 1));
                while (--lastLen > 0) GetNextMatch();
                if (MatchLen > Remainder) MatchLen = Remainder;
            }
        }
        SendBlock();
        FlushBits();
    }
};


inline std::vector<uint8_t> Encode(const std::vector<uint8_t>& input) {
    Io io;
    io.in = &input;
    auto e = std::make_unique<Lh5Encoder>(io);
    e->Run();
    return std::move(io.out);
}

}  // namespace oktest::lh5ref
