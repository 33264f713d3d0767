#pragma once
// Shared constants of the LZH5 (-lh5-) block format, and a bulk writer onto the coded stream.
//
// The format: LZ77 over an 8192-byte window with matches of 3 to 256 bytes, coded with static
// canonical Huffman codes built for each block of tokens and sent at the head of the block. Bits
// are packed most significant first. A block is:
//   16 bits  number of character-and-length symbols in the block
//   the code lengths of the code-length alphabet   (short form, 19 symbols, 5-bit count, skip)
//   the code lengths of the character-and-length alphabet (character form, 510 symbols)
//   the code lengths of the position alphabet      (short form, 14 symbols, 4-bit count)
//   the symbols; a match symbol is followed by its distance code and extra bits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codecs/coded_stream_internal.h"

namespace ok::lh5 {

constexpr int kDictBits = 13;
constexpr int kDictSize = 1 << kDictBits;  // 8192: the window
constexpr int kMaxMatch = 256;
constexpr int kThreshold = 3;              // shortest match
// Character-and-length alphabet: 0..255 literals, 253 + L a match of length L (256..509).
constexpr int kNC = 256 + kMaxMatch - kThreshold + 1;  // 510
constexpr int kNP = kDictBits + 1;                     // 14: bit counts 0..13 of a distance value
constexpr int kNT = 16 + 3;                            // 19: code-length alphabet
constexpr int kMaxCodeLen = 16;
constexpr int kCharTableBits = 12;
constexpr int kPtTableBits = 8;
constexpr int kTreeNodes = 2 * kNC;  // inner Huffman nodes are numbered from the alphabet size up
constexpr int kCountWidthT = 5;      // count width of the code-length alphabet
constexpr int kCountWidthP = 4;      // count width of the position alphabet
constexpr int kCountWidthC = 9;      // count width of the character alphabet
constexpr int kSkipIndexT = 3;       // zero-skip after the third code-length length

static_assert(kNC == 510);

// Appends n bytes to the coded stream exactly as n calls of WriteCodedByte would: the same budget
// test before each byte, the same buffer hand-over to the destination. The key, the sums and the
// counts are applied by the coded stream to the buffer as a whole.
inline void WriteCodedBytes(CodedStream& s, const uint8_t* p, size_t n) {
    while (n > 0) {
        if (s.OutPos == s.OutLimit_) s.MakeRoom();
        const size_t k = std::min(n, static_cast<size_t>(s.OutLimit_ - s.OutPos));
        std::memcpy(s.OutPos, p, k);
        s.OutPos += k;
        p += k;
        n -= k;
    }
}

}  // namespace ok::lh5
