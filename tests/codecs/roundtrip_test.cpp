// Every method, with and without a key, over a mixed corpus and sizes around every buffer, window
// and block boundary: what is compressed expands back to the same bytes and the same checksum.
// The corpus is generated from fixed seeds, the same in every build; an input that fails is kept
// beside the test program and run again first.
#include <gtest/gtest.h>

#include <map>

#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

using namespace ok;

namespace {

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& seed, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    while (!seed.empty() && out.size() < n) out.push_back(seed[out.size() % seed.size()]);
    return out;
}

// Text with a natural spread of words, so that every codec finds matches of every length.
std::vector<uint8_t> Prose(size_t n) {
    static const char* words[] = {"the ", "backup ", "segment ", "archive ", "of ", "files ", "and ",
                                  "restore ", "disk ", "folder, ", "a ", "is ", "to ", "compressed. ",
                                  "\r\n", "Omni-Keep ", "window ", "entry ", "checksum ", "key "};
    std::vector<uint8_t> out;
    uint32_t x = 12345;
    while (out.size() < n) {
        x = x * 1664525 + 1013904223;
        const char* w = words[(x >> 10) % 20];
        while (*w && out.size() < n) out.push_back(static_cast<uint8_t>(*w++));
    }
    return out;
}

const std::map<std::string, std::vector<uint8_t>>& Corpus() {
    static const auto corpus = [] {
        std::map<std::string, std::vector<uint8_t>> c;
        c["prose"] = Prose(300000);
        c["source"] = oktest::SourceText(30000, 1);
        c["binary"] = oktest::ProgramBytes(400000, 1);
        c["zeros"] = std::vector<uint8_t>(70000, 0);
        c["escape_runs"] = Repeat({0x94, 0x94, 0x94, 0x94, 0x94, 'a', 0x94, 0, 0, 0}, 50000);
        c["random"] = oktest::RandomBytes(50000, 99);
        return c;
    }();
    return corpus;
}

struct Case {
    TCompressionMethod method;
    int32_t key;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "method " << int(c.method) << " key " << c.key; }

std::string Name(const ::testing::TestParamInfo<Case>& info) {
    static const char* names[] = {"none", "rle", "lzh", "custom", "lzh5"};
    return std::string(names[info.param.method]) + (info.param.key ? "_keyed" : "_plain");
}

// Compresses and expands; returns false when compression gave up because the data would grow.
bool RoundTrip(const Case& c, const std::vector<uint8_t>& plain, const std::string& what) {
    oktest::CodeResult coded;
    try {
        coded = oktest::Compress(c.method, plain, c.key);
    } catch (const EUnableToCompress&) {
        EXPECT_NE(c.method, coNone) << "storing never grows: " << what;
        return false;
    }
    EXPECT_LE(coded.bytes.size(), plain.size()) << what;
    EXPECT_EQ(coded.count, static_cast<int32_t>(coded.bytes.size())) << what;
    EXPECT_EQ(coded.checksum, oktest::PlainSum(plain)) << what;
    auto back = oktest::Expand(c.method, coded.bytes, static_cast<int32_t>(plain.size()), c.key, c.key != 0);
    EXPECT_EQ(back.checksum, coded.checksum) << what << "; " << oktest::KeepFailingInput(what, plain);
    EXPECT_TRUE(back.bytes == plain) << what << ": expanded bytes differ (" << back.bytes.size() << " vs "
                                     << plain.size() << "); " << oktest::KeepFailingInput(what, plain);
    return true;
}

// The inputs that failed in earlier runs of the running test, first.
void ReplayKept(const Case& c) {
    for (const auto& [what, bytes] : oktest::KeptInputs()) RoundTrip(c, bytes, what);
}

}  // namespace

class RoundTripAll : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTripAll, MixedCorpus) {
    ReplayKept(GetParam());
    for (const auto& [name, bytes] : Corpus()) {
        const bool coded = RoundTrip(GetParam(), bytes, name);
        if (name == "random" && GetParam().method != coNone && GetParam().method != coRLE) {
            EXPECT_FALSE(coded) << "random bytes cannot shrink";
        }
        if (name == "prose" || name == "zeros") {
            EXPECT_TRUE(coded) << name << " must shrink";
        }
    }
}

TEST_P(RoundTripAll, SizesAroundEveryBoundary) {
    ReplayKept(GetParam());
    const std::vector<uint8_t> text = Prose(20000);
    const std::vector<uint8_t> mixed = [&] {
        auto m = text;
        auto r = oktest::RandomBytes(20000, 5);
        for (size_t i = 0; i < m.size(); i += 3) m[i] = r[i];  // hard to compress, but not random
        return m;
    }();
    const size_t sizes[] = {0, 1, 2, 59, 60, 61, 4095, 4096, 4097, 7935, 7936, 7937, 8191, 8192, 8193,
                            16359, 16360, 16361, 16383, 16384, 16385};
    for (size_t n : sizes) {
        for (const auto* src : {&text, &mixed}) {
            std::vector<uint8_t> plain(src->begin(), src->begin() + static_cast<std::ptrdiff_t>(n));
            RoundTrip(GetParam(), plain, (src == &text ? "text_" : "mixed_") + std::to_string(n));
        }
    }
}

TEST_P(RoundTripAll, OneMebibyte) {
    ReplayKept(GetParam());
    auto plain = Prose(1 << 20);
    auto bin = Corpus().at("binary");
    std::copy(bin.begin(), bin.begin() + std::min<size_t>(bin.size(), 200000), plain.begin() + 400000);
    EXPECT_TRUE(RoundTrip(GetParam(), plain, "1 MiB"));
}

INSTANTIATE_TEST_SUITE_P(Methods, RoundTripAll,
                         ::testing::Values(Case{coNone, 0}, Case{coNone, 0x5A17C0DE}, Case{coRLE, 0},
                                           Case{coRLE, -123456789}, Case{coLZH, 0}, Case{coLZH, 0x1234567},
                                           Case{coLZH5, 0}, Case{coLZH5, 0x7FFFFFFF}),
                         Name);

// Ten mebibytes once per method: long inputs cross many windows, blocks and model rebuilds.
TEST(RoundTripLarge, TenMebibytes) {
    const Case cases[] = {{coNone, 0}, {coLZH, 0}, {coLZH5, 77}, {coRLE, 5}};
    for (const Case& c : cases) ReplayKept(c);
    auto plain = Prose(10 << 20);
    auto r = oktest::RandomBytes(1 << 20, 11);
    std::copy(r.begin(), r.end(), plain.begin() + (5 << 20));
    for (const Case& c : {cases[0], cases[1], cases[2]}) EXPECT_TRUE(RoundTrip(c, plain, "10 MiB")) << int(c.method);
    // Prose has too few runs for RLE to gain; give it data with runs, escape bytes among them.
    auto runs = Repeat({'a', 'a', 'a', 'a', 'a', 'a', 'b', 0x94, 'c', 'c', 'c', 'c'}, 10 << 20);
    EXPECT_TRUE(RoundTrip(cases[3], runs, "10 MiB of runs"));
}
