// The coded stream: buffers, key XOR, sums, output budget, progress and its veto.
#include "codecs/coded_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

using namespace ok;
using oktest::Bytes;
using oktest::Compress;
using oktest::Expand;

namespace {

// Throws on the first write, however small, so the error comes up in the middle of an operation.
class FailingWriteStream : public MemoryStream {
public:
    void Write(const void*, size_t) override { throw EWriteError("device full"); }
};

// Collects what the callback is given for n equal bytes. It leaves p alone, so nothing is vetoed.
std::vector<int32_t> Percentages(TCompressionMethod m, size_t n) {
    std::vector<int32_t> seen;
    Compress(m, std::vector<uint8_t>(n, 'x'), 0, [&](int32_t& p) { seen.push_back(p); });
    return seen;
}

}  // namespace

TEST(PercentOf, FollowsTheTwoRanges) {
    EXPECT_EQ(PercentOf(8192, 150000), 5);
    EXPECT_EQ(PercentOf(8192, 50000), 16);
    EXPECT_EQ(PercentOf(100000, 100000), 100);
    EXPECT_EQ(PercentOf(2000000000, 2100000000), 95);  // no 32-bit overflow
    EXPECT_EQ(PercentOf(350, 700), 50);
}

// With no input there is no refill, so only the calls at the start and at the end remain.
TEST(CodedStream, EmptySourceWritesNothingAndReportsZeroAndHundred) {
    std::vector<int32_t> seen;
    auto r = Compress(coNone, {}, 0, [&](int32_t& p) { seen.push_back(p); });
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.checksum, 0u);
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 100}));
}

TEST(CodedStream, ProgressUsesThePercentageRulePerRefill) {
    auto big = Percentages(coNone, 150000);
    ASSERT_GE(big.size(), 3u);
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[1], 5);
    EXPECT_EQ(big.back(), 100);
    auto small = Percentages(coNone, 50000);
    ASSERT_GE(small.size(), 3u);
    EXPECT_EQ(small[1], 16);
    // 50000 bytes arrive in 7 refills: 0, seven percentages, 100.
    EXPECT_EQ(small.size(), 9u);
    // Index 7 is the seventh refill, when all 50000 bytes have been read; index 8 is the closing
    // call.
    EXPECT_EQ(small[7], 100);
}

TEST(CodedStream, KeyXorsWrittenBytesFromTheLowByteAndRestartsPerOperation) {
    const int32_t key = 0x44332211;
    std::vector<uint8_t> plain = {0, 0, 0, 0, 0, 0xFF};
    for (int run = 0; run < 2; ++run) {
        auto r = Compress(coNone, plain, key);
        // The key is used low byte first and wraps after four bytes: the fifth byte meets 0x11
        // again, and the sixth is 0xFF ^ 0x22 = 0xDD.
        EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x11, 0xDD}));
        EXPECT_EQ(r.checksum, 0xFFu) << "the checksum is the plain-data sum";
    }
}

TEST(CodedStream, ExpandXorsOnlyKeyedInput) {
    const int32_t key = 0x01020304;
    auto coded = Compress(coNone, Bytes("hello world"), key).bytes;
    auto keyed = Expand(coNone, coded, 11, key, true);
    EXPECT_EQ(keyed.bytes, Bytes("hello world"));
    EXPECT_EQ(keyed.checksum, oktest::PlainSum(Bytes("hello world")));
    auto unkeyed = Expand(coNone, coded, 11, key, false);
    // Without the keyed flag the coded bytes come out as they are, still XORed, even though a key
    // was given.
    EXPECT_EQ(unkeyed.bytes, coded);
    auto zeroKey = Expand(coNone, coded, 11, 0, true);
    EXPECT_EQ(zeroKey.bytes, coded) << "key 0 never XORs";
}

// A veto in the opening call must leave everything as it was: the source unread, the checksum
// still 1234, and no closing call.
TEST(CodedStream, VetoAtTheStartDoesNothing) {
    TCodingState state;
    MemoryStream src(Bytes("abcdef")), dst;
    uint32_t checksum = 1234;
    int calls = 0;
    auto veto = [&](int32_t& p) {
        ++calls;
        p = -1;
    };
    int32_t n = CodeStream(state, CodeRequest::Compress(coNone, src, 6, dst).WithProgress(veto), checksum);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(checksum, 1234u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(src.Position(), 0);
    EXPECT_TRUE(dst.Bytes().empty());
}

TEST(CodedStream, VetoDuringTheRunEndsTheInputEarly) {
    auto input = oktest::RandomBytes(30000, 7);
    int calls = 0;
    auto r = Compress(coNone, input, 0, [&](int32_t& p) {
        if (++calls == 3) p = -1;  // the second refill
    });
    // The calls are the start, the first refill and the vetoed second one. Only the first 8192
    // bytes are coded; those of the vetoed refill are dropped, and the checksum covers just what
    // was written.
    ASSERT_EQ(r.bytes.size(), 8192u);
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), input.begin()));
    EXPECT_EQ(r.checksum, oktest::PlainSum(r.bytes));
}

TEST(CodedStream, VetoEndsTheInputForGood) {
    // The LZH5 first fill asks for a byte at every index of its window, also after the end of the
    // input: after a veto at the first refill none of them may come from the source again.
    auto input = oktest::RandomBytes(30000, 9);
    int calls = 0;
    auto r = Compress(coLZH5, input, 0, [&](int32_t& p) {
        // Only the second call vetoes. A later refill would be let through and would push the
        // count of calls beyond 3.
        if (++calls == 2) p = -1;
    });
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.checksum, 0u);
    EXPECT_EQ(calls, 3);  // the start, the vetoed refill, the end
}

// At most 100 bytes arrive per read, so it takes at least 200 reads to get through the 20000.
TEST(CodedStream, ShortReadsContinueUntilTheSizeIsConsumed) {
    auto input = oktest::RandomBytes(20000, 3);
    TCodingState state;
    oktest::TrickleStream src(input, 100);
    MemoryStream dst;
    uint32_t sum = 0;
    CodeStream(state, CodeRequest::Compress(coNone, src, 20000, dst), sum);
    EXPECT_EQ(dst.Bytes(), input);
    EXPECT_EQ(sum, oktest::PlainSum(input));
}

// The position shows that the stream does not read ahead past the size it was given, so whatever
// follows in the source stays there for the next reader.
TEST(CodedStream, ReadsNoMoreThanTheSourceSize) {
    TCodingState state;
    MemoryStream src(Bytes("0123456789")), dst;
    uint32_t sum = 0;
    CodeStream(state, CodeRequest::Compress(coNone, src, 4, dst), sum);
    EXPECT_EQ(dst.Bytes(), Bytes("0123"));
    EXPECT_EQ(src.Position(), 4);
}

TEST(CodedStream, WriteErrorsPropagateWithoutTheFinalProgressCall) {
    TCodingState state;
    MemoryStream src(oktest::RandomBytes(20000, 1));
    FailingWriteStream dst;
    uint32_t sum = 77;
    std::vector<int32_t> seen;
    bool heldWhileRunning = false;
    auto record = [&](int32_t& p) {
        seen.push_back(p);
        // Looks at the state during the first refill (8192 of 20000 is 40), so that the check
        // after the throw proves a release and not buffers that were never there.
        if (p == 40) heldWhileRunning = state.HoldsBuffers();
    };
    EXPECT_THROW(CodeStream(state, CodeRequest::Compress(coNone, src, 20000, dst).WithProgress(record), sum),
                 EWriteError);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 100), 0) << "no 100 after a failure";
    // The error surfaces after the second refill, 16384 of 20000, which is 81; the third never
    // happens.
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 40, 81}));
    EXPECT_TRUE(heldWhileRunning);
    EXPECT_FALSE(state.HoldsBuffers()) << "buffers are freed on the way out";
}

TEST(CodedStream, CustomMethodCodesNothing) {
    auto r = Compress(coCustom, Bytes("abc"));
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.count, 0);
}

// Sizes and contents differ in each round, so anything left over from the round before would show
// in the output.
TEST(CodedStream, StateIsReusableAcrossOperations) {
    TCodingState state;
    for (int i = 0; i < 3; ++i) {
        auto input = oktest::RandomBytes(10000 + i, i);
        MemoryStream src(input), dst;
        uint32_t sum = 0;
        EXPECT_EQ(CodeStream(state, CodeRequest::Compress(coNone, src, 10000 + i, dst), sum), 10000 + i);
        EXPECT_EQ(dst.Bytes(), input);
    }
}
