// The codec's LZH5 encoder against a plain step-by-step encoder (lh5_reference_encoder.h), byte
// for byte, over varied data: source text and program code, generated text with near and far
// repeats, runs, noise, and inputs made to stress the match tree (long repeats with small changes,
// periodic data of every small period, full-length matches that replace leaves). Every input is
// generated from a fixed seed, the same in every build and on every machine; one that fails is
// kept beside the test program and run again first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/codecs/codec_helpers.h"
#include "tests/codecs/lh5_reference_encoder.h"
#include "tests/support/test_support.h"

using namespace ok;

namespace {

// Codes with a budget that never stops the encoder (the source announces more than it holds).
std::vector<uint8_t> CodecEncode(const std::vector<uint8_t>& plain) {
    TCodingState state;
    MemoryStream src(plain), dst;
    uint32_t sum = 0;
    CodeStream(state, CodeRequest::Compress(coLZH5, src, static_cast<int32_t>(plain.size()) + 100000, dst), sum);
    return dst.Bytes();
}

uint64_t Next(uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// A base text repeated many times with a few bytes changed each time: long matches that end
// at every length, resumed matches, splits deep in the tree and full 256-byte matches.
std::vector<uint8_t> MutatedRepeats(size_t n, uint32_t seed) {
    uint64_t x = 0x1234567 + seed;
    std::vector<uint8_t> base(static_cast<size_t>(Next(x) % 3000 + 300));
    for (auto& b : base) b = static_cast<uint8_t>("abcdefgh \n"[Next(x) % 10]);
    std::vector<uint8_t> out;
    while (out.size() < n) {
        auto copy = base;
        for (int k = static_cast<int>(Next(x) % 4); k > 0; --k)
            copy[Next(x) % copy.size()] = static_cast<uint8_t>(Next(x));
        out.insert(out.end(), copy.begin(), copy.end());
        if (Next(x) % 5 == 0) base = copy;
    }
    out.resize(n);
    return out;
}

// Periodic data of every period from 1 to 300, each for a few thousand bytes.
std::vector<uint8_t> Periods() {
    std::vector<uint8_t> out;
    uint64_t x = 77;
    for (int period = 1; period <= 300; period += (period < 20 ? 1 : 7)) {
        std::vector<uint8_t> unit(static_cast<size_t>(period));
        for (auto& b : unit) b = static_cast<uint8_t>(Next(x) % 4 + 'w');
        for (size_t i = 0; i < 3000; ++i) out.push_back(unit[i % unit.size()]);
    }
    return out;
}

// Long periods around the match cap and the window size: full 256-byte matches compared eight
// bytes at a time up to the cap, at every alignment, across the slides.
std::vector<uint8_t> LongPeriods() {
    std::vector<uint8_t> out;
    uint64_t x = 31;
    for (int period : {255, 256, 257, 263, 4095, 8191, 8192, 8193}) {
        std::vector<uint8_t> unit(static_cast<size_t>(period));
        for (auto& b : unit) b = static_cast<uint8_t>(Next(x));
        for (size_t i = 0; i < 30000; ++i) out.push_back(unit[i % unit.size()]);
    }
    return out;
}

// Words from a small alphabet: a bushy tree whose nodes have many children.
std::vector<uint8_t> SmallAlphabet(size_t n, int letters, uint32_t seed) {
    uint64_t x = 99 + seed;
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>('a' + Next(x) % static_cast<uint64_t>(letters));
    return out;
}

// Every byte value with long and short runs between: 256 children under the roots.
std::vector<uint8_t> AllBytes(size_t n) {
    uint64_t x = 5;
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const uint8_t c = static_cast<uint8_t>(Next(x));
        const size_t run = Next(x) % 8 == 0 ? Next(x) % 600 : 1;
        out.insert(out.end(), run, c);
        out.push_back(static_cast<uint8_t>(Next(x)));
    }
    out.resize(n);
    return out;
}

struct Case {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<Case> Corpus() {
    std::vector<Case> cases;
    for (auto& [name, bytes] : oktest::KeptInputs()) cases.push_back({name, std::move(bytes)});
    cases.push_back({"source_text", oktest::SourceText(3 << 20, 1)});
    cases.push_back({"program", oktest::ProgramBytes(2 << 20, 1)});
    for (uint32_t seed = 1; seed <= 3; ++seed)
        cases.push_back({"mutated_repeats_" + std::to_string(seed), MutatedRepeats(400000, seed)});
    cases.push_back({"periods", Periods()});
    cases.push_back({"long_periods", LongPeriods()});
    cases.push_back({"header_text", oktest::SourceText(1 << 20, 2)});
    cases.push_back({"small_alphabet_2", SmallAlphabet(200000, 2, 1)});
    cases.push_back({"small_alphabet_4", SmallAlphabet(200000, 4, 2)});
    cases.push_back({"all_bytes", AllBytes(300000)});
    cases.push_back({"zeros", std::vector<uint8_t>(100000, 0)});
    cases.push_back({"noise", oktest::RandomBytes(100000, 3)});
    // Cuts of source text at the slide points and block edges.
    const auto text = oktest::SourceText(70000, 3);
    for (size_t n : {7935u, 7936u, 7937u, 16127u, 16128u, 16129u, 24320u, 60000u}) {
        cases.push_back({"text_" + std::to_string(n), {text.begin(), text.begin() + static_cast<ptrdiff_t>(n)}});
    }
    return cases;
}

}  // namespace

TEST(Lh5Reference, EncoderMatchesThePlainEncoderByteForByte) {
    size_t total = 0;
    for (const auto& c : Corpus()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.empty());
        const auto want = oktest::lh5ref::Encode(c.data);
        const auto got = CodecEncode(c.data);
        ASSERT_EQ(got.size(), want.size()) << oktest::KeepFailingInput(c.name, c.data);
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
        ASSERT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin()) << "; "
                                             << oktest::KeepFailingInput(c.name, c.data);
        total += c.data.size();
        // And the coded form decodes back.
        const auto d = oktest::Expand(coLZH5, got, static_cast<int32_t>(c.data.size()));
        ASSERT_TRUE(d.bytes == c.data) << oktest::KeepFailingInput(c.name, c.data);
    }
    EXPECT_GT(total, 4u << 20);
}

// The coder's tables outlive a coding on its thread: a coding of any size after any other, with
// or without a key, codes as a fresh coder would, however little of the tables it clears.
TEST(Lh5Reference, CodingsInTurnOnOneThreadAreThoseOfFreshCoders) {
    const auto text = oktest::SourceText(200000, 4);
    const auto runs = AllBytes(120000);
    ASSERT_GE(text.size(), 150000u);
    struct Step {
        const std::vector<uint8_t>* from;
        size_t offset, size;
        int32_t key;
    };
    const Step steps[] = {
        {&text, 0, 150000, 0},   {&text, 500, 1, 0},        {&runs, 0, 120000, 0x77},
        {&text, 900, 49, 0},     {&text, 0, 8192, 0},        {&runs, 40000, 7936, 0},
        {&text, 100, 100000, 0}, {&text, 70000, 3000, 0x5}, {&runs, 100, 16640, 0},
        {&text, 3, 2, 0},        {&text, 80000, 60000, 0},  {&runs, 7, 8191, 0},
        {&text, 12345, 4096, 0},
    };
    TCodingState state;  // one state, as an archive component keeps it
    for (const auto& st : steps) {
        const std::vector<uint8_t> in(st.from->begin() + static_cast<ptrdiff_t>(st.offset),
                                      st.from->begin() + static_cast<ptrdiff_t>(st.offset + st.size));
        SCOPED_TRACE(testing::Message() << st.size << " bytes at " << st.offset);
        auto want = oktest::lh5ref::Encode(in);
        for (size_t i = 0; i < want.size(); ++i) want[i] ^= static_cast<uint8_t>(static_cast<uint32_t>(st.key) >> (8 * (i % 4)));
        MemoryStream src(in), dst;
        uint32_t sum = 0;
        if (want.size() > in.size()) {
            EXPECT_THROW(CodeStream(state,
                                    CodeRequest::Compress(coLZH5, src, static_cast<int32_t>(in.size()), dst)
                                        .WithKey(st.key),
                                    sum),
                         EUnableToCompress);
            continue;
        }
        CodeStream(state, CodeRequest::Compress(coLZH5, src, static_cast<int32_t>(in.size()), dst).WithKey(st.key), sum);
        ASSERT_TRUE(dst.Bytes() == want);
    }
}

// Small inputs whose coded form is about as long as they are: up to its own size the coded form
// is kept, one byte more and the entry gives up, with nothing written, no checksum and no final
// progress call, after the same reads and progress calls as one that shrinks, also from a source
// that delivers a little at a time.
TEST(Lh5Reference, SmallInputsAtTheBudgetEdgeKeepOrGiveUpExactly) {
    const auto text = oktest::SourceText(40000, 5);
    const auto noise = oktest::RandomBytes(40000, 17);
    int kept = 0, gaveUp = 0, atEdge = 0;
    // Noise, then text: n bytes of which the first k are noise.
    auto input = [&](size_t n, size_t k) {
        std::vector<uint8_t> in(noise.begin(), noise.begin() + static_cast<ptrdiff_t>(k));
        in.insert(in.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(n - k));
        return in;
    };
    for (size_t n : {size_t{300}, size_t{1500}, size_t{4000}, size_t{7936}, size_t{8192}}) {
        // The least noise at which the coded form no longer shrinks, and the inputs around it:
        // some land within two bytes of the budget.
        size_t k = 0;
        while (k < n && oktest::lh5ref::Encode(input(n, k)).size() <= n) k += std::max<size_t>(1, n / 64);
        for (size_t m = k > n / 32 ? k - n / 32 : 0; m <= std::min(n, k + n / 32); ++m) {
            const auto in = input(n, m);
            const auto want = oktest::lh5ref::Encode(in);
            const int64_t over = static_cast<int64_t>(want.size()) - static_cast<int64_t>(n);
            if (over < -2 || over > 2) continue;
            ++atEdge;
            SCOPED_TRACE(testing::Message() << n << " bytes, " << m << " of noise, coded " << want.size());
            for (size_t chunk : {size_t{1000000}, size_t{777}}) {
                TCodingState state;
                oktest::TrickleStream src(in, chunk);
                MemoryStream dst;
                uint32_t sum = 0xABCD;
                std::vector<int32_t> calls;
                const TShowProgressEvent progress = [&](int32_t& p) { calls.push_back(p); };
                // What a coding that reads it all and keeps its result tells the handler.
                std::vector<int32_t> reads{0};
                for (size_t done = 0; done < n;) {
                    done += std::min(chunk, n - done);
                    reads.push_back(PercentOf(static_cast<int32_t>(done), static_cast<int32_t>(n)));
                }
                if (over <= 0) {
                    const int32_t count = CodeStream(
                        state, CodeRequest::Compress(coLZH5, src, static_cast<int32_t>(n), dst).WithProgress(progress),
                        sum);
                    EXPECT_EQ(count, static_cast<int32_t>(want.size()));
                    EXPECT_TRUE(dst.Bytes() == want);
                    EXPECT_EQ(sum, oktest::PlainSum(in));
                    reads.push_back(100);
                    EXPECT_EQ(calls, reads);
                    ++kept;
                } else {
                    EXPECT_THROW(CodeStream(state,
                                            CodeRequest::Compress(coLZH5, src, static_cast<int32_t>(n), dst)
                                                .WithProgress(progress),
                                            sum),
                                 EUnableToCompress);
                    EXPECT_TRUE(dst.Bytes().empty());
                    EXPECT_EQ(sum, 0xABCDu);
                    EXPECT_EQ(calls, reads);
                    ++gaveUp;
                }
            }
        }
    }
    EXPECT_GT(atEdge, 10);
    EXPECT_GT(kept, 0);
    EXPECT_GT(gaveUp, 0);
}
