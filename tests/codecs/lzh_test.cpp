// The LZH codec: exact coded bytes, agreement with a plain model of the algorithm, round trips
// with and without a key, the model rebuild, the output budget and the decoder on damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/lzh_model.h"
#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

using namespace ok;

namespace {

using Bytes = std::vector<uint8_t>;

// ------------------------------------------------------------------------------------------------
// A plain model of the codec, written for clarity rather than speed: byte-by-byte key
// comparisons with no shared-prefix levels, a linear search in the frequency update and the 16-bit
// bit writer. The codec's optimised match finder, model update and bit packing must give the
// same bytes.

struct Token {
    int symbol;    // 0..313
    int distance;  // distance value of a match, -1 for a literal
    bool operator==(const Token&) const = default;
};

struct PlainModel {
    static constexpr int T = 627, R = 626, NC = 314;
    uint16_t freq[T + 1];
    int prnt[T + NC];
    int son[T];
    int rebuilds = 0;

    void Start() {
        for (int i = 0; i < NC; i++) { freq[i] = 1; son[i] = i + T; prnt[i + T] = i; }
        for (int i = 0, j = NC; j <= R; i += 2, j++) {
            freq[j] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        freq[T] = 0xFFFF;
        prnt[R] = 0;
    }
    void Rebuild() {
        ++rebuilds;
        int j = 0;
        for (int i = 0; i < T; i++)
            if (son[i] >= T) { freq[j] = static_cast<uint16_t>((freq[i] + 1) / 2); son[j] = son[i]; j++; }
        for (int i = 0, n = NC; n < T; i += 2, n++) {
            unsigned f = freq[i] + freq[i + 1];
            int k = n - 1;
            while (f < freq[k]) k--;
            k++;
            for (int m = n; m > k; --m) { freq[m] = freq[m - 1]; son[m] = son[m - 1]; }
            freq[k] = static_cast<uint16_t>(f);
            son[k] = i;
        }
        for (int i = 0; i < T; i++) {
            int k = son[i];
            if (k >= T) prnt[k] = i; else prnt[k] = prnt[k + 1] = i;
        }
    }
    void Update(int c) {
        if (freq[R] == 0x8000) Rebuild();
        int k = prnt[c + T];
        do {
            unsigned f = ++freq[k];
            if (f > freq[k + 1]) {
                int l = k + 1;
                while (f > freq[l + 1]) l++;
                freq[k] = freq[l];
                freq[l] = static_cast<uint16_t>(f);
                int i = son[k];
                prnt[i] = l;
                if (i < T) prnt[i + 1] = l;
                int j = son[l];
                son[l] = i;
                prnt[j] = k;
                if (j < T) prnt[j + 1] = k;
                son[k] = j;
                k = l;
            }
            k = prnt[k];
        } while (k != 0);
    }
};

struct PlainEncoder {
    static constexpr int N = 4096, F = 60, NIL = N;
    uint8_t text[N + F] = {};
    int lson[N + 1], rson[2 * N + 2], dad[N + 2];
    unsigned matchPos = 0;
    int matchLen = 0;
    PlainModel m;
    uint16_t putbuf = 0;
    int putlen = 0;
    Bytes out;
    std::vector<Token> tokens;

    void PutCode(int l, uint16_t c) {
        putbuf = static_cast<uint16_t>(putbuf | (c >> putlen));
        if ((putlen += l) >= 8) {
            out.push_back(static_cast<uint8_t>(putbuf >> 8));
            if ((putlen -= 8) >= 8) {
                out.push_back(static_cast<uint8_t>(putbuf));
                putlen -= 8;
                putbuf = static_cast<uint16_t>(c << (l - putlen));
            } else {
                putbuf = static_cast<uint16_t>(putbuf << 8);
            }
        }
    }
    void EncodeChar(int c) {
        uint32_t code = 0;
        int len = 0;
        int k = m.prnt[c + PlainModel::T];
        do {
            code >>= 1;
            if (k & 1) code += 0x80000000u;
            len++;
        } while ((k = m.prnt[k]) != PlainModel::R);
        if (len <= 16) {
            PutCode(len, static_cast<uint16_t>(code >> 16));
        } else {
            PutCode(16, static_cast<uint16_t>(code >> 16));
            PutCode(len - 16, static_cast<uint16_t>(code & 0xFFFF));
        }
        m.Update(c);
    }
    void EncodePosition(unsigned d) {
        PutCode(lzh::kPos.len[d >> 6], static_cast<uint16_t>(lzh::kPos.code[d >> 6] << 8));
        PutCode(6, static_cast<uint16_t>((d & 0x3F) << 10));
    }
    void InsertNode(int r) {
        int cmp = 1, i = 0;
        const uint8_t* key = &text[r];
        int h = key[1] ^ key[2];
        h = (h ^ (h >> 4)) & 0x0F;
        int p = N + 1 + key[0] + 256 * h;
        rson[r] = lson[r] = NIL;
        matchLen = 0;
        for (;;) {
            if (cmp >= 0) {
                if (rson[p] != NIL) p = rson[p];
                else { rson[p] = r; dad[r] = p; return; }
            } else {
                if (lson[p] != NIL) p = lson[p];
                else { lson[p] = r; dad[r] = p; return; }
            }
            for (i = 1; i < F; i++)
                if ((cmp = key[i] - text[p + i]) != 0) break;
            if (i > 2) {
                unsigned d = static_cast<unsigned>(((r - p) & (N - 1)) - 1);
                if (i > matchLen) {
                    matchPos = d;
                    if ((matchLen = i) >= F) break;
                } else if (i == matchLen && d < matchPos) {
                    matchPos = d;
                }
            }
        }
        dad[r] = dad[p];
        lson[r] = lson[p];
        rson[r] = rson[p];
        dad[lson[p]] = r;
        dad[rson[p]] = r;
        if (rson[dad[p]] == p) rson[dad[p]] = r; else lson[dad[p]] = r;
        dad[p] = NIL;
    }
    void DeleteNode(int p) {
        int q;
        if (dad[p] == NIL) return;
        if (rson[p] == NIL) q = lson[p];
        else if (lson[p] == NIL) q = rson[p];
        else {
            q = lson[p];
            if (rson[q] != NIL) {
                do q = rson[q]; while (rson[q] != NIL);
                rson[dad[q]] = lson[q];
                dad[lson[q]] = dad[q];
                lson[q] = lson[p];
                dad[lson[p]] = q;
            }
            rson[q] = rson[p];
            dad[rson[p]] = q;
        }
        dad[q] = dad[p];
        if (rson[dad[p]] == p) rson[dad[p]] = q; else lson[dad[p]] = q;
        dad[p] = NIL;
    }
    void Encode(const Bytes& in) {
        size_t pos = 0;
        auto get = [&](int& c) { if (pos >= in.size()) return false; c = in[pos++]; return true; };
        m.Start();
        for (int i = N + 1; i <= 2 * N; i++) rson[i] = NIL;
        for (int i = 0; i < N; i++) dad[i] = NIL;
        for (int i = 0; i < N - F; i++) text[i] = ' ';
        int s = 0, r = N - F, len, c;
        for (len = 0; len < F && get(c); len++) text[r + len] = static_cast<uint8_t>(c);
        if (len == 0) return;
        for (int i = 1; i <= F; i++) InsertNode(r - i);
        InsertNode(r);
        do {
            if (matchLen > len) matchLen = len;
            if (matchLen <= 2) {
                matchLen = 1;
                tokens.push_back({text[r], -1});
                EncodeChar(text[r]);
            } else {
                tokens.push_back({253 + matchLen, static_cast<int>(matchPos)});
                EncodeChar(253 + matchLen);
                EncodePosition(matchPos);
            }
            int last = matchLen, i;
            for (i = 0; i < last && get(c); i++) {
                DeleteNode(s);
                text[s] = static_cast<uint8_t>(c);
                if (s < F - 1) text[s + N] = static_cast<uint8_t>(c);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                InsertNode(r);
            }
            while (i++ < last) {
                DeleteNode(s);
                s = (s + 1) & (N - 1);
                r = (r + 1) & (N - 1);
                if (--len) InsertNode(r);
            }
        } while (len > 0);
        if (putlen) out.push_back(static_cast<uint8_t>(putbuf >> 8));
    }
};

PlainEncoder* PlainEncode(const Bytes& in) {
    static thread_local std::unique_ptr<PlainEncoder> e;
    e = std::make_unique<PlainEncoder>();
    e->Encode(in);
    return e.get();
}

// Reads the tokens of a coded stream the plain way (zero bits past its end).
std::vector<Token> PlainTokens(const Bytes& coded, size_t expanded) {
    PlainModel m;
    m.Start();
    size_t pos = 0;
    unsigned buf = 0;
    int bits = 0;
    auto refill = [&] {
        if (bits <= 8) {
            unsigned b = pos < coded.size() ? coded[pos++] : 0;
            buf = (buf | (b << (8 - bits))) & 0xFFFF;
            bits += 8;
        }
    };
    auto take = [&](int n) {
        refill();
        unsigned v = buf >> (16 - n);
        buf = (buf << n) & 0xFFFF;
        bits -= n;
        return v;
    };
    std::vector<Token> out;
    size_t count = 0;
    while (count < expanded) {
        int c = m.son[PlainModel::R];
        while (c < PlainModel::T) c = m.son[c + take(1)];
        c -= PlainModel::T;
        m.Update(c);
        if (c < 256) {
            out.push_back({c, -1});
            count++;
        } else {
            unsigned i = take(8);
            int j = lzh::kPos.decLen[i] - 2;
            unsigned d = (lzh::kPos.decCode[i] << 6) | (((i << j) | take(j)) & 0x3F);
            out.push_back({c, static_cast<int>(d)});
            count += static_cast<size_t>(c - 253);
        }
    }
    return out;
}

// ------------------------------------------------------------------------------------------------
// Inputs.

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Words, punctuation and line breaks in a skewed mix, like prose or source code.
Bytes TextLike(size_t n, uint32_t seed) {
    static const char* words[] = {"the", "of", "and", "archive", "backup", "segment", "file",
                                  "compress", "window", "int", "return", "struct", "{", "}",
                                  "(void)", "0x20", "//", "Omni-Keep", "restore", "a", "is",
                                  "to", "in", "with", "for", "TCodingState", "=", ";", "++i"};
    const size_t nw = sizeof words / sizeof words[0];
    Bytes out;
    out.reserve(n);
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < n) {
        x = x * 1664525u + 1013904223u;
        const unsigned r = x >> 8;
        const char* w = words[(r % nw) * (r % nw) / nw];  // small indices more often
        out.insert(out.end(), w, w + std::strlen(w));
        const unsigned sep = (r >> 12) % 16;
        out.push_back(sep == 0 ? '\n' : sep == 1 ? ',' : sep == 2 ? static_cast<uint8_t>('0' + (r >> 20) % 10) : ' ');
    }
    out.resize(n);
    return out;
}

// Text with binary stretches, short periods and long repeats: exercises ties between equally long
// matches, full 60-byte matches that replace tree nodes, and deletions at every tree shape.
Bytes Mixed(size_t n, uint32_t seed) {
    Bytes out;
    out.reserve(n + 5000);
    uint32_t x = seed + 77;
    auto next = [&] { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; };
    while (out.size() < n) {
        switch (next() % 6) {
            case 0: { Bytes t = TextLike(200 + next() % 3000, next()); out.insert(out.end(), t.begin(), t.end()); break; }
            case 1: { Bytes t = oktest::RandomBytes(1 + next() % 300, next()); out.insert(out.end(), t.begin(), t.end()); break; }
            case 2: out.insert(out.end(), 1 + next() % 500, static_cast<uint8_t>(next())); break;
            case 3: {  // short period
                const size_t period = 1 + next() % 7, len = next() % 900;
                Bytes unit = oktest::RandomBytes(period, next());
                for (size_t i = 0; i < len; ++i) out.push_back(unit[i % period]);
                break;
            }
            case 4: {  // copy of something earlier, maybe from far back
                if (out.empty()) break;
                const size_t from = next() % out.size(), len = std::min<size_t>(out.size() - from, 1 + next() % 200);
                for (size_t i = 0; i < len; ++i) out.push_back(out[from + i]);
                break;
            }
            default: {  // the same record with one byte changed
                Bytes rec = TextLike(40 + next() % 80, next());
                for (int k = 0; k < 6; ++k) {
                    rec[next() % rec.size()] ^= 1;
                    out.insert(out.end(), rec.begin(), rec.end());
                }
                break;
            }
        }
    }
    out.resize(n);
    return out;
}

Bytes Encode(const Bytes& in, int32_t key = 0) { return oktest::Compress(coLZH, in, key).bytes; }

// Codes without the output budget: the source is announced as longer than it is, so the budget
// never bites and the input simply ends early. Short inputs code to more bytes than they hold.
oktest::CodeResult EncodeUnbounded(const Bytes& in, int32_t key = 0) {
    TCodingState state;
    MemoryStream src(in), dst;
    oktest::CodeResult r;
    const auto size = static_cast<int32_t>(in.size() + 1000);
    r.count = CodeStream(state, CodeRequest::Compress(coLZH, src, size, dst).WithKey(key), r.checksum);
    r.bytes = dst.Bytes();
    return r;
}

Bytes Decode(const Bytes& coded, size_t n, int32_t key = 0, bool keyed = false) {
    return oktest::Expand(coLZH, coded, static_cast<int32_t>(n), key, keyed).bytes;
}

}  // namespace

// ------------------------------------------------------------------------------------------------

struct LzhVector {
    const char* name;
    Bytes plain;
    Bytes coded;
};
void PrintTo(const LzhVector& v, std::ostream* os) { *os << v.name; }

class LzhVectors : public ::testing::TestWithParam<LzhVector> {};

TEST_P(LzhVectors, EncodesExactlyAndDecodesBack) {
    const auto& v = GetParam();
    auto c = EncodeUnbounded(v.plain);
    EXPECT_EQ(c.bytes, v.coded);
    EXPECT_EQ(c.count, static_cast<int32_t>(v.coded.size()));
    EXPECT_EQ(c.checksum, oktest::PlainSum(v.plain));
    auto d = oktest::Expand(coLZH, v.coded, static_cast<int32_t>(v.plain.size()));
    EXPECT_EQ(d.bytes, v.plain);
    EXPECT_EQ(d.checksum, oktest::PlainSum(v.plain));
}

INSTANTIATE_TEST_SUITE_P(Table, LzhVectors,
                         ::testing::Values(LzhVector{"empty", {}, {}},
                                           LzhVector{"A", Text("A"), {0xE6, 0x80}},
                                           LzhVector{"abc", Text("abc"), {0xF6, 0xFB, 0xBD, 0xE0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lzh, RunOfALetterIsOneLiteralAndTwoSelfOverlappingMatches) {
    const Bytes a76(76, 'a');
    const Bytes coded = Encode(a76);
    EXPECT_EQ(coded.size(), 6u);
    EXPECT_EQ(PlainTokens(coded, a76.size()),
              (std::vector<Token>{{'a', -1}, {253 + 60, 0}, {253 + 15, 0}}));
    EXPECT_EQ(Decode(coded, a76.size()), a76);
}

TEST(Lzh, SpacesMatchIntoThePrefilledWindowFromTheFirstToken) {
    const Bytes spaces(9000, ' ');
    const Bytes coded = Encode(spaces);
    const auto tokens = PlainTokens(coded, spaces.size());
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0], (Token{253 + 60, 59}));
    // Nothing but full-length matches.
    EXPECT_EQ(tokens.size(), (9000 + 59) / 60);
    EXPECT_EQ(Decode(coded, spaces.size()), spaces);
}

TEST(Lzh, ExpandedSizeZeroWritesNothingWhateverTheInput) {
    EXPECT_TRUE(Decode({}, 0).empty());
    EXPECT_TRUE(Decode({0xE6, 0x80, 0x12, 0x34}, 0).empty());
}

// The codec's match finder keeps shared-prefix levels instead of comparing every byte; it must
// pick exactly the matches (and, among equally long ones, the nearest on the search path) that
// plain comparisons pick.
TEST(Lzh, EncoderAgreesWithThePlainAlgorithmByteForByte) {
    struct Case { const char* name; Bytes data; };
    std::vector<Case> cases = {
        {"short_spaces", Bytes(3, ' ')},
        {"spaces_then_text", Text("     hello world      hello      ")},
        {"zeros_short", Bytes(70, 0)},
        {"zeros_long", Bytes(20000, 0)},
        {"a_119", Bytes(119, 'a')},
        {"text_117", TextLike(117, 1)},
        {"text_4100", TextLike(4100, 2)},
        {"text_70000", TextLike(70000, 3)},
        {"mixed_50000", Mixed(50000, 4)},
        {"mixed_200000", Mixed(200000, 5)},
        {"period_2", [] { Bytes b; for (int i = 0; i < 9000; ++i) b.push_back("ab"[i % 2]); return b; }()},
        {"ramp", [] { Bytes b; for (int i = 0; i < 30000; ++i) b.push_back(static_cast<uint8_t>(i / 61)); return b; }()},
    };
    for (uint32_t seed = 10; seed < 40; ++seed)
        cases.push_back({"mixed_small", Mixed(100 + seed * 397, seed)});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string(" size ") + std::to_string(c.data.size()));
        const Bytes expected = PlainEncode(c.data)->out;
        const Bytes coded = EncodeUnbounded(c.data).bytes;
        ASSERT_EQ(coded.size(), expected.size());
        EXPECT_TRUE(coded == expected);
        EXPECT_EQ(Decode(coded, c.data.size()), c.data);
        if (expected.size() > c.data.size())
            EXPECT_THROW(Encode(c.data), EUnableToCompress);
        else
            EXPECT_TRUE(Encode(c.data) == expected);
    }
}

TEST(Lzh, RoundTripsAtEveryBufferAndWindowEdgeWithAndWithoutKey) {
    std::vector<size_t> sizes = {0, 1, 2, 59, 60, 61, 4095, 4096, 4097, 8191, 8192, 8193};
    for (size_t n = 16359; n <= 16385; ++n) sizes.push_back(n);
    const Bytes source = TextLike(16385, 9);
    const int32_t key = static_cast<int32_t>(0xA5C3F00Du);
    for (size_t n : sizes) {
        SCOPED_TRACE("size " + std::to_string(n));
        const Bytes in(source.begin(), source.begin() + static_cast<ptrdiff_t>(n));
        // The smallest inputs code to more bytes than they hold: those are coded without the
        // budget here, and must be refused with it.
        auto plain = EncodeUnbounded(in);
        auto keyed = EncodeUnbounded(in, key);
        if (plain.bytes.size() > n) {
            EXPECT_THROW(oktest::Compress(coLZH, in, key), EUnableToCompress);
        } else {
            EXPECT_EQ(oktest::Compress(coLZH, in, key).bytes, keyed.bytes);
        }
        ASSERT_EQ(plain.bytes.size(), keyed.bytes.size());
        // The key is a cycling XOR over the coded bytes, restarting at the entry.
        for (size_t i = 0; i < plain.bytes.size(); ++i)
            ASSERT_EQ(keyed.bytes[i], plain.bytes[i] ^ static_cast<uint8_t>(static_cast<uint32_t>(key) >> (8 * (i % 4))));
        EXPECT_EQ(plain.checksum, oktest::PlainSum(in));
        EXPECT_EQ(keyed.checksum, plain.checksum);

        auto back = oktest::Expand(coLZH, plain.bytes, static_cast<int32_t>(n));
        EXPECT_EQ(back.bytes, in);
        EXPECT_EQ(back.checksum, plain.checksum);
        auto keyedBack = oktest::Expand(coLZH, keyed.bytes, static_cast<int32_t>(n), key, true);
        EXPECT_EQ(keyedBack.bytes, in);
        EXPECT_EQ(keyedBack.checksum, plain.checksum);
    }
}

TEST(Lzh, RoundTripsAMegabyteOfText) {
    const Bytes in = TextLike(1 << 20, 11);
    auto c = oktest::Compress(coLZH, in, 0x1234567);
    EXPECT_LT(c.bytes.size(), in.size() / 2);
    auto d = oktest::Expand(coLZH, c.bytes, static_cast<int32_t>(in.size()), 0x1234567, true);
    EXPECT_EQ(d.bytes, in);
    EXPECT_EQ(d.checksum, c.checksum);
    // Read without the key, the XORed stream decodes to something else, caught by the checksum.
    auto wrong = oktest::Expand(coLZH, c.bytes, static_cast<int32_t>(in.size()), 0x1234567, false);
    EXPECT_NE(wrong.checksum, c.checksum);
}

TEST(Lzh, ModelRebuildKeepsEncoderAndDecoderInStep) {
    const Bytes in = Mixed(600000, 21);
    PlainEncoder* plain = PlainEncode(in);
    ASSERT_GT(plain->tokens.size(), 32454u * 2);
    ASSERT_GE(plain->m.rebuilds, 2);
    const Bytes coded = Encode(in);
    EXPECT_TRUE(coded == plain->out);
    EXPECT_EQ(Decode(coded, in.size()), in);
}

TEST(Lzh, IncompressibleInputGivesUp) {
    EXPECT_THROW(Encode(oktest::RandomBytes(10000, 5)), EUnableToCompress);
    EXPECT_THROW(Encode(Text("A")), EUnableToCompress);  // one literal takes two bytes
}

TEST(Lzh, OutputOfExactlyTheInputSizeIsAccepted) {
    // Find a short input whose coded form is exactly as long as itself.
    bool found = false;
    for (uint32_t seed = 1; seed < 400 && !found; ++seed) {
        const Bytes in = oktest::RandomBytes(3 + seed % 5, seed);
        Bytes probe = in;
        for (auto& b : probe) b = static_cast<uint8_t>('a' + b % 3);
        if (PlainEncode(probe)->out.size() != probe.size()) continue;
        found = true;
        auto c = oktest::Compress(coLZH, probe);
        EXPECT_EQ(c.bytes.size(), probe.size());
        EXPECT_EQ(Decode(c.bytes, probe.size()), probe);
    }
    EXPECT_TRUE(found);
}

// A coded stream cut short is damage: past its end the decoder reads zero bits, and a few bytes
// of those later it stops with ECodedDataEnded instead of writing the rest of the declared size.
// Only a cut within those few bytes of the end may still decode, as the padded stream does.
TEST(Lzh, TruncatedStreamEndsAsDamagedAFewBytesPastItsEnd) {
    const Bytes in = TextLike(30000, 13);
    const Bytes coded = Encode(in);
    for (size_t cut : {size_t{0}, size_t{1}, coded.size() / 3, coded.size() - 20, coded.size() - 1}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        Bytes truncated(coded.begin(), coded.begin() + static_cast<ptrdiff_t>(cut));
        Bytes padded = truncated;
        padded.resize(coded.size() + 64, 0);
        try {
            const Bytes a = Decode(truncated, in.size());
            EXPECT_GE(cut + static_cast<size_t>(ok::kMaxReadPastEnd), coded.size()) << "decoded far past its end";
            EXPECT_EQ(a, Decode(padded, in.size()));
        } catch (const ok::ECodedDataEnded&) {
            EXPECT_LT(cut, coded.size());
        }
    }
    EXPECT_THROW(Decode({}, in.size()), ok::ECodedDataEnded);
    EXPECT_THROW(Decode(Bytes(coded.begin(), coded.begin() + 100), in.size()), ok::ECodedDataEnded);
}

// Garbage decodes to the expected size and at most one match more, or, once its bytes are used
// up, ends as damaged.
TEST(Lzh, GarbageDecodesToTheExpectedSizeOrEndsAsDamaged) {
    int ended = 0;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const Bytes garbage = oktest::RandomBytes(seed * 50, seed);
        const size_t want = seed * 1000;
        try {
            const Bytes out = Decode(garbage, want);
            EXPECT_GE(out.size(), want);
            EXPECT_LT(out.size(), want + 60);
        } catch (const ok::ECodedDataEnded&) {
            ++ended;
        }
        // With bytes to spare the expected size is always reached.
        Bytes more = garbage;
        const Bytes tail = oktest::RandomBytes(want * 2, seed + 100);
        more.insert(more.end(), tail.begin(), tail.end());
        const Bytes out = Decode(more, want);
        EXPECT_GE(out.size(), want);
        EXPECT_LT(out.size(), want + 60);
    }
    EXPECT_GT(ended, 0);
}

namespace {

// Answers -1 at the given call of the progress event (1 is the call at the start).
ok::TShowProgressEvent VetoAtCall(int n) {
    auto calls = std::make_shared<int>(0);
    return [calls, n](int32_t& p) {
        if (++*calls == n) p = -1;
    };
}

}  // namespace

TEST(Lzh, CodesTheSameWhateverTheSourceDeliversPerRead) {
    const Bytes in = Mixed(30000, 31);
    const Bytes coded = Encode(in);
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{4097}}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        TCodingState state;
        oktest::TrickleStream src(in, chunk);
        MemoryStream dst;
        uint32_t sum = 0;
        CodeStream(state, CodeRequest::Compress(coLZH, src, static_cast<int32_t>(in.size()), dst), sum);
        EXPECT_TRUE(dst.Bytes() == coded);

        oktest::TrickleStream codedSrc(coded, chunk);
        MemoryStream out;
        CodeStream(state,
                   CodeRequest::Expand(coLZH, codedSrc, static_cast<int32_t>(coded.size()), out,
                                       static_cast<int32_t>(in.size())),
                   sum);
        EXPECT_EQ(out.Bytes(), in);
        EXPECT_EQ(sum, oktest::PlainSum(in));
    }
}

TEST(Lzh, ProgressVetoEndsTheEncoderInputAtThatRefill) {
    const Bytes in = TextLike(50000, 41);
    // Call 2 follows the first refill of 8192 bytes, call 3 the second.
    auto none = oktest::Compress(coLZH, in, 0, VetoAtCall(2));
    EXPECT_TRUE(none.bytes.empty());
    auto first = oktest::Compress(coLZH, in, 0, VetoAtCall(3));
    const Bytes prefix(in.begin(), in.begin() + 8192);
    EXPECT_TRUE(first.bytes == Encode(prefix));
}

// A veto ends the input: what the decoder still needs past it reads as zero bits, and soon the
// entry ends as damaged (so an aborted expansion stops at once instead of writing the rest).
TEST(Lzh, ProgressVetoEndsTheDecodeAsDamaged) {
    const Bytes in = TextLike(20000, 43);
    const Bytes coded = Encode(in);
    ASSERT_LT(coded.size(), 8192u);
    EXPECT_THROW(oktest::Expand(coLZH, coded, static_cast<int32_t>(in.size()), 0, false, VetoAtCall(2)),
                 ok::ECodedDataEnded);
    EXPECT_EQ(oktest::Expand(coLZH, coded, static_cast<int32_t>(in.size()), 0, false, VetoAtCall(3)).bytes.size(),
              Decode(coded, in.size()).size())
        << "a veto after the last refill changes nothing";
}
