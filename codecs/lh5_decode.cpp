// LZH5 decoder: reads the -lh5- block format and writes ExpandedSize bytes (a last match that
// passes the size is cut there).
//
// Bits are taken from the input buffer of the coded stream into a 64-bit accumulator. The
// accumulator only reads ahead within bytes the input buffer already holds; a refill of the
// buffer (with its progress call and possible veto) is asked for exactly when the next 16 bits
// need a byte that has not been read, as a reader that keeps a 16-bit window would. Once the input
// has ended, zero bits follow; a decoder that uses them up (more than a few bytes' worth past the
// end, which no sound entry does) raises ECodedDataEnded. Read-ahead bytes that were never needed
// are handed back to the buffer at the end, so the coded stream is left as byte-wise reading
// would leave it.
//
// Expanded bytes go into a linear buffer that keeps the last 8192 bytes in front of the write
// position; it is passed on to the coded stream in large pieces, always before a block head is
// read (so that a damaged table raises before any byte of its block is written) and before the
// input buffer is refilled (so that the destination sees what byte-wise writing would have sent).
//
// Damaged tables raise ELZHBadDecodeTable: code lengths that do not fill the code space exactly,
// counts above an alphabet's size, a single symbol outside its alphabet, a length above 16, a
// zero run past the 510 character lengths. No table or tree index can leave its array, and every
// tree walk ends, whatever the input.
#include <cstring>
#include <new>
#include <type_traits>
#include <memory>

#include "codecs/coded_stream_internal.h"
#include "codecs/lh5_common.h"

namespace ok {

namespace {

using namespace lh5;

constexpr int kOutChunk = 1 << 16;  // expanded bytes gathered before they are passed on
constexpr int kOutSlack = 512;      // room for the last match (256) and the 8-byte copies

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

struct Lh5Decoder {
    CodedStream& s;

    // Bit reader. The next bit of the stream is bit 63 of acc; `bits` of acc are valid (at least
    // 16 between calls) and the bits below them are zero or the same bytes that will be loaded
    // there next.
    uint64_t acc = 0;
    int bits = 0;
    bool ended = false;

    uint32_t blockSize = 0;  // symbols left in the current block

    uint16_t CharTable[1 << kCharTableBits];
    uint16_t PtTable[1 << kPtTableBits];
    uint16_t CodeLeft[kTreeNodes];
    uint16_t CodeRight[kTreeNodes];
    uint8_t CharLen[kNC];
    uint8_t PtLen[kNT];

    // Expanded bytes: window[0 .. w) with at least kDictSize bytes of history before w.
    int w = kDictSize;
    int outFrom = kDictSize;  // window[outFrom .. w) not yet passed on
    uint8_t window[kDictSize + kOutChunk + kOutSlack];

    explicit Lh5Decoder(CodedStream& state) : s(state) {
        std::memset(CharTable, 0, sizeof CharTable);
        std::memset(PtTable, 0, sizeof PtTable);
        std::memset(CodeLeft, 0, sizeof CodeLeft);
        std::memset(CodeRight, 0, sizeof CodeRight);
        std::memset(CharLen, 0, sizeof CharLen);
        std::memset(PtLen, 0, sizeof PtLen);
        std::memset(window, ' ', kDictSize);  // the window starts filled with spaces
    }

    // ---- output ----

    void PassOn() {
        if (w > outFrom) WriteCodedBytes(s, window + outFrom, static_cast<size_t>(w - outFrom));
        outFrom = w;
    }

    // Keeps the buffer from overflowing: passes everything on and moves the history down.
    inline void MakeWindowRoom() {
        if (w < kDictSize + kOutChunk) return;
        PassOn();
        std::memmove(window, window + w - kDictSize, kDictSize);
        w = outFrom = kDictSize;
    }

    // ---- bits ----

    [[gnu::noinline]] void Refill() {
        if (ended) {
            // Zero bits again: the bits consumed since the input ended are far more than a sound
            // entry leaves over, so this raises.
            s.ReadPastEnd((64 - bits) / 8);
            bits = 64;
            return;
        }
        while (bits <= 56) {
            const ptrdiff_t have = s.InEnd - s.InPos;
            if (have >= 8) {
                const int take = (64 - bits) >> 3;
                acc |= LoadBE64(s.InPos) >> bits;
                s.InPos += take;
                bits += take * 8;
                return;
            }
            if (have > 0) {
                acc |= static_cast<uint64_t>(*s.InPos++) << (56 - bits);
                bits += 8;
                continue;
            }
            // The buffer is used up: ask for more only when the next 16 bits need it.
            if (bits >= 16) return;
            PassOn();
            const uint8_t b = s.ReadCodedByte();
            if (s.EndOfInput) {
                ended = true;
                acc = bits > 0 ? acc & (~uint64_t{0} << (64 - bits)) : 0;
                bits = 64;
                return;
            }
            acc |= static_cast<uint64_t>(b) << (56 - bits);
            bits += 8;
        }
    }

    inline uint32_t Peek16() const { return static_cast<uint32_t>(acc >> 48); }

    inline void Consume(int n) {
        acc <<= n;
        bits -= n;
        if (bits < 16) Refill();
    }

    inline uint32_t GetBits(int n) {
        if (n == 0) return 0;
        const uint32_t v = static_cast<uint32_t>(acc >> (64 - n));
        Consume(n);
        return v;
    }

    // Gives the bytes read ahead but never needed back to the input buffer.
    void HandBack() {
        if (ended) return;
        const int spare = (bits - 16) / 8;
        if (spare <= 0) return;
        s.InPos -= spare;
    }

    // ---- tables ----

    [[noreturn]] static void Bad() { throw ELZHBadDecodeTable(); }

    // n (a power of two) table entries of one symbol. A code's entries start at a multiple of
    // their count, so four or more are filled eight bytes at a time: a small file's block spends
    // much of its decoding time building its 4096-entry table.
    static inline void FillEntries(uint16_t* at, uint32_t n, uint16_t symbol) {
        if (n < 4) {
            for (uint32_t i = 0; i < n; ++i) at[i] = symbol;
            return;
        }
        const uint64_t four = 0x0001000100010001ull * symbol;
        for (uint32_t i = 0; i < n; i += 4) std::memcpy(at + i, &four, sizeof four);
    }

    // Builds the lookup table of a canonical code: codes up to tablebits long fill table entries
    // directly; longer ones hang off a table entry as a small binary tree in CodeLeft/CodeRight,
    // whose node numbers run from nchar up. The lengths must fill the code space exactly (or all
    // be zero, which leaves a table of symbol 0 with no bits).
    void MakeTable(int nchar, const uint8_t* bitlen, int tablebits, uint16_t* table) {
        uint32_t count[17] = {0};
        for (int i = 0; i < nchar; ++i) count[bitlen[i]]++;
        uint32_t start[18];
        start[1] = 0;
        for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
        // Full precision: a sum that wraps 16 bits to 0 is an over-filled code, not a full one.
        if (start[17] != 0x10000 && start[17] != 0) Bad();

        const int shift = 16 - tablebits;
        uint32_t weight[17];
        for (int i = 1; i <= tablebits; ++i) {
            start[i] >>= shift;
            weight[i] = 1u << (tablebits - i);
        }
        for (int i = tablebits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);

        const uint32_t tableSize = 1u << tablebits;
        const uint32_t filled = start[tablebits + 1] >> shift;
        for (uint32_t i = filled; i < tableSize; ++i) table[i] = 0;

        int avail = nchar;
        const uint32_t firstTreeBit = 1u << (15 - tablebits);
        for (int ch = 0; ch < nchar; ++ch) {
            const int len = bitlen[ch];
            if (len == 0) continue;
            const uint32_t k = start[len];
            const uint32_t next = k + weight[len];
            if (len <= tablebits) {
                if (next > tableSize) Bad();
                FillEntries(table + k, weight[len], static_cast<uint16_t>(ch));
            } else {
                if ((k >> shift) >= tableSize) Bad();
                uint16_t* cell = &table[k >> shift];
                uint32_t bit = firstTreeBit;
                for (int n = len - tablebits; n > 0; --n) {
                    if (*cell == 0) {
                        if (avail >= kTreeNodes) Bad();
                        CodeLeft[avail] = CodeRight[avail] = 0;
                        *cell = static_cast<uint16_t>(avail++);
                    } else if (*cell < nchar || *cell >= kTreeNodes) {
                        Bad();  // a shorter code is a prefix of this one
                    }
                    cell = (k & bit) ? &CodeRight[*cell] : &CodeLeft[*cell];
                    bit >>= 1;
                }
                *cell = static_cast<uint16_t>(ch);
            }
            start[len] = next;
        }
    }

    // Follows the tree below a table entry: bits of `peek` from `mask` downward, then (never with
    // a sound table) left links; node numbers only grow along a walk, so it ends.
    inline int Walk(int j, int nchar, uint32_t peek, uint32_t mask) const {
        while (j >= nchar) {
            j = (peek & mask) ? CodeRight[j] : CodeLeft[j];
            mask >>= 1;
        }
        return j;
    }

    // Code lengths of a short alphabet (code lengths, or positions) into PtLen, and PtTable.
    void ReadPtLen(int nn, int nbit, int special) {
        const int n = static_cast<int>(GetBits(nbit));
        if (n == 0) {
            const int c = static_cast<int>(GetBits(nbit));
            if (c >= nn) Bad();
            std::memset(PtLen, 0, static_cast<size_t>(nn));
            for (auto& e : PtTable) e = static_cast<uint16_t>(c);
            return;
        }
        if (n > nn) Bad();
        int i = 0;
        while (i < n) {
            const uint32_t peek = Peek16();
            int c = static_cast<int>(peek >> 13);
            if (c == 7) {
                uint32_t mask = 1u << 12;
                while (mask & peek) {
                    mask >>= 1;
                    ++c;
                }
                if (c > kMaxCodeLen) Bad();
            }
            Consume(c < 7 ? 3 : c - 3);
            PtLen[i++] = static_cast<uint8_t>(c);
            if (i == special) {
                int z = static_cast<int>(GetBits(2));
                while (z-- > 0) PtLen[i++] = 0;  // i stays below 7
            }
        }
        while (i < nn) PtLen[i++] = 0;
        MakeTable(nn, PtLen, kPtTableBits, PtTable);
    }

    void ReadCharLen() {
        const int n = static_cast<int>(GetBits(kCountWidthC));
        if (n == 0) {
            const int c = static_cast<int>(GetBits(kCountWidthC));
            if (c >= kNC) Bad();
            std::memset(CharLen, 0, kNC);
            for (auto& e : CharTable) e = static_cast<uint16_t>(c);
            return;
        }
        if (n > kNC) Bad();
        int i = 0;
        while (i < n) {
            const uint32_t peek = Peek16();
            int c = PtTable[peek >> 8];
            if (c >= kNT) c = Walk(c, kNT, peek, 0x80);
            Consume(PtLen[c]);
            if (c <= 2) {
                int run;
                if (c == 0)
                    run = 1;
                else if (c == 1)
                    run = static_cast<int>(GetBits(4)) + 3;
                else
                    run = static_cast<int>(GetBits(kCountWidthC)) + 20;
                if (run > kNC - i) Bad();
                std::memset(CharLen + i, 0, static_cast<size_t>(run));
                i += run;
            } else {
                CharLen[i++] = static_cast<uint8_t>(c - 2);
            }
        }
        std::memset(CharLen + i, 0, static_cast<size_t>(kNC - i));
        MakeTable(kNC, CharLen, kCharTableBits, CharTable);
    }

    void ReadBlockHead() {
        const uint32_t n = GetBits(16);
        blockSize = n == 0 ? 0x10000 : n;  // a 16-bit count of 0 runs for 65536 symbols
        ReadPtLen(kNT, kCountWidthT, kSkipIndexT);
        ReadCharLen();
        ReadPtLen(kNP, kCountWidthP, -1);
    }

    // ---- symbols ----

    // The len bytes of a match at distance d + 1 to dst, the window's position.
    static inline void CopyMatch(uint8_t* dst, int len, uint32_t d) {
        const uint8_t* src = dst - d - 1;
        if (d >= 7) {
            // Source and destination are at least 8 apart: 8-byte steps read only written bytes.
            for (int k = 0; k < len; k += 8) std::memcpy(dst + k, src + k, 8);
        } else if (d == 0) {
            std::memset(dst, src[0], static_cast<size_t>(len));
        } else {
            for (int k = 0; k < len; ++k) dst[k] = src[k];
        }
    }

    // The symbols of the blocks. The loop over a block keeps the bit reader and the window's
    // position in locals: the members would be reloaded after every byte written to the window
    // (a byte store may alias them). The locals go back to the members (sync) before anything
    // that uses them: the slow refill, passing the output on, the next block's head.
    void Run(int32_t expandedSize) {
        Refill();  // load the first 16 bits
        int64_t count = 0;
        while (count < expandedSize) {
            if (blockSize == 0) {
                PassOn();
                ReadBlockHead();
            }
            uint64_t a = acc;
            int b = bits;
            int at = w;
            auto in = s.InPos;
            auto inEnd = s.InEnd;
            auto sync = [&] {
                acc = a;
                bits = b;
                w = at;
                s.InPos = in;
            };
            auto load = [&] {
                a = acc;
                b = bits;
                at = w;
                in = s.InPos;
                inEnd = s.InEnd;
            };
            // Consume as the member one does: n bits, then a refill when fewer than 16 are left.
            auto consume = [&](int n) {
                a <<= n;
                b -= n;
                if (b < 16) {
                    if (inEnd - in >= 8) {
                        const int take = (64 - b) >> 3;
                        a |= LoadBE64(in) >> b;
                        in += take;
                        b += take * 8;
                    } else {
                        sync();
                        Refill();
                        load();
                    }
                }
            };
            uint32_t left = blockSize;
            while (left > 0 && count < expandedSize) {
                --left;
                uint32_t peek = static_cast<uint32_t>(a >> 48);
                int c = CharTable[peek >> 4];
                if (c >= kNC) c = Walk(c, kNC, peek, 1u << 3);
                consume(CharLen[c]);
                if (c < 256) {
                    window[at++] = static_cast<uint8_t>(c);
                    ++count;
                } else {
                    const int len = c - (256 - kThreshold);
                    peek = static_cast<uint32_t>(a >> 48);
                    int j = PtTable[peek >> 8];
                    if (j >= kNP) j = Walk(j, kNP, peek, 1u << 7);
                    consume(PtLen[j]);
                    uint32_t d = static_cast<uint32_t>(j);
                    if (j > 1) {
                        const int extra = j - 1;
                        d = (1u << extra) + static_cast<uint32_t>(a >> (64 - extra));
                        consume(extra);
                    }
                    CopyMatch(window + at, len, d);
                    at += len;
                    count += len;
                    if (count > expandedSize) {
                        // The last match passed the expanded size: the bytes beyond are dropped.
                        at -= static_cast<int>(count - expandedSize);
                        count = expandedSize;
                    }
                }
                if (at >= kDictSize + kOutChunk) {
                    sync();
                    MakeWindowRoom();
                    load();
                }
            }
            blockSize = left;
            sync();
        }
        PassOn();
        HandBack();
    }
};

}  // namespace

void Lh5Decode(CodedStream& s, int32_t ExpandedSize) {
    if (ExpandedSize == 0) return;
    // The decoder's 90 KiB are kept per thread: a restore or check of many small files would
    // otherwise take and give back a block that size for each one. A decoding begun while
    // another runs on the thread (from a handler of its output) takes a block of its own.
    struct Storage {
        alignas(Lh5Decoder) unsigned char bytes[sizeof(Lh5Decoder)];
        bool busy = false;
    };
    static_assert(std::is_trivially_destructible_v<Lh5Decoder>);
    thread_local std::unique_ptr<Storage> storage;
    if (!storage) storage = std::make_unique<Storage>();
    if (storage->busy) {
        auto decoder = std::make_unique<Lh5Decoder>(s);
        decoder->Run(ExpandedSize);
        return;
    }
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(storage->busy);
    Lh5Decoder* decoder = new (storage->bytes) Lh5Decoder(s);
    decoder->Run(ExpandedSize);
}

}  // namespace ok
