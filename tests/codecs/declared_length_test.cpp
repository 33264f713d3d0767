// The decoded length is the declared length: every decoder stops at the expanded size the entry
// declares, writes no byte beyond it, and more or fewer bytes is damage (ECodedDataOverrun,
// ECodedDataEnded). A progress veto alone ends a decoding short without raising.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

namespace {

// Counts the bytes written and keeps none (8 MiB of coded runs would otherwise fill memory).
class CountingSink : public ok::Stream {
public:
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t count) override { written += count; }
    // Ignores the requested offset and answers the count so far, so seeking never lowers the
    // total.
    int64_t Seek(int64_t, ok::SeekOrigin) override { return static_cast<int64_t>(written); }
    size_t written = 0;
};

// How a decoding must end: Exact returns the declared length, Overrun and Ended stand for the two
// exceptions.
enum class Outcome { Exact, Overrun, Ended };

// One row of the table. The label becomes part of the test's name, so it must be unique and made
// of letters, digits or underscores. The declared length is signed so that a negative one can be
// tried.
struct LengthCase {
    const char* label;
    ok::TCompressionMethod method;
    std::vector<uint8_t> coded;
    int32_t declared;
    Outcome outcome;
};

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Repeats a 26-character phrase up to n bytes. The index wraps before the literal's terminating
// zero: byte 26 is 'a' again.
std::vector<uint8_t> Text(size_t n) {
    std::vector<uint8_t> t(n);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<uint8_t>("a short text, said again. "[i % 26]);
    return t;
}

std::vector<LengthCase> Cases() {
    const auto lzh = oktest::Compress(ok::coLZH, Text(3000)).bytes;
    const auto lh5 = oktest::Compress(ok::coLZH5, Text(3000)).bytes;
    // "a" then a run of 10 in all: 0x94 10 repeats the previous byte 9 more times.
    const std::vector<uint8_t> tenAs{'a', 0x94, 10};
    // Surplus data is treated differently by method. Stored and RLE data that expand past the
    // declared size must raise, while LZH and LZH5 data coded from 3000 bytes may be cut at 1000
    // or 1001 and count as exact. Too little data raises for all four: ten bytes of RLE output
    // against 12 declared, or 3000 against 100000.
    return {
        {"StoredExact", ok::coNone, Bytes("hello"), 5, Outcome::Exact},
        {"StoredLonger", ok::coNone, Bytes("hello world"), 5, Outcome::Overrun},
        {"StoredShorter", ok::coNone, Bytes("hi"), 5, Outcome::Ended},
        {"StoredNegative", ok::coNone, Bytes("hi"), -1, Outcome::Overrun},
        {"RleExact", ok::coRLE, tenAs, 10, Outcome::Exact},
        {"RleTenForFive", ok::coRLE, tenAs, 5, Outcome::Overrun},
        {"RleShorter", ok::coRLE, tenAs, 12, Outcome::Ended},
        {"RleEmptyDeclaringOne", ok::coRLE, {}, 1, Outcome::Ended},
        {"LzhExact", ok::coLZH, lzh, 3000, Outcome::Exact},
        {"LzhCutAtDeclared", ok::coLZH, lzh, 1000, Outcome::Exact},
        {"LzhLonger", ok::coLZH, lzh, 100000, Outcome::Ended},
        {"Lh5Exact", ok::coLZH5, lh5, 3000, Outcome::Exact},
        {"Lh5CutAtDeclared", ok::coLZH5, lh5, 1001, Outcome::Exact},
        {"Lh5Longer", ok::coLZH5, lh5, 100000, Outcome::Ended},
    };
}

class DeclaredLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DeclaredLength, IsTheDecodedLengthOrTheEntryIsDamaged) {
    const LengthCase& c = GetParam();
    ok::TCodingState state;
    ok::MemoryStream src(c.coded), dst;
    uint32_t sum = 0;
    // Wrapped in a lambda so that each outcome can place the call inside its own assertion; every
    // case runs it once.
    auto run = [&] {
        return ok::CodeStream(state,
                              ok::CodeRequest::Expand(c.method, src, static_cast<int32_t>(c.coded.size()), dst, c.declared),
                              sum);
    };
    switch (c.outcome) {
        case Outcome::Exact:
            EXPECT_EQ(run(), c.declared);
            EXPECT_EQ(dst.Bytes().size(), static_cast<size_t>(c.declared));
            break;
        case Outcome::Overrun: EXPECT_THROW(run(), ok::ECodedDataOverrun); break;
        case Outcome::Ended: EXPECT_THROW(run(), ok::ECodedDataEnded); break;
    }
    // Checked after a throw as well, so bytes written before the error count too. Without the
    // clamp to 0, a declared -1 would convert to the largest size_t and the check could not fail.
    EXPECT_LE(dst.Bytes().size(), static_cast<size_t>(std::max(c.declared, 0))) << "never more than declared";
    EXPECT_FALSE(state.HoldsBuffers());
}

INSTANTIATE_TEST_SUITE_P(Cases, DeclaredLength, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(DeclaredLength, RleOfEightMiBDeclaringOneThousandBytesWritesNoMoreThanThem) {
    // 8 MiB of coded runs (each 0x94 255 is 254 further bytes: about 2 GB expanded).
    std::vector<uint8_t> coded{'x'};
    // Starting from one byte and adding two at a time, the loop ends at 8388609 bytes. The
    // declared 1000 are passed early: 1 + 3 * 254 = 763, and the fourth run would reach 1017,
    // after nine coded bytes.
    while (coded.size() < (8u << 20)) {
        coded.push_back(0x94);
        coded.push_back(255);
    }
    ok::TCodingState state;
    ok::MemoryStream src(coded);
    CountingSink sink;
    uint32_t sum = 0;
    EXPECT_THROW(ok::CodeStream(state, ok::CodeRequest::Expand(ok::coRLE, src, static_cast<int32_t>(coded.size()), sink, 1000), sum),
                 ok::ECodedDataOverrun);
    EXPECT_LE(sink.written, 1000u);
    // Nine coded bytes are enough to reach the limit; the wide bound leaves room for input read
    // ahead in blocks.
    EXPECT_LT(src.Position(), 64 * 1024) << "the decoding stops at the size, not at the end of the coded data";
}

// The data is stored, so coded and declared length agree and the veto is the one reason to stop
// early. An exception escaping from Expand would fail the test.
TEST(DeclaredLength, AVetoEndsADecodingShortWithoutCallingItDamage) {
    const auto coded = oktest::RandomBytes(100000, 3);
    int calls = 0;
    const ok::TShowProgressEvent veto = [&](int32_t& p) {
        // The handler answers through its reference parameter: two calls leave the value alone,
        // the third sets -1. With fewer than three calls the output would be complete and the
        // check below would fail.
        if (++calls == 3) p = -1;
    };
    const auto r = oktest::Expand(ok::coNone, coded, static_cast<int32_t>(coded.size()), 0, false, veto);
    EXPECT_LT(r.bytes.size(), coded.size());
}

}  // namespace
