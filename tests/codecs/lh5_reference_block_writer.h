/*
 * Turns a stream of literals and matches into Huffman-coded blocks. OutputToken stores each token
 * in BlockBuf and counts its symbols; SendBlock builds the trees from those counts, writes the
 * tables of code lengths and then replays the stored tokens as codes. Full blocks are sent from
 * within OutputToken, but the last one is up to the caller, who must call SendBlock and then
 * FlushBits. The trees share one set of work arrays, and PtLen and PtCode serve first the code
 * lengths and then the positions, so the order of steps in SendBlock matters.
 */
#pragma once
// A plain LZH5 block writer for the reference encoder, written step by step after the algorithm
// with nothing made faster: the heap holds node numbers compared through their frequencies, code
// lengths are counted by a walk down the tree, and bits go out through a one-byte buffer. The
// codec's own block writer (codecs/lh5_block_writer.h) must write the same bits.
#include <cstdint>
#include <vector>

namespace oktest::lh5ref {

// Symbols 0 to 255 are literals; the encoder sends a match of length n as n + 253, so 3 becomes
// 256 and 256 becomes 509.
constexpr int kNC = 510;  // character-and-length alphabet
constexpr int kNP = 14;   // position alphabet
constexpr int kNT = 19;   // code-length alphabet
// A group starts at 16359 at the latest and takes at most 1 + 8 * 3 = 25 bytes, so the last index
// used is 16383.
constexpr int kBlockBufBytes = 16385;

template <typename Sink>
struct PlainBlockWriter {
    Sink& s;

    explicit PlainBlockWriter(Sink& sink) : s(sink) {}

    // Every table starts cleared.
    uint8_t BlockBuf[kBlockBufBytes] = {};
    // The mask starts at 0 so that the first token opens a group.
    int OutputPos = 0, OutputMask = 0, FlagPos = 0;
    // Twice the alphabet, because MakeTree puts the sums of the inner nodes behind the symbols.
    uint16_t CharFreq[2 * kNC] = {}, PosFreq[2 * kNP] = {}, LenFreq[2 * kNT] = {};
    uint16_t Left[2 * kNC] = {}, Right[2 * kNC] = {};
    uint8_t CharLen[kNC] = {}, PtLen[kNT] = {};
    uint16_t CharCode[kNC] = {}, PtCode[kNT] = {};  // left-aligned in 16 bits
    uint8_t SubBitBuf = 0;
    int BitCount = 8;  // free bits in SubBitBuf

    // ---- bits: the top n bits of x go out, most significant first
    void PutCodeBits(int n, uint16_t x) {
        // The bits of x below the top n must be 0, since the final addition takes BitCount bits of
        // x and not just n. With an empty buffer, n = 10 and x = 0xABC0 send 0xAB and leave 0xC0
        // with 6 bits free.
        while (n >= BitCount) {
            n -= BitCount;
            SubBitBuf = static_cast<uint8_t>(SubBitBuf + (x >> (16 - BitCount)));
            x = static_cast<uint16_t>(x << BitCount);
            s.WriteCodedByte(SubBitBuf);
            SubBitBuf = 0;
            BitCount = 8;
        }
        SubBitBuf = static_cast<uint8_t>(SubBitBuf + (x >> (16 - BitCount)));
        BitCount -= n;
    }
    void PutBits(int n, unsigned v) {
        if (n > 0) PutCodeBits(n, static_cast<uint16_t>(v << (16 - n)));
    }
    // Seven zero bits complete any byte that has been begun; on a byte boundary they send nothing.
    void FlushBits() { PutBits(7, 0); }

    static int SignificantBits(unsigned p) {
        int k = 0;
        for (; p != 0; p >>= 1) ++k;
        return k;
    }

    // A group of a flag byte and up to 8 tokens; the block is sent when a group would start at
    // 16360 or beyond.
    void OutputToken(int c, unsigned p) {
        if ((OutputMask >>= 1) == 0) {
            // Tested only between groups, so a flag byte and its tokens always land in the same
            // block.
            if (OutputPos >= 16360) {
                SendBlock();
                OutputPos = 0;
            }
            OutputMask = 0x80;
            BlockBuf[FlagPos = OutputPos++] = 0;
        }
        CharFreq[c] += 1;
        // For a match this keeps c - 256; the flag bit tells SendBlock to add the 256 again.
        BlockBuf[OutputPos++] = static_cast<uint8_t>(c & 0xFF);
        if (c < 256) return;
        BlockBuf[FlagPos] = static_cast<uint8_t>(BlockBuf[FlagPos] | OutputMask);
        PosFreq[SignificantBits(p)] += 1;
        BlockBuf[OutputPos++] = static_cast<uint8_t>(p >> 8);
        BlockBuf[OutputPos++] = static_cast<uint8_t>(p & 0xFF);
    }

    // ---- Huffman trees
    int heap[kNC + 1];
    int heapSize = 0;
    uint16_t* freq = nullptr;
    int sortedList[kNC];
    int sortedCount = 0;
    int depthCount[17];
    int treeDepth = 0;
    int alphabet = 0;

    // Sifts down in a heap that starts at index 1 with the smallest frequency on top. On a tie the
    // left child is preferred and an equal parent stays put; changing either comparison can change
    // the code lengths and with them the output.
    void DownHeap(int i) {
        const int k = heap[i];
        while (2 * i <= heapSize) {
            int j = 2 * i;
            if (j < heapSize && freq[heap[j]] > freq[heap[j + 1]]) ++j;
            if (freq[k] <= freq[heap[j]]) break;
            heap[i] = heap[j];
            i = j;
        }
        heap[i] = k;
    }

    void CountLen(int i) {
        if (i < alphabet) {
            // Leaves deeper than 16 are counted as 16, which makes the code too full; MakeLen
            // repairs that.
            depthCount[treeDepth < 16 ? treeDepth : 16]++;
        } else {
            ++treeDepth;
            CountLen(Left[i]);
            CountLen(Right[i]);
            --treeDepth;
        }
    }

    void MakeLen(int root, uint8_t* len) {
        for (int& c : depthCount) c = 0;
        treeDepth = 0;
        CountLen(root);
        unsigned cum = 0;
        // A full code adds up to 65536, which the mask turns into 0; what is left is the excess.
        // Leaves at depths 1 to 16 plus two at 17 give three at depth 16 and a sum of 65537, so an
        // excess of 1.
        for (int i = 1; i <= 16; ++i) cum += static_cast<unsigned>(depthCount[i]) << (16 - i);
        cum &= 0xFFFF;
        if (cum != 0) {
            depthCount[16] -= static_cast<int>(cum);
            do {
                for (int i = 15; i > 0; --i) {
                    if (depthCount[i] != 0) {
                        // Turns one leaf at depth i into two at i + 1, which makes up for the leaf
                        // taken from depth 16 and lowers the sum by 1. In the example, depth 15
                        // goes from 1 to 0 and depth 16 from 3 to 2 to 4.
                        depthCount[i]--;
                        depthCount[i + 1] += 2;
                        break;
                    }
                }
            } while (--cum != 0);
        }
        // sortedList runs from rare to frequent, so the longest codes go to the rarest symbols.
        int next = 0;
        for (int i = 16; i > 0; --i)
            for (int k = depthCount[i]; k > 0; --k) len[sortedList[next++]] = static_cast<uint8_t>(i);
    }

    // Relies on depthCount as MakeLen left it. Codes of one length are consecutive in symbol
    // order: lengths 1, 2, 2 give 0x0000, 0x8000 and 0xC000.
    void MakeCode(int n, const uint8_t* len, uint16_t* code) {
        uint16_t start[18];
        start[1] = 0;
        for (int i = 1; i <= 16; ++i) start[i + 1] = static_cast<uint16_t>(start[i] + (depthCount[i] << (16 - i)));
        for (int i = 0; i < n; ++i) {
            if (len[i] == 0) continue;
            code[i] = start[len[i]];
            start[len[i]] = static_cast<uint16_t>(start[len[i]] + (1u << (16 - len[i])));
        }
    }

    // Returns the root, which is n or more for a real tree. With a single used symbol it returns
    // that symbol, and with none 0; all lengths are then 0. f needs room for 2 * n entries.
    int MakeTree(int n, uint16_t* f, uint8_t* len, uint16_t* code) {
        alphabet = n;
        freq = f;
        int avail = n;
        heapSize = 0;
        heap[1] = 0;
        for (int i = 0; i < n; ++i) {
            len[i] = 0;
            if (f[i] != 0) heap[++heapSize] = i;
        }
        if (heapSize < 2) {
            // Must be 0: PutCodeBits adds the bits of x even for a length of 0.
            code[heap[1]] = 0;
            return heap[1];
        }
        for (int i = heapSize / 2; i >= 1; --i) DownHeap(i);
        sortedCount = 0;
        int k;
        do {
            const int i = heap[1];
            if (i < n) sortedList[sortedCount++] = i;
            heap[1] = heap[heapSize--];
            DownHeap(1);
            // The second smallest is only read here; the new node then overwrites it at the top.
            const int j = heap[1];
            if (j < n) sortedList[sortedCount++] = j;
            k = avail++;
            f[k] = static_cast<uint16_t>(f[i] + f[j]);
            heap[1] = k;
            DownHeap(1);
            Left[k] = static_cast<uint16_t>(i);
            Right[k] = static_cast<uint16_t>(j);
        } while (heapSize > 1);
        MakeLen(k, len);
        MakeCode(n, len, code);
        return k;
    }

    // ---- the tables of code lengths
    int UsedCharLengths() const {
        int n = kNC;
        while (n > 0 && CharLen[n - 1] == 0) --n;
        return n;
    }

    // The character lengths as code-length symbols: a length k is symbol k + 2; a run of r zero
    // lengths is r times symbol 0 (r up to 2), symbol 1 and 4 bits of r - 3 (up to 18), symbols
    // 0 and 1 and 4 bits of 15 (19), or symbol 2 and 9 bits of r - 20.
    struct LengthSymbol {
        int symbol, bits;
        unsigned value;
    };
    std::vector<LengthSymbol> LengthSymbols() const {
        std::vector<LengthSymbol> out;
        const int n = UsedCharLengths();
        int i = 0;
        while (i < n) {
            if (CharLen[i] != 0) {
                out.push_back({CharLen[i] + 2, 0, 0});
                ++i;
                continue;
            }
            int end = i;
            while (end < n && CharLen[end] == 0) ++end;
            const int r = end - i;
            i = end;
            // Symbol 1 reaches only to 18 and symbol 2 starts at 20, so 19 is split into 1 + 18.
            if (r == 19) {
                out.push_back({0, 0, 0});
                out.push_back({1, 4, 15});
            } else if (r >= 20) {
                out.push_back({2, 9, static_cast<unsigned>(r - 20)});
            } else if (r >= 3) {
                out.push_back({1, 4, static_cast<unsigned>(r - 3)});
            } else {
                for (int m = 0; m < r; ++m) out.push_back({0, 0, 0});
            }
        }
        return out;
    }

    void CountLenFreq() {
        for (int i = 0; i < kNT; ++i) LenFreq[i] = 0;
        for (const auto& l : LengthSymbols()) LenFreq[l.symbol]++;
    }

    void WritePtLen(int n, int nbit, int special) {
        while (n > 0 && PtLen[n - 1] == 0) --n;
        PutBits(nbit, static_cast<unsigned>(n));
        for (int i = 0; i < n;) {
            const int k = PtLen[i++];
            if (k <= 6) PutBits(3, static_cast<unsigned>(k));
            else PutBits(k - 3, (1u << (k - 3)) - 2);
            // After the third length, two bits tell how many of the next three are 0 and left out.
            // Passing -1 turns this off.
            if (i == special) {
                while (i < 6 && PtLen[i] == 0) ++i;
                PutBits(2, static_cast<unsigned>(i - 3));
            }
        }
    }

    // Needs the code-length code in PtLen and PtCode, so it must run before the position tree
    // replaces them.
    void WriteCharLen() {
        PutBits(9, static_cast<unsigned>(UsedCharLengths()));
        for (const auto& l : LengthSymbols()) {
            PutCodeBits(PtLen[l.symbol], PtCode[l.symbol]);
            PutBits(l.bits, l.value);
        }
    }

    void SendBlock() {
        int root = MakeTree(kNC, CharFreq, CharLen, CharCode);
        // The root's frequency is the number of tokens, also when the root is a lone symbol.
        const int size = CharFreq[root];
        PutBits(16, static_cast<unsigned>(size));
        if (root >= kNC) {
            CountLenFreq();
            root = MakeTree(kNT, LenFreq, PtLen, PtCode);
            if (root >= kNT) {
                WritePtLen(kNT, 5, 3);
            } else {
                PutBits(5, 0);
                PutBits(5, static_cast<unsigned>(root));
            }
            WriteCharLen();
        } else {
            // With one distinct symbol both tables are sent as a count of 0 and a value, and each
            // token's character code takes no bits.
            PutBits(5, 0);
            PutBits(5, 0);
            PutBits(9, 0);
            PutBits(9, static_cast<unsigned>(root));
        }
        root = MakeTree(kNP, PosFreq, PtLen, PtCode);
        if (root >= kNP) {
            WritePtLen(kNP, 4, -1);
        } else {
            PutBits(4, 0);
            PutBits(4, static_cast<unsigned>(root));
        }
        int pos = 0;
        unsigned flags = 0;
        for (int i = 0; i < size; ++i) {
            if (i % 8 == 0) flags = BlockBuf[pos++];
            else flags <<= 1;
            if (flags & 0x80) {
                const int c = BlockBuf[pos++] + 256;
                PutCodeBits(CharLen[c], CharCode[c]);
                const unsigned p = (static_cast<unsigned>(BlockBuf[pos]) << 8) + BlockBuf[pos + 1];
                pos += 2;
                const int k = SignificantBits(p);
                PutCodeBits(PtLen[k], PtCode[k]);
                // The top bit is implied by k: p = 5 has k = 3 and sends 01. Positions 0 and 1
                // need no extra bits.
                if (k > 1) PutBits(k - 1, p & ((1u << (k - 1)) - 1));
            } else {
                const int c = BlockBuf[pos++];
                PutCodeBits(CharLen[c], CharCode[c]);
            }
        }
        // Only the symbol counts need clearing; the sums behind them are written again before they
        // are read.
        for (int i = 0; i < kNC; ++i) CharFreq[i] = 0;
        for (int i = 0; i < kNP; ++i) PosFreq[i] = 0;
    }
};

}  // namespace oktest::lh5ref
