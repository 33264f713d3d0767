// Every method, with and without a key, over a mixed corpus and sizes around every buffer, window
// and block boundary: what is compressed expands back to the same bytes and the same checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

using namespace ok;

namespace {

std::vector<uint8_t> ReadFileOrEmpty(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
        std::vector<uint8_t> source;
        for (const char* f : {"/codecs/coded_stream.cpp", "/codecs/rle.cpp", "/codecs/coded_stream.h",
                              "/tests/codecs/roundtrip_test.cpp"}) {
            auto b = ReadFileOrEmpty(std::string(OK_SOURCE_DIR) + f);
            source.insert(source.end(), b.begin(), b.end());
        }
        c["source"] = source;
        auto exe = ReadFileOrEmpty("/proc/self/exe");
        if (exe.size() > 400000) exe.resize(400000);
        c["binary"] = exe;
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
    EXPECT_EQ(back.checksum, coded.checksum) << what;
    if (back.bytes != plain) {
        ADD_FAILURE() << what << ": expanded bytes differ (" << back.bytes.size() << " vs " << plain.size() << ")";
    }
    return true;
}

}  // namespace

class RoundTripAll : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTripAll, MixedCorpus) {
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
            RoundTrip(GetParam(), plain, "size " + std::to_string(n));
        }
    }
}

TEST_P(RoundTripAll, OneMebibyte) {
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
    auto plain = Prose(10 << 20);
    auto r = oktest::RandomBytes(1 << 20, 11);
    std::copy(r.begin(), r.end(), plain.begin() + (5 << 20));
    for (auto m : {coNone, coLZH, coLZH5}) {
        EXPECT_TRUE(RoundTrip(Case{m, m == coLZH5 ? 77 : 0}, plain, "10 MiB")) << int(m);
    }
    // Prose has too few runs for RLE to gain; give it data with runs, escape bytes among them.
    auto runs = Repeat({'a', 'a', 'a', 'a', 'a', 'a', 'b', 0x94, 'c', 'c', 'c', 'c'}, 10 << 20);
    EXPECT_TRUE(RoundTrip(Case{coRLE, 5}, runs, "10 MiB of runs"));
}
