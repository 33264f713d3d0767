#pragma once
// Shared pieces of the LZH codec: the constants of the sliding window, the adaptive Huffman model
// that codes literals and match lengths, and the fixed prefix code of the match distances.
//
// The model is a Huffman tree of 627 entries kept in non-decreasing order of frequency (the
// sibling property): children come in pairs at an even entry and the next one, the root is the
// last entry, and every coded symbol raises the counts on its path, swapping an entry with the
// last one of its frequency run when it overtakes it. When the root count reaches 0x8000 every
// leaf count is halved and the tree is rebuilt.
#include <array>
#include <cstdint>

namespace ok::lzh {

constexpr int kWindow = 4096;                                 // N: the sliding window
constexpr int kMaxMatch = 60;                                 // F: the longest match
constexpr int kThreshold = 2;                                 // matches are longer than this
constexpr int kNil = kWindow;                                 // no node
constexpr int kStart = kWindow - kMaxMatch;                   // 4036: first coded position
constexpr int kSymbols = 256 - kThreshold + kMaxMatch;        // 314: literals and lengths 3..60
constexpr int kEntries = 2 * kSymbols - 1;                    // 627: entries of the tree
constexpr int kRoot = kEntries - 1;                           // 626
constexpr uint16_t kRebuildAt = 0x8000;                       // root count that halves the model

// Distance value d (0..4095): code[d >> 6] (left-aligned in 8 bits) in len[d >> 6] bits, then
// the low 6 bits of d. The code is canonical: lengths 3, 4 (x3), 5 (x8), 6 (x12), 7 (x24) and
// 8 (x16), assigned in order of the upper distance bits. decCode and decLen give, for each first
// byte of a coded distance, the upper 6 bits of d and the length of the prefix code.
struct PosTables {
    std::array<uint8_t, 64> len{};
    std::array<uint8_t, 64> code{};
    std::array<uint8_t, 256> decCode{};
    std::array<uint8_t, 256> decLen{};
};

constexpr PosTables MakePosTables() {
    PosTables t;
    for (int i = 0; i < 64; ++i)
        t.len[i] = static_cast<uint8_t>(i == 0 ? 3 : i < 4 ? 4 : i < 12 ? 5 : i < 24 ? 6 : i < 48 ? 7 : 8);
    int code = 0;
    for (int i = 0; i < 64; ++i) {
        t.code[i] = static_cast<uint8_t>(code);
        code += 1 << (8 - t.len[i]);
    }
    for (int i = 0; i < 64; ++i) {
        const int span = 1 << (8 - t.len[i]);
        for (int b = t.code[i]; b < t.code[i] + span; ++b) {
            t.decCode[b] = static_cast<uint8_t>(i);
            t.decLen[b] = t.len[i];
        }
    }
    return t;
}

inline constexpr PosTables kPos = MakePosTables();
static_assert(kPos.code[1] == 0x20 && kPos.code[4] == 0x50 && kPos.code[12] == 0x90 &&
              kPos.code[24] == 0xC0 && kPos.code[48] == 0xF0 && kPos.code[63] == 0xFF);

struct HuffModel {
    // Counts, followed by sentinels 0xFFFF (more than one, so that counts can be read in groups
    // of eight from any entry).
    static constexpr int kFreqPad = 9;
    uint16_t Freq[kEntries + kFreqPad];
    uint16_t Parent[kEntries + kSymbols + 1];  // [0, 627): parent entry; [627, 941): leaf entry of symbol
    uint16_t Child[kEntries + 1];      // inner: first child entry; leaf: 627 + symbol

    void Start();
    // Counts symbol c (0..313), rebuilding first when the root count has reached kRebuildAt.
    void Update(int c);
    // The same as Update(c), given the entries on the path from the root to c's leaf as the
    // tree stands: path[0] is the root's child, path[n - 1] the leaf's entry. As long as no
    // entry changes places, the counts are raised along the known path without following
    // parent links one load after the other.
    inline void UpdatePath(int c, const uint16_t* path, int n);
    void Rebuild();

    // Raises the counts from entry k (always counted) up to the root, swapping where an entry
    // overtakes the next.
    void CountFrom(int k);
    // Entry k, just raised to f, overtook entry k + 1: it changes places with the last entry
    // still below f. Returns the entry where k's subtree now stands.
    int Promote(int k, uint16_t f);
};

// Longest code the coders keep on their fast paths. The model never reaches it: the root count
// stays at or below 2^15 and a leaf at depth d of a Huffman tree needs a root count of at least
// Fibonacci(d + 2), so codes are at most 21 bits long. Longer ones would take a slow path.
constexpr int kMaxDepth = 32;

inline void HuffModel::UpdatePath(int c, const uint16_t* path, int n) {
    if (Freq[kRoot] == kRebuildAt) {
        Update(c);
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        const int k = path[i];
        const uint16_t f = ++Freq[k];
        if (f > Freq[k + 1]) [[unlikely]] {
            CountFrom(Parent[Promote(k, f)]);
            return;
        }
    }
    ++Freq[kRoot];  // the root never moves: the sentinel after it is larger than any count
}

}  // namespace ok::lzh
