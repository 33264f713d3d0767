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
    CodeStream(state, 0, {}, dst, src, static_cast<int32_t>(plain.size()) + 100000, 0, coLZH5, sum,
               false, false);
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
