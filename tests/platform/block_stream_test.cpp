// The block streams read and write another stream in large blocks: whatever mix of small and
// large reads, writes and seeks a caller makes, the bytes and positions are those of the stream
// below used directly.
#include "platform/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/errors.h"
#include "tests/support/test_support.h"

namespace {

using ok::SeekOrigin;

TEST(BlockReadStream, ReadsAndSeeksAsTheStreamBelow) {
    const std::vector<uint8_t> data = oktest::RandomBytes(5000, 7);
    // The smaller blocks make many reads span several blocks, while 4096 holds most of the 5000
    // bytes at once.
    for (size_t block : {size_t{16}, size_t{100}, size_t{4096}}) {
        SCOPED_TRACE(block);
        ok::ByteViewStream plain(data);
        ok::ByteViewStream below(data);
        below.Seek(37, SeekOrigin::Begin);  // it starts where the stream below is
        plain.Seek(37, SeekOrigin::Begin);
        ok::BlockReadStream blocks(below, block);
        // Seeded from the block size, so a failing step comes up again on the next run.
        std::mt19937 rng(static_cast<uint32_t>(block));
        for (int step = 0; step < 3000; ++step) {
            SCOPED_TRACE(step);
            const int what = static_cast<int>(rng() % 6);
            if (what < 3) {
                // Three ranges: a few bytes, up to 40, and up to three blocks, which for a block
                // of 16 means 1 to 48 bytes.
                const size_t count = what == 0 ? 1 + rng() % 3 : what == 1 ? 1 + rng() % 40 : 1 + rng() % (3 * block);
                std::vector<uint8_t> want(count), got(count);
                const size_t w = plain.ReadUpTo(want.data(), count);
                // Near the end both streams must come up short by the same amount; only the w
                // bytes actually read are compared.
                ASSERT_EQ(blocks.ReadUpTo(got.data(), count), w);
                ASSERT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(w), got.begin()));
            } else {
                const auto size = static_cast<int64_t>(data.size());
                const int64_t here = plain.Position();
                int64_t offset;
                SeekOrigin origin;
                if (what == 3) {
                    origin = SeekOrigin::Begin;
                    // The + 1 lets the seek land on the end itself, where the next read gets
                    // nothing.
                    offset = static_cast<int64_t>(rng() % (data.size() + 1));
                } else if (what == 4) {
                    origin = SeekOrigin::Current;
                    offset = static_cast<int64_t>(rng() % 201) - 100;
                    // Limits the target to the data and turns it back into an offset: from
                    // position 30, an offset of -100 aims at -70, is clamped to 0 and becomes -30.
                    offset = std::clamp<int64_t>(here + offset, 0, size) - here;
                } else {
                    origin = SeekOrigin::End;
                    offset = -static_cast<int64_t>(rng() % (data.size() + 1));
                }
                ASSERT_EQ(blocks.Seek(offset, origin), plain.Seek(offset, origin));
            }
            ASSERT_EQ(blocks.Position(), plain.Position());
        }
    }
}

// A walk of many small records that asks for the size at each (Size() seeks to the end and
// back) reads each block once: the block is kept across a seek that comes back into it.
TEST(BlockReadStream, AskingTheSizeKeepsTheBlock) {
    class Counting : public ok::ByteViewStream {
    public:
        using ByteViewStream::ByteViewStream;
        size_t Read(void* buffer, size_t count) override {
            ++reads;
            return ByteViewStream::Read(buffer, count);
        }
        int reads = 0;
    };
    const std::vector<uint8_t> data = oktest::RandomBytes(100000, 9);
    Counting below(data);
    ok::BlockReadStream blocks(below, 4096);
    uint8_t record[10];
    for (size_t at = 0; at + sizeof record <= data.size(); at += sizeof record) {
        ASSERT_EQ(blocks.Size(), static_cast<int64_t>(data.size()));
        ASSERT_EQ(blocks.ReadUpTo(record, sizeof record), sizeof record);
        ASSERT_TRUE(std::equal(record, record + sizeof record, data.begin() + static_cast<std::ptrdiff_t>(at)));
    }
    EXPECT_LE(below.reads, static_cast<int>(data.size() / 4096) + 2);
    // A position before the start is refused, as by the stream below, not taken as the start.
    EXPECT_THROW(blocks.Seek(-1, ok::SeekOrigin::Begin), ok::EInOutError);
    EXPECT_THROW(blocks.Seek(-static_cast<int64_t>(data.size()) - 1, ok::SeekOrigin::End), ok::EInOutError);
}

TEST(BlockWriteStream, WritesAndSeeksAsTheStreamBelow) {
    for (size_t block : {size_t{16}, size_t{100}, size_t{4096}}) {
        SCOPED_TRACE(block);
        ok::MemoryStream plain, below;
        std::mt19937 rng(static_cast<uint32_t>(block) + 1);
        {
            ok::BlockWriteStream blocks(below, block);
            for (int step = 0; step < 2000; ++step) {
                SCOPED_TRACE(step);
                const int what = static_cast<int>(rng() % 5);
                if (what < 3) {
                    const size_t count = what == 0 ? 1 + rng() % 3 : what == 1 ? 1 + rng() % 40 : 1 + rng() % (3 * block);
                    // Seeded by the step, so bytes landing in the wrong place are likely to show
                    // in the final comparison.
                    const std::vector<uint8_t> bytes = oktest::RandomBytes(count, static_cast<uint32_t>(step));
                    plain.Write(bytes.data(), count);
                    blocks.Write(bytes.data(), count);
                } else if (what == 3) {
                    // The range comes from plain, since the stream below may not yet hold what has
                    // been gathered. It stops at the current end, so no seek leaves a gap, and
                    // writes after it overwrite earlier bytes.
                    const int64_t to = static_cast<int64_t>(rng() % (plain.Bytes().size() + 1));
                    ASSERT_EQ(blocks.Seek(to, SeekOrigin::Begin), plain.Seek(to, SeekOrigin::Begin));
                } else {
                    // The end has to count bytes still gathered in the block, or the two positions
                    // would differ.
                    ASSERT_EQ(blocks.Seek(0, SeekOrigin::End), plain.Seek(0, SeekOrigin::End));
                }
                ASSERT_EQ(blocks.Position(), plain.Position());
            }
            // Passes on the last partial block, so that the comparison after the scope sees all
            // the bytes.
            blocks.Flush();
        }
        EXPECT_EQ(below.Bytes(), plain.Bytes());
    }
}

// A stream below that refuses every write.
class Refusing : public ok::MemoryStream {
public:
    // Counts attempts, as it is raised before the throw; a retry would show up here.
    int writes = 0;
    void Write(const void*, size_t) override {
        ++writes;
        throw ok::EWriteError("full");
    }
};

TEST(BlockWriteStream, AFailedBlockIsReportedOnceAndNotWrittenAgain) {
    Refusing below;
    ok::BlockWriteStream blocks(below, 64);
    blocks.Write("abc", 3);  // gathered: nothing reaches the stream below yet
    EXPECT_EQ(below.writes, 0);
    EXPECT_THROW(blocks.Flush(), ok::EWriteError);
    EXPECT_EQ(below.writes, 1);
    // The stream below still refuses writes, so this would throw again if the three bytes had been
    // kept after the failure.
    blocks.Flush();  // nothing left to pass on
    EXPECT_EQ(below.writes, 1);
    // 100 bytes exceed the block of 64, so the error comes from Write itself without waiting for a
    // Flush.
    EXPECT_THROW(blocks.Write(std::vector<uint8_t>(100).data(), 100), ok::EWriteError) << "a large write goes through";
}

}  // namespace
