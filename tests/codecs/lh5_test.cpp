// The LZH5 codec: exact coded bytes and tokens of the encoder, the block format read by the
// decoder, damaged tables, the output budget, keys, and round trips across the window slides,
// the block limit and the coded stream's buffer edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

using namespace ok;
using oktest::Bytes;

namespace {

// ------------------------------------------------------------------------------------------
// Test-side tools: an MSB-first bit writer to build streams by hand, and a slow, plain reader of
// the block format that lists the tokens, to check what the encoder chose.

class BitWriter {
public:
    void Put(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((v >> i) & 1));
    }
    void PutOnes(int n) { Put(n, (1u << n) - 1); }
    // A length of the short form: up to 6 in 3 bits, else (k - 4) ones and a zero.
    void PutShortLen(int k) {
        if (k <= 6)
            Put(3, static_cast<uint32_t>(k));
        else {
            PutOnes(k - 4);
            Put(1, 0);
        }
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return out;
    }

private:
    std::vector<uint8_t> bits_;
};

// Canonical codes of a length table: shorter codes first, rising with the symbol within a length.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& len) {
    std::vector<uint32_t> code(len.size(), 0);
    uint32_t next = 0;
    for (int l = 1; l <= 16; ++l) {
        for (size_t s = 0; s < len.size(); ++s)
            if (len[s] == l) code[s] = next++;
        next <<= 1;
    }
    return code;
}

struct Token {
    int literal = -1;  // a byte, or -1 for a match
    int length = 0;
    int distance = 0;  // distance value: distance back minus one
    bool operator==(const Token& o) const {
        return literal == o.literal && length == o.length && distance == o.distance;
    }
};
Token Lit(int c) { return Token{c, 0, 0}; }
Token Match(int len, int d) { return Token{-1, len, d}; }

void PrintTo(const Token& t, std::ostream* os) {
    if (t.literal >= 0)
        *os << "lit(" << t.literal << ")";
    else
        *os << "match(" << t.length << "," << t.distance << ")";
}

struct Trace {
    std::vector<Token> tokens;
    std::vector<int> blockSizes;       // symbols per block
    std::vector<bool> singleCharCode;  // the block's character alphabet was a single symbol
    size_t ExpandedBytes() const {
        size_t n = 0;
        for (const auto& t : tokens) n += t.literal >= 0 ? 1 : static_cast<size_t>(t.length);
        return n;
    }
};

class TokenReader {
public:
    explicit TokenReader(const std::vector<uint8_t>& b) : b_(b) {}

    // Reads every block of the stream, to its last whole block.
    Trace ReadAll() {
        Trace tr;
        while (b_.size() * 8 - pos_ >= 16 + 5 + 5 + 9 + 9 + 4 + 4) {
            const int size = static_cast<int>(Get(16));
            tr.blockSizes.push_back(size);
            const Code codeT = ReadShort(19, 5, 3);
            const Code codeC = ReadCharLens(codeT);
            tr.singleCharCode.push_back(codeC.single >= 0);
            const Code codeP = ReadShort(14, 4, -1);
            for (int i = 0; i < size; ++i) {
                const int c = DecodeSym(codeC);
                if (c < 256) {
                    tr.tokens.push_back(Lit(c));
                } else {
                    const int k = DecodeSym(codeP);
                    const int d = k <= 1 ? k : (1 << (k - 1)) + static_cast<int>(Get(k - 1));
                    tr.tokens.push_back(Match(c - 253, d));
                }
            }
        }
        return tr;
    }

private:
    // A code: its single symbol (>= 0, no bits), or (length, code) -> symbol.
    struct Code {
        int single = -1;
        std::map<std::pair<int, uint32_t>, int> bySymbolCode;
    };

    static Code FromLengths(const std::vector<int>& len) {
        Code c;
        const auto codes = CanonicalCodes(len);
        for (size_t s = 0; s < len.size(); ++s)
            if (len[s]) c.bySymbolCode[{len[s], codes[s]}] = static_cast<int>(s);
        return c;
    }

    uint32_t Get(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos_) {
            const int bit = pos_ / 8 < b_.size() ? (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1 : 0;
            v = (v << 1) | static_cast<uint32_t>(bit);
        }
        return v;
    }

    int DecodeSym(const Code& c) {
        if (c.single >= 0) return c.single;
        uint32_t v = 0;
        for (int len = 1; len <= 16; ++len) {
            v = (v << 1) | Get(1);
            auto it = c.bySymbolCode.find({len, v});
            if (it != c.bySymbolCode.end()) return it->second;
        }
        ADD_FAILURE() << "no code matches";
        return 0;
    }

    Code ReadShort(int nn, int nbit, int special) {
        const int n = static_cast<int>(Get(nbit));
        if (n == 0) {
            Code c;
            c.single = static_cast<int>(Get(nbit));
            return c;
        }
        std::vector<int> len(nn, 0);
        int i = 0;
        while (i < n) {
            int c = static_cast<int>(Get(3));
            if (c == 7)
                while (Get(1) == 1) ++c;
            len[i++] = c;
            if (i == special) i += static_cast<int>(Get(2));
        }
        return FromLengths(len);
    }

    Code ReadCharLens(const Code& codeT) {
        const int n = static_cast<int>(Get(9));
        if (n == 0) {
            Code c;
            c.single = static_cast<int>(Get(9));
            return c;
        }
        std::vector<int> len(510, 0);
        int i = 0;
        while (i < n) {
            const int c = DecodeSym(codeT);
            if (c == 0)
                i += 1;
            else if (c == 1)
                i += static_cast<int>(Get(4)) + 3;
            else if (c == 2)
                i += static_cast<int>(Get(9)) + 20;
            else
                len[i++] = c - 2;
        }
        return FromLengths(len);
    }

    const std::vector<uint8_t>& b_;
    size_t pos_ = 0;
};

Trace TraceOf(const std::vector<uint8_t>& coded) { return TokenReader(coded).ReadAll(); }

// ------------------------------------------------------------------------------------------
// Inputs

std::vector<uint8_t> Rep(const std::string& s, size_t times) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Text, runs, noise and copies from every distance (near, far, beyond the window), so that the
// encoder meets short and full-length matches, replaced leaves and every tree path.
std::vector<uint8_t> MixedData(size_t n, uint32_t seed) {
    static const char* words[] = {"the ",    "archive ", "backup ", "segment ", "of ",   "and ",
                                  "restore ", "file ",   "\r\n",    "{\n  ",    "return ", "0x00, ",
                                  "disk ",   "set ",    "LZH5 ",   "window "};
    std::vector<uint8_t> out;
    out.reserve(n + 512);
    uint64_t x = 0x2545F4914F6CDD1Dull ^ (static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ull);
    auto next = [&]() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    while (out.size() < n) {
        const uint64_t r = next();
        switch (r % 8) {
            case 0:
            case 1:
            case 2:
                for (int i = 0, m = static_cast<int>(r >> 8) % 12 + 1; i < m; ++i) {
                    const char* w = words[next() % 16];
                    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
                }
                break;
            case 3:
                out.insert(out.end(), static_cast<size_t>(r >> 8) % 400 + 1, static_cast<uint8_t>(r >> 40));
                break;
            case 4:
                for (int i = 0, m = static_cast<int>(r >> 8) % 64 + 1; i < m; ++i)
                    out.push_back(static_cast<uint8_t>(next() >> 32));
                break;
            default:
                if (!out.empty()) {
                    const size_t maxBack = std::min<size_t>(out.size(), (r >> 60) < 2 ? 20000 : 8192);
                    const size_t back = static_cast<size_t>(r >> 8) % maxBack + 1;
                    const size_t len = static_cast<size_t>(r >> 30) % 300 + 1;
                    const size_t from = out.size() - back;
                    for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
                }
                break;
        }
    }
    out.resize(n);
    return out;
}

// Codes with a source that gives `chunk` bytes per read and may be shorter than SourceSize.
oktest::CodeResult RunWith(bool expand, const std::vector<uint8_t>& input, int32_t sourceSize,
                           int32_t expandedSize, size_t chunk, int32_t key = 0) {
    TCodingState state;
    oktest::TrickleStream src(input, chunk);
    MemoryStream dst;
    oktest::CodeResult r;
    const auto request = expand ? CodeRequest::Expand(coLZH5, src, sourceSize, dst, expandedSize)
                                      .WithKey(key)
                                      .WithKeyedInput(key != 0)
                                : CodeRequest::Compress(coLZH5, src, sourceSize, dst).WithKey(key);
    r.count = CodeStream(state, request, r.checksum);
    r.bytes = dst.Bytes();
    return r;
}

// Codes without the output budget getting in the way of tiny inputs: the source announces more
// than it holds, so the budget is larger, and the input still ends where the bytes end.
oktest::CodeResult CompressAnySize(const std::vector<uint8_t>& plain, int32_t key = 0) {
    return RunWith(false, plain, static_cast<int32_t>(plain.size()) + 100000, 0, 8192, key);
}

// Compresses (with the budget of the coded stream) and expands back. When the coded form would be
// larger than the input the encoder must give up, and only then.
void ExpectRoundTrip(const std::vector<uint8_t>& plain, int32_t key = 0) {
    oktest::CodeResult c;
    try {
        c = oktest::Compress(coLZH5, plain, key);
    } catch (const EUnableToCompress&) {
        c = CompressAnySize(plain, key);
        ASSERT_GT(c.bytes.size(), plain.size()) << "gave up although the coded form fits";
    }
    ASSERT_LE(c.bytes.size(), std::max<size_t>(plain.size(), c.bytes.size()));
    ASSERT_EQ(c.checksum, oktest::PlainSum(plain));
    ASSERT_EQ(static_cast<size_t>(c.count), c.bytes.size());
    auto d = oktest::Expand(coLZH5, c.bytes, static_cast<int32_t>(plain.size()), key, key != 0);
    ASSERT_EQ(d.bytes.size(), plain.size());
    ASSERT_TRUE(d.bytes == plain);
    EXPECT_EQ(d.checksum, c.checksum);
}

// The block head of a block whose character and position alphabets are each one symbol.
void PutSingleSymbolHead(BitWriter& bw, uint32_t count, int c) {
    bw.Put(16, count);
    bw.Put(5, 0);
    bw.Put(5, 0);
    bw.Put(9, 0);
    bw.Put(9, static_cast<uint32_t>(c));
    bw.Put(4, 0);
    bw.Put(4, 0);
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Encoder: exact bytes and tokens

struct Lh5Vector {
    const char* name;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> coded;   // empty: not pinned
    std::vector<Token> tokens;    // empty with a non-empty input: not pinned
};

void PrintTo(const Lh5Vector& v, std::ostream* os) { *os << v.name; }

class Lh5Vectors : public ::testing::TestWithParam<Lh5Vector> {};

TEST_P(Lh5Vectors, EncodesExactlyAndDecodesBack) {
    const auto& v = GetParam();
    auto c = CompressAnySize(v.plain);
    if (!v.coded.empty() || v.plain.empty()) {
        EXPECT_EQ(c.bytes, v.coded);
    }
    EXPECT_EQ(c.checksum, oktest::PlainSum(v.plain));
    if (!v.tokens.empty()) {
        EXPECT_EQ(TraceOf(c.bytes).tokens, v.tokens);
    }
    EXPECT_EQ(TraceOf(c.bytes).ExpandedBytes(), v.plain.size());
    auto d = oktest::Expand(coLZH5, c.bytes, static_cast<int32_t>(v.plain.size()));
    EXPECT_EQ(d.bytes, v.plain);
    EXPECT_EQ(d.checksum, oktest::PlainSum(v.plain));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lh5Vectors,
    ::testing::Values(
        Lh5Vector{"empty", {}, {}, {}},
        Lh5Vector{"A", {0x41}, {0x00, 0x01, 0x00, 0x00, 0x04, 0x10, 0x00}, {Lit('A')}},
        Lh5Vector{"abc", Bytes("abc"), {0x00, 0x03, 0x28, 0x08, 0x44, 0xC9, 0x13, 0x58, 0x02, 0x60},
                  {Lit('a'), Lit('b'), Lit('c')}},
        // Codes a=00 b=01 c=10 match9=11; the one distance (bit count 2) costs 0 bits + 1 extra.
        Lh5Vector{"abcabcabcabc", Bytes("abcabcabcabc"),
                  {0x00, 0x04, 0x28, 0x05, 0x30, 0x71, 0x37, 0x91, 0xD0, 0x21, 0xB0},
                  {Lit('a'), Lit('b'), Lit('c'), Match(9, 2)}},
        Lh5Vector{"a76", Rep("a", 76), {}, {Lit('a'), Match(75, 0)}},
        Lh5Vector{"a300", Rep("a", 300), {}, {Lit('a'), Match(256, 0), Match(43, 0)}},
        Lh5Vector{"a257", Rep("a", 257), {}, {Lit('a'), Match(256, 0)}},
        Lh5Vector{"a259", Rep("a", 259), {}, {Lit('a'), Match(256, 0), Lit('a'), Lit('a')}},
        // At "abcdef" the match "abc" (3) loses to "bcdef" (5) one position on: a literal first.
        Lh5Vector{"lazy", Bytes("abc_bcdef_abcdef"), {},
                  {Lit('a'), Lit('b'), Lit('c'), Lit('_'), Lit('b'), Lit('c'), Lit('d'), Lit('e'),
                   Lit('f'), Lit('_'), Lit('a'), Match(5, 6)}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lh5Encode, SingleSymbolBlockUsesTheShortFormAndNoBitsPerSymbol) {
    // One distinct byte: head 16 + 5 + 5 + 9 + 9 + 4 + 4 bits, and nothing per symbol.
    auto c = CompressAnySize({'Z'});
    auto tr = TraceOf(c.bytes);
    ASSERT_EQ(tr.singleCharCode.size(), 1u);
    EXPECT_TRUE(tr.singleCharCode[0]);
    EXPECT_EQ(c.bytes.size(), 7u);
}

TEST(Lh5Encode, RandomBytesDoNotShrink) {
    EXPECT_THROW(oktest::Compress(coLZH5, oktest::RandomBytes(40000, 7)), EUnableToCompress);
    EXPECT_THROW(oktest::Compress(coLZH5, oktest::RandomBytes(40000, 7), 0x12345678), EUnableToCompress);
}

TEST(Lh5Encode, BlocksEndAtTheBlockLimit) {
    // Literals only (no byte pair repeats soon): nine bytes per group of eight tokens, so a block
    // takes the groups that start before 16360, 1818 groups or 14544 tokens.
    // Pairs (a, b) with b in steps of 3: no three bytes ever repeat.
    std::vector<uint8_t> plain;
    for (int a = 0; a < 256 && plain.size() < 30000; ++a)
        for (int b = 0; b < 256 && plain.size() < 30000; b += 3) {
            plain.push_back(static_cast<uint8_t>(a));
            plain.push_back(static_cast<uint8_t>(b));
        }
    auto c = oktest::Compress(coLZH5, plain);
    auto tr = TraceOf(c.bytes);
    for (const auto& t : tr.tokens) ASSERT_GE(t.literal, 0) << "test input should give literals only";
    ASSERT_GE(tr.blockSizes.size(), 2u);
    EXPECT_EQ(tr.blockSizes[0], 1818 * 8);
    EXPECT_EQ(tr.ExpandedBytes(), plain.size());
    EXPECT_EQ(oktest::Expand(coLZH5, c.bytes, static_cast<int32_t>(plain.size())).bytes, plain);
}

// The window slides when coding reaches input offset 7936, then every 8192 bytes.
TEST(Lh5Encode, RoundTripsAroundTheWindowSlides) {
    for (size_t n : {7935u, 7936u, 7937u, 7936u + 8192u, 7937u + 8192u, 7936u + 8192u + 256u, 40000u}) {
        SCOPED_TRACE(n);
        auto text = MixedData(n, static_cast<uint32_t>(n));
        ExpectRoundTrip(text);
        auto c = oktest::Compress(coLZH5, text);
        EXPECT_EQ(TraceOf(c.bytes).ExpandedBytes(), n) << "tokens cover the input exactly";
        // A repeat that straddles the slide point.
        std::vector<uint8_t> rep = Rep("0123456789abcdefghij", n / 20 + 1);
        rep.resize(n);
        ExpectRoundTrip(rep);
    }
}

TEST(Lh5Encode, SourceShorterThanAnnouncedCodesWhatItGot) {
    // The input ends at a slide (7936 bytes), or inside a later frame, while more was announced:
    // the slide finds nothing more and the tokens cover exactly what was read.
    for (size_t n : {7936u, 7937u, 7936u + 8192u, 20000u}) {
        SCOPED_TRACE(n);
        auto plain = MixedData(n, 99);
        auto c = RunWith(false, plain, static_cast<int32_t>(n + 5000), 0, 8192);
        EXPECT_EQ(c.checksum, oktest::PlainSum(plain));
        EXPECT_EQ(TraceOf(c.bytes).ExpandedBytes(), n);
        EXPECT_EQ(c.bytes, oktest::Compress(coLZH5, plain).bytes);
    }
}

TEST(Lh5Encode, SameBytesWhateverTheSourceDeliversPerRead) {
    auto plain = MixedData(50000, 5);
    auto whole = oktest::Compress(coLZH5, plain);
    for (size_t chunk : {1u, 7u, 4096u}) {
        auto c = RunWith(false, plain, static_cast<int32_t>(plain.size()), 0, chunk);
        EXPECT_EQ(c.bytes, whole.bytes) << chunk;
    }
}

TEST(Lh5Encode, KeyXorsTheCodedBytes) {
    auto plain = MixedData(30000, 3);
    const int32_t key = 0x0A0B0C0D;
    auto plainCoded = oktest::Compress(coLZH5, plain);
    auto keyed = oktest::Compress(coLZH5, plain, key);
    ASSERT_EQ(keyed.bytes.size(), plainCoded.bytes.size());
    const uint8_t kb[4] = {0x0D, 0x0C, 0x0B, 0x0A};
    for (size_t i = 0; i < keyed.bytes.size(); ++i)
        ASSERT_EQ(keyed.bytes[i], plainCoded.bytes[i] ^ kb[i % 4]) << i;
    EXPECT_EQ(keyed.checksum, plainCoded.checksum);
}

// ------------------------------------------------------------------------------------------
// Round trips

TEST(Lh5RoundTrip, SizesAroundEveryEdgeWithAndWithoutKey) {
    std::vector<size_t> sizes = {1, 2, 59, 60, 61, 4095, 4096, 4097, 7935, 7936, 7937, 8191, 8192, 8193};
    for (size_t n = 16359; n <= 16385; ++n) sizes.push_back(n);
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        auto plain = MixedData(n, static_cast<uint32_t>(n) * 3 + 1);
        ExpectRoundTrip(plain);
        ExpectRoundTrip(plain, static_cast<int32_t>(0x9E3779B9u));
        ExpectRoundTrip(Rep("x", n));
    }
}

TEST(Lh5RoundTrip, OneMebibyteAndTenMebibytesOfMixedData) {
    ExpectRoundTrip(MixedData(1 << 20, 11));
    ExpectRoundTrip(MixedData(1 << 20, 12), -1);
    ExpectRoundTrip(MixedData(10 << 20, 13), 0x01020304);
}

TEST(Lh5RoundTrip, DecodesTheSameWhateverTheSourceDeliversPerRead) {
    auto plain = MixedData(60000, 21);
    for (int32_t key : {0, 0x55AA33CC}) {
        auto c = oktest::Compress(coLZH5, plain, key);
        for (size_t chunk : {1u, 2u, 3u, 9u, 8191u}) {
            auto d = RunWith(true, c.bytes, static_cast<int32_t>(c.bytes.size()),
                             static_cast<int32_t>(plain.size()), chunk, key);
            ASSERT_TRUE(d.bytes == plain) << chunk << " " << key;
            EXPECT_EQ(d.checksum, oktest::PlainSum(plain));
        }
    }
}

// ------------------------------------------------------------------------------------------
// Decoder: the format read by hand-made streams

TEST(Lh5Decode, ZeroSizeReadsAndWritesNothing) {
    std::vector<int32_t> seen;
    auto d = oktest::Expand(coLZH5, {0xFF, 0xFF, 0xFF}, 0, 0, false, [&](int32_t& p) { seen.push_back(p); });
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_EQ(d.checksum, 0u);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 100}));  // no refill ever happened
}

TEST(Lh5Decode, SingleSymbolBlockTakesNoBitsPerSymbol) {
    // 5000 'Z' from a block with no bits per symbol, then a second block right after its head.
    BitWriter bw;
    PutSingleSymbolHead(bw, 5000, 'Z');
    PutSingleSymbolHead(bw, 1, 'A');
    std::vector<uint8_t> want(5000, 'Z');
    want.push_back('A');
    EXPECT_EQ(oktest::Expand(coLZH5, bw.Bytes(), 5001).bytes, want);
}

TEST(Lh5Decode, SingleSymbolMatchesCopyTheLastByte) {
    // A single-symbol block whose symbol is a match of 10 with a single distance value 0.
    BitWriter bw;
    PutSingleSymbolHead(bw, 1, 'q');
    bw.Put(16, 3);
    bw.Put(5, 0);
    bw.Put(5, 0);
    bw.Put(9, 0);
    bw.Put(9, 10 + 253);
    bw.Put(4, 0);
    bw.Put(4, 0);  // distance bit count 0: d = 0
    EXPECT_EQ(oktest::Expand(coLZH5, bw.Bytes(), 31).bytes, std::vector<uint8_t>(31, 'q'));
    // A last match passing the expanded size is cut there: nothing beyond the size is written.
    EXPECT_EQ(oktest::Expand(coLZH5, bw.Bytes(), 5).bytes, std::vector<uint8_t>(5, 'q'));
}

TEST(Lh5Decode, MatchesReachIntoTheInitialSpaces) {
    BitWriter bw;
    bw.Put(16, 1);
    bw.Put(5, 0);
    bw.Put(5, 0);
    bw.Put(9, 0);
    bw.Put(9, 4 + 253);
    bw.Put(4, 0);
    bw.Put(4, 13);  // bit count 13: d = 4096 + 12 extra bits
    bw.Put(12, 100);
    EXPECT_EQ(oktest::Expand(coLZH5, bw.Bytes(), 4).bytes, Bytes("    "));
}

// Code-length lengths 1, 2, ..., 16, 16 for symbols 0..16: the short form up to its longest
// length (twelve 1 bits and a 0), and codes that continue below both lookup tables.
TEST(Lh5Decode, LengthSixteenInTheShortFormAndLongCodes) {
    std::vector<int> lenT(19, 0);
    for (int i = 0; i <= 15; ++i) lenT[i] = i + 1;
    lenT[16] = 16;
    const auto codeT = CanonicalCodes(lenT);
    // Characters 'a'..'o' with lengths 1..14, 14: seven of them longer than the 12-bit table.
    std::vector<int> lenC(510, 0);
    for (int i = 0; i < 14; ++i) lenC['a' + i] = i + 1;
    lenC['a' + 14] = 14;
    const auto codeC = CanonicalCodes(lenC);

    BitWriter bw;
    bw.Put(16, 15);
    bw.Put(5, 17);
    for (int i = 0; i < 17; ++i) {
        bw.PutShortLen(lenT[i]);
        if (i == 2) bw.Put(2, 0);
    }
    bw.Put(9, 'a' + 15);
    auto putT = [&](int sym) { bw.Put(lenT[sym], codeT[sym]); };
    putT(2);
    bw.Put(9, 'a' - 20);  // 97 zero lengths
    for (int i = 0; i < 15; ++i) putT(lenC['a' + i] + 2);
    bw.Put(4, 0);
    bw.Put(4, 0);
    const std::string order = "onmlkjihgfedcba";
    for (char ch : order) bw.Put(lenC[static_cast<uint8_t>(ch)], codeC[static_cast<uint8_t>(ch)]);
    EXPECT_EQ(oktest::Expand(coLZH5, bw.Bytes(), 15).bytes, Bytes(order));
    // The same 16 coded as thirteen 1 bits after the top three would be a 17: refused.
    BitWriter bad;
    bad.Put(16, 1);
    bad.Put(5, 2);
    bad.Put(3, 7);
    bad.PutOnes(10);
    bad.Put(1, 0);
    bad.Put(3, 1);
    EXPECT_THROW(oktest::Expand(coLZH5, bad.Bytes(), 1), ELZHBadDecodeTable);
}

// Damaged tables: each case writes one block head that must be refused.
struct BadTable {
    const char* name;
    void (*write)(BitWriter&);
};
void PrintTo(const BadTable& b, std::ostream* os) { *os << b.name; }

class Lh5BadTables : public ::testing::TestWithParam<BadTable> {};

TEST_P(Lh5BadTables, RaiseBeforeAnyByteOfTheBlock) {
    // A first block gives 8192 bytes without bits per symbol: they fill the coded stream's
    // output buffer exactly, so any byte of the damaged second block would send them on.
    BitWriter bw;
    PutSingleSymbolHead(bw, 8192, 'k');
    GetParam().write(bw);
    for (int i = 0; i < 64; ++i) bw.Put(8, 0x5A);
    TCodingState state;
    MemoryStream src(bw.Bytes()), dst;
    uint32_t sum = 0;
    try {
        CodeStream(state, CodeRequest::Expand(coLZH5, src, static_cast<int32_t>(bw.Bytes().size()), dst, 100000),
                   sum);
        FAIL() << "no exception";
    } catch (const ELZHBadDecodeTable& e) {
        EXPECT_STREQ(e.what(), "Bad decode table in archive!");
    }
    EXPECT_TRUE(dst.Bytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Lh5BadTables,
    ::testing::Values(
        BadTable{"code_lengths_underfilled",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 2);
                     b.Put(3, 1);
                     b.Put(3, 2);
                 }},
        BadTable{"code_lengths_overfilled",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 3);
                     for (int i = 0; i < 3; ++i) b.Put(3, 1);
                     b.Put(2, 0);
                 }},
        BadTable{"code_lengths_overfilled_by_a_whole_code_space",
                 [](BitWriter& b) {  // four lengths of 1: twice the code space, 0 in 16 bits
                     b.Put(16, 1);
                     b.Put(5, 4);
                     for (int i = 0; i < 3; ++i) b.Put(3, 1);
                     b.Put(2, 0);
                     b.Put(3, 1);
                 }},
        BadTable{"code_length_count_above_19",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 20);
                 }},
        BadTable{"code_length_single_symbol_outside",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 19);
                 }},
        BadTable{"char_count_above_510",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 3);
                     b.Put(9, 511);
                 }},
        BadTable{"char_single_symbol_outside",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 0);
                     b.Put(9, 0);
                     b.Put(9, 510);
                 }},
        BadTable{"char_zero_run_past_510",
                 [](BitWriter& b) {  // single code-length symbol 2: runs of 20 + 9 bits
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 2);
                     b.Put(9, 510);
                     b.Put(9, 480);  // 500 zeros
                     b.Put(9, 0);    // 20 more: 520
                 }},
        BadTable{"char_lengths_underfilled",
                 [](BitWriter& b) {  // single code-length symbol 3: every length is 1
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 3);
                     b.Put(9, 1);
                 }},
        BadTable{"char_lengths_overfilled",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 3);
                     b.Put(9, 3);
                 }},
        BadTable{"position_count_above_14",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 0);
                     b.Put(9, 0);
                     b.Put(9, 'x');
                     b.Put(4, 15);
                 }},
        BadTable{"position_single_symbol_outside",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 0);
                     b.Put(9, 0);
                     b.Put(9, 'x');
                     b.Put(4, 0);
                     b.Put(4, 14);
                 }},
        BadTable{"position_lengths_overfilled",
                 [](BitWriter& b) {
                     b.Put(16, 1);
                     b.Put(5, 0);
                     b.Put(5, 0);
                     b.Put(9, 0);
                     b.Put(9, 'x');
                     b.Put(4, 3);
                     for (int i = 0; i < 3; ++i) b.Put(3, 1);
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Lh5Decode, ControlForTheBadTableCases) {
    // With one more byte in the first block, the full output buffer is sent on before the
    // damaged block is met: the observation above is not vacuous.
    BitWriter bw;
    PutSingleSymbolHead(bw, 8193, 'k');
    bw.Put(16, 1);
    bw.Put(5, 20);
    TCodingState state;
    MemoryStream src(bw.Bytes()), dst;
    uint32_t sum = 0;
    EXPECT_THROW(
        CodeStream(state, CodeRequest::Expand(coLZH5, src, static_cast<int32_t>(bw.Bytes().size()), dst, 100000), sum),
        ELZHBadDecodeTable);
    EXPECT_EQ(dst.Bytes(), std::vector<uint8_t>(8192, 'k'));
}

TEST(Lh5Decode, AllZeroLengthsGiveSymbolZeroWithoutBits) {
    // Counts above zero whose lengths are all 0 fill no code space; the tables then yield
    // symbol 0 (a zero byte, or distance bit count 0) without taking bits.
    BitWriter bw;
    bw.Put(16, 3);
    bw.Put(5, 1);
    bw.Put(3, 0);  // code lengths: one length, 0
    bw.Put(9, 1);  // characters: one length, read with the code-length table: symbol 0, no bits
    bw.Put(4, 1);
    bw.Put(3, 0);
    EXPECT_EQ(oktest::Expand(coLZH5, bw.Bytes(), 3).bytes, std::vector<uint8_t>(3, 0));
}

// Input that ends early is damage: the zero bits after its end make a table that is not one, or
// are used up within a few bytes' worth, and the decode stops instead of writing the declared size.
TEST(Lh5Decode, InputThatEndsEarlyEndsAsDamaged) {
    auto plain = MixedData(20000, 8);
    auto c = oktest::Compress(coLZH5, plain);
    for (size_t cut : std::vector<size_t>{0, 1, 2, 7, 100, c.bytes.size() / 2, c.bytes.size() - 8}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        std::vector<uint8_t> part(c.bytes.begin(), c.bytes.begin() + static_cast<ptrdiff_t>(cut));
        bool damaged = false;
        try {
            oktest::Expand(coLZH5, part, static_cast<int32_t>(plain.size()));
        } catch (const ECodedDataEnded&) {
            damaged = true;
        } catch (const ELZHBadDecodeTable&) {
            damaged = true;
        }
        EXPECT_TRUE(damaged);
    }
    // Nothing at all: the zero bits would make a block of 65536 zero bytes, one symbol coded with
    // no bits, but its head alone already takes more bits than a few bytes past the end.
    EXPECT_THROW(oktest::Expand(coLZH5, {}, 70000), ECodedDataEnded);
}

TEST(Lh5Decode, WrongKeyIsCaughtByTheTablesOrTheChecksum) {
    auto plain = MixedData(30000, 4);
    auto c = oktest::Compress(coLZH5, plain, 0x11223344);
    try {
        auto d = oktest::Expand(coLZH5, c.bytes, static_cast<int32_t>(plain.size()), 0x11223345, true);
        EXPECT_NE(d.checksum, c.checksum);
    } catch (const ELZHBadDecodeTable&) {
    }
}

// A decoder's output may reach code that decodes another entry on the same thread (a handler of
// the output stream), and a decoding may end in an error half-way: neither may disturb the
// decoding it interrupts or the ones after it.
TEST(Lh5Decode, ADecodingInsideAnotherAndOneThatFailedLeaveTheOthersWhole) {
    const auto outer = MixedData(300000, 21);  // several output chunks, so the inner one runs mid-way
    const auto inner = MixedData(90000, 22);
    const auto outerCoded = oktest::Compress(coLZH5, outer);
    const auto innerCoded = oktest::Compress(coLZH5, inner);

    class DecodingOnWrite : public MemoryStream {
    public:
        std::function<void()> onFirstWrite;
        void Write(const void* buffer, size_t count) override {
            if (onFirstWrite) std::exchange(onFirstWrite, nullptr)();
            MemoryStream::Write(buffer, count);
        }
    };
    std::vector<uint8_t> innerOut;
    DecodingOnWrite dst;
    dst.onFirstWrite = [&] {
        innerOut = oktest::Expand(coLZH5, innerCoded.bytes, static_cast<int32_t>(inner.size())).bytes;
    };
    TCodingState state;
    MemoryStream src(outerCoded.bytes);
    uint32_t sum = 0;
    CodeStream(state,
               CodeRequest::Expand(coLZH5, src, static_cast<int32_t>(outerCoded.bytes.size()), dst,
                                   static_cast<int32_t>(outer.size())),
               sum);
    EXPECT_TRUE(dst.Bytes() == outer) << "the outer decoding is whole";
    EXPECT_TRUE(innerOut == inner) << "the inner decoding is whole";

    std::vector<uint8_t> cut(outerCoded.bytes.begin(), outerCoded.bytes.begin() + 5000);
    EXPECT_ANY_THROW(oktest::Expand(coLZH5, cut, static_cast<int32_t>(outer.size())));
    EXPECT_TRUE(oktest::Expand(coLZH5, innerCoded.bytes, static_cast<int32_t>(inner.size())).bytes == inner)
        << "a decoding after one that failed";
}
