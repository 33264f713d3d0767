// The LZH encoder: LZSS over a 4096-byte window with matches of 3 to 60 bytes, literals and match
// lengths coded by the adaptive Huffman model, distances by the fixed prefix code plus six bits.
//
// Matches are found in binary search trees of window positions keyed by the 60 bytes that start
// there; a tree is chosen by the first byte and a 4-bit hash of the next two. Each node remembers
// how many leading bytes it shares with its parent (its level), so a descent only compares bytes
// where the key can actually differ from the node; the matches found are those of a full
// comparison. A node whose 60 bytes equal the new key is replaced by the new position, which keeps
// repetitive data from growing deep trees.
#include <bit>
#include <cstring>
#include <memory>

#include "codecs/coded_stream.h"
#include "codecs/lzh_model.h"

namespace ok {

namespace {

using namespace lzh;

constexpr int kRoots = 4096;
constexpr int kFirstRoot = kWindow + 1;                 // 4097
// The window, the 59 mirrored bytes after it, and slack so that 8-byte compares near the end of a
// 60-byte key stay inside the buffer (the slack is never part of a key).
constexpr int kTextSize = kWindow + kMaxMatch + 16;

// Number of leading bytes (at most 60) that a and b share, counting on from `from`, where bytes
// before `from` are known to agree.
inline int CommonLength(const uint8_t* a, const uint8_t* b, int from) {
    int i = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (i < kMaxMatch) {
            uint64_t x, y;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            const uint64_t d = x ^ y;
            if (d != 0) {
                i += std::countr_zero(d) >> 3;
                return i < kMaxMatch ? i : kMaxMatch;
            }
            i += 8;
        }
        return kMaxMatch;
    } else {
        while (i < kMaxMatch && a[i] == b[i]) ++i;
        return i;
    }
}

struct LzhEncoder {
    uint8_t TextBuf[kTextSize];
    int16_t TreeLeft[kWindow + 1];
    int16_t TreeRight[kWindow + 1 + kRoots];
    int16_t TreeParent[kWindow + 2];
    uint8_t TreeLevel[kWindow + 2];
    HuffModel Model;
    uint16_t MatchPos;
    uint16_t MatchLen;
    uint64_t BitAcc;   // pending output bits in the low BitCount bits
    int BitCount;

    TCodingState* Out;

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
    inline void EncodeChar(int c) {
        uint32_t code = 0;
        int len = 0;
        int k = Model.Parent[c + kEntries];
        do {
            code |= static_cast<uint32_t>(k & 1) << len;
            ++len;
            k = Model.Parent[k];
        } while (k != kRoot);
        PutBits(code, len);
        Model.Update(c);
    }

    inline void EncodePosition(unsigned d) {
        const unsigned hi = d >> 6;
        const int len = kPos.len[hi];
        PutBits(((static_cast<uint32_t>(kPos.code[hi]) >> (8 - len)) << 6) | (d & 0x3F), len + 6);
    }

    // --- match finder ---------------------------------------------------------------------------

    inline void SetLevel(int node, int parent) {
        TreeLevel[node] = static_cast<uint8_t>(
            parent >= kFirstRoot ? 1 : CommonLength(TextBuf + node, TextBuf + parent, 1));
    }

    // `child` moves up into the place of `removed` under `parent`.
    inline void FixLevel(int parent, int removed, int child) {
        const int a = TreeLevel[removed];
        const int b = TreeLevel[child];
        if (a == b) {
            TreeLevel[child] = static_cast<uint8_t>(
                parent >= kFirstRoot ? 1 : CommonLength(TextBuf + child, TextBuf + parent, a));
        } else if (a < b) {
            TreeLevel[child] = static_cast<uint8_t>(a);
        }
    }

    inline void LinkInParent(int parent, int old, int now) {
        if (TreeRight[parent] == old)
            TreeRight[parent] = static_cast<int16_t>(now);
        else
            TreeLeft[parent] = static_cast<int16_t>(now);
    }

    void InsertNode(int r) {
        const uint8_t* key = TextBuf + r;
        TreeRight[r] = TreeLeft[r] = kNil;
        int h = key[1] ^ key[2];
        h = (h ^ (h >> 4)) & 0x0F;
        int p = kFirstRoot + key[0] + 256 * h;
        int cmp = 1;
        int i = 1;
        int matchLen = 0;
        unsigned matchPos = MatchPos;
        for (;;) {
            int16_t* link = cmp >= 0 ? &TreeRight[p] : &TreeLeft[p];
            const int child = *link;
            if (child == kNil) {
                *link = static_cast<int16_t>(r);
                TreeParent[r] = static_cast<int16_t>(p);
                TreeLevel[r] = static_cast<uint8_t>(i);
                break;
            }
            p = child;
            const int v = TreeLevel[p];
            if (v < i) {
                i = v;
                cmp = key[v] - TextBuf[p + v];
            } else if (v == i) {
                i = CommonLength(key, TextBuf + p, i);
                cmp = i < kMaxMatch ? key[i] - TextBuf[p + i] : 0;
            }
            if (i > kThreshold) {
                const unsigned dist = ((static_cast<unsigned>(r - p)) & (kWindow - 1)) - 1;
                if (i > matchLen) {
                    matchPos = dist;
                    matchLen = i;
                    if (i >= kMaxMatch) {
                        ReplaceNode(p, r);
                        break;
                    }
                } else if (i == matchLen && dist < matchPos) {
                    matchPos = dist;
                }
            }
        }
        MatchLen = static_cast<uint16_t>(matchLen);
        MatchPos = static_cast<uint16_t>(matchPos);
    }

    // r has the same 60 bytes as p and takes its place.
    void ReplaceNode(int p, int r) {
        TreeLevel[r] = TreeLevel[p];
        const int parent = TreeParent[p];
        TreeParent[r] = static_cast<int16_t>(parent);
        TreeLeft[r] = TreeLeft[p];
        TreeRight[r] = TreeRight[p];
        TreeParent[TreeLeft[p]] = static_cast<int16_t>(r);
        TreeParent[TreeRight[p]] = static_cast<int16_t>(r);
        LinkInParent(parent, p, r);
        TreeParent[p] = kNil;
    }

    void DeleteNode(int p) {
        const int parent = TreeParent[p];
        if (parent == kNil) return;
        int q;
        if (TreeRight[p] == kNil) {
            q = TreeLeft[p];
            if (q != kNil) FixLevel(parent, p, q);
        } else if (TreeLeft[p] == kNil) {
            q = TreeRight[p];
            FixLevel(parent, p, q);
        } else {
            q = TreeLeft[p];
            if (TreeRight[q] != kNil) {
                // q becomes the largest node of p's left subtree.
                do q = TreeRight[q]; while (TreeRight[q] != kNil);
                const int qParent = TreeParent[q];
                const int qLeft = TreeLeft[q];
                if (qLeft != kNil) FixLevel(qParent, q, qLeft);
                SetLevel(TreeLeft[p], q);
                TreeRight[qParent] = static_cast<int16_t>(qLeft);
                TreeParent[qLeft] = static_cast<int16_t>(qParent);
                TreeLeft[q] = TreeLeft[p];
                TreeParent[TreeLeft[p]] = static_cast<int16_t>(q);
            }
            SetLevel(q, parent);
            SetLevel(TreeRight[p], q);
            TreeRight[q] = TreeRight[p];
            TreeParent[TreeRight[p]] = static_cast<int16_t>(q);
        }
        TreeParent[q] = static_cast<int16_t>(parent);
        LinkInParent(parent, p, q);
        TreeParent[p] = kNil;
    }

    // --- the coder ------------------------------------------------------------------------------

    void Run(TCodingState& s) {
        Out = &s;
        Model.Start();
        BitAcc = 0;
        BitCount = 0;
        MatchPos = 0;
        MatchLen = 0;
        for (int i = kFirstRoot; i < kFirstRoot + kRoots; ++i) TreeRight[i] = kNil;
        for (int i = 0; i < kWindow; ++i) TreeParent[i] = kNil;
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

}  // namespace

void LzhEncode(TCodingState& s) {
    // The working arrays live for this call only, and go however it ends.
    auto work = std::make_unique<LzhEncoder>();
    work->Run(s);
}

}  // namespace ok
