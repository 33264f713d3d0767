// The RLE codec: the exact coded bytes, the escape byte, and the output budget.
#include <gtest/gtest.h>

#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

using namespace ok;

namespace {

std::vector<uint8_t> Rep(uint8_t c, size_t n) { return std::vector<uint8_t>(n, c); }
// Taking the first vector by value leaves the caller's copy unchanged, so the last test can pass
// the same input twice.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct RleVector {
    // Becomes the suffix of the test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<uint8_t> plain;
    std::vector<uint8_t> coded;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping the
// bytes.
void PrintTo(const RleVector& v, std::ostream* os) { *os << v.name; }

const uint8_t a = 'a';

}  // namespace

class RleVectors : public ::testing::TestWithParam<RleVector> {};

TEST_P(RleVectors, EncodesExactlyAndDecodesBack) {
    const auto& v = GetParam();
    auto c = oktest::Compress(coRLE, v.plain);
    EXPECT_EQ(c.bytes, v.coded);
    EXPECT_EQ(c.checksum, oktest::PlainSum(v.plain));
    // Decodes the table's bytes, not the encoder's output, so an encoder error cannot hide a
    // decoder error.
    auto d = oktest::Expand(coRLE, v.coded, static_cast<int32_t>(v.plain.size()));
    EXPECT_EQ(d.bytes, v.plain);
    EXPECT_EQ(d.checksum, oktest::PlainSum(v.plain));
}

// The count after 0x94 is the whole run, including the byte already written, and a count of 0
// means a literal 0x94. Pairs stay as they are. Counts stop at 255, so 258 bytes become a run of
// 255 and a new run of 3.
INSTANTIATE_TEST_SUITE_P(
    Table, RleVectors,
    ::testing::Values(
        RleVector{"empty", {}, {}},
        RleVector{"aab", {a, a, 'b'}, {a, a, 'b'}},
        RleVector{"aaa", {a, a, a}, {a, 0x94, 3}},
        RleVector{"leading_zeros", {0, 0, 0}, {0, 0x94, 3}},
        RleVector{"a256", Rep(a, 256), {a, 0x94, 0xFF, a}},
        RleVector{"a257", Rep(a, 257), {a, 0x94, 0xFF, a, a}},
        RleVector{"a258", Rep(a, 258), {a, 0x94, 0xFF, a, 0x94, 3}},
        RleVector{"escape_then_run", Cat({0x94}, Cat(Rep('x', 5), {'y', 'y'})),
                  {0x94, 0, 'x', 0x94, 5, 'y', 'y'}},
        RleVector{"run_then_escape", Cat(Rep('x', 4), {0x94, 'z'}), {'x', 0x94, 4, 0x94, 0, 'z'}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Rle, EscapeByteAloneDoesNotFitTheBudget) {
    EXPECT_THROW(oktest::Compress(coRLE, {0x94}), EUnableToCompress);
    // A run of escape bytes is never shortened: each one doubles.
    EXPECT_THROW(oktest::Compress(coRLE, Rep(0x94, 10)), EUnableToCompress);
    EXPECT_EQ(oktest::Expand(coRLE, {0x94, 0, 0x94, 0}, 2).bytes, Rep(0x94, 2));
}

TEST(Rle, DecoderTakesATrailingEscapeAsTheEscapeByte) {
    EXPECT_EQ(oktest::Expand(coRLE, {'q', 0x94}, 2).bytes, (std::vector<uint8_t>{'q', 0x94}));
}

TEST(Rle, RoundTripsAcrossBufferBoundaries) {
    // Runs of every length around 255 and the 8192-byte buffer edge, mixed with escape bytes.
    std::vector<uint8_t> input;
    uint32_t x = 1;
    while (input.size() < 100000) {
        x = x * 1103515245 + 12345;
        size_t len = (x >> 16) % 300 + 1;
        uint8_t c = static_cast<uint8_t>((x >> 8) % 4 == 0 ? 0x94 : (x >> 4));
        // The last run can overshoot 100000 by up to 299 bytes, so the size passed to Expand comes
        // from input.size().
        input.insert(input.end(), len, c);
    }
    // The tail codes to about 1,179 bytes (392 runs of 255 and one of 40), leaving room in the
    // budget for the escape bytes, which double.
    auto c = oktest::Compress(coRLE, Cat(input, Rep('r', 100000)));
    auto d = oktest::Expand(coRLE, c.bytes, static_cast<int32_t>(input.size() + 100000));
    EXPECT_EQ(d.bytes, Cat(input, Rep('r', 100000)));
}
