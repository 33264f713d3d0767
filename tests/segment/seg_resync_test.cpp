// A damaged archive block costs its own files, across segments too: the next block is found where
// the sizes put it or by searching on (into later segments), a set cut short ends where its last
// segment ends, and a set whose last segment is full still asks for the next volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
using ok::TSegArc;
using ok::TSegArchiver;
using ok::TSegArcList;
namespace fs = std::filesystem;

class SegResync : public SegFixture {
protected:
    // Eight archives of one file each (5,000 random bytes, stored): with 16 KiB segments their
    // blocks run over several segments.
    void SetUp() override {
        SegFixture::SetUp();
        WriteOneFileArchives(8, 5000, 1, 16384, data);
        segments = Segments();
        ASSERT_GE(segments.size(), 3u);
    }
    // The logical offset of archive block k's header, and the segment file and offset holding it.
    std::pair<std::string, size_t> WhereBlock(int k) {
        const ParsedStream p = Parse(Logical());
        size_t at = p.blocks.at(static_cast<size_t>(k)).offset;
        for (const auto& s : segments) {
            const size_t len = fs::file_size(s) - 8;
            if (at < len) return {s, 8 + at};
            at -= len;
        }
        return {"", 0};
    }
    // Restores every archive below out/dN with an error handler; the files restored, by archive,
    // and what was told.
    std::map<int, std::vector<uint8_t>> Restore(std::vector<std::string>& errors, std::string& ended) {
        TSegArchiver r;
        Configure(r);
        r.OnSegBeforeExpand = [&](TSegArcList& l) {
            for (auto& arc : l) arc.BaseDir = out + "/" + ok::ExtractFileName(ok::ExcludeTrailingPathDelimiter(arc.BaseDir)) + "/";
        };
        r.OnEntryError = [&](const std::string& target, const ok::Exception& e) { errors.push_back(target + "|" + e.Message()); };
        TSegArcList list;
        ended = ErrorOf([&] { r.SegExpandArcList(list); });
        std::map<int, std::vector<uint8_t>> got;
        for (int i = 0; i < 8; ++i) {
            const std::string f = out + "/d" + std::to_string(i) + "/f.bin";
            if (fs::exists(f)) got[i] = ReadAll(f);
        }
        return got;
    }
    std::vector<std::vector<uint8_t>> data;
    std::vector<std::string> segments;
};

TEST_F(SegResync, AHeaderDamagedInAMiddleSegmentCostsItsArchiveOnly) {
    for (int k : {1, 4, 7}) {
        SCOPED_TRACE(k);
        SetUp();
        const auto [file, at] = WhereBlock(k);
        ASSERT_FALSE(file.empty());
        auto bytes = ReadAll(file);
        if (at + 4 > bytes.size()) continue;  // a header split over two segments: another case
        bytes[at + 1] ^= 0x55;
        WriteAll(file, bytes);
        std::vector<std::string> errors;
        std::string ended;
        const auto got = Restore(errors, ended);
        EXPECT_EQ(ended, "");
        EXPECT_EQ(errors, std::vector<std::string>{"|(TSegArchiver) Invalid Archive ID Header"});
        for (int i = 0; i < 8; ++i) {
            if (i == k) {
                EXPECT_FALSE(got.count(i));
                continue;
            }
            ASSERT_TRUE(got.count(i)) << i;
            EXPECT_EQ(got.at(i), data[static_cast<size_t>(i)]) << i;
        }
        ExpectNoTemporaries();
        prompter.calls.clear();
        fs::remove_all(out);
        fs::create_directories(out);
    }
}

TEST_F(SegResync, ASizeDamagedSoTheSearchRunsIntoLaterSegments) {
    const auto [file, at] = WhereBlock(2);
    auto bytes = ReadAll(file);
    ASSERT_LE(at + 16, bytes.size());
    // Block 2 says it is 9,000 bytes: the sizes lead into block 3's data, which is no header.
    bytes[at + 12] = 0x28;
    bytes[at + 13] = 0x23;
    bytes[at + 14] = bytes[at + 15] = 0;
    WriteAll(file, bytes);
    std::vector<std::string> errors;
    std::string ended;
    const auto got = Restore(errors, ended);
    EXPECT_EQ(ended, "");
    for (int i : {0, 1, 4, 5, 6, 7}) {
        ASSERT_TRUE(got.count(i)) << i;
        EXPECT_EQ(got.at(i), data[static_cast<size_t>(i)]) << i;
    }
    EXPECT_TRUE(prompter.Messages().empty());
}

TEST_F(SegResync, ASetCutShortEndsWhereItsLastSegmentEnds) {
    // The last segment loses its second half: the archives before the cut are restored, the one
    // cut is damaged, the later ones are told; no volume is asked for.
    const std::string last = segments.back();
    auto bytes = ReadAll(last);
    bytes.resize(bytes.size() / 2);
    WriteAll(last, bytes);
    std::vector<std::string> errors;
    std::string ended;
    const auto got = Restore(errors, ended);
    EXPECT_EQ(ended, "");
    EXPECT_FALSE(errors.empty());
    EXPECT_TRUE(prompter.Messages().empty());
    ASSERT_TRUE(got.count(0));
    EXPECT_EQ(got.at(0), data[0]);
    size_t whole = 0;
    for (const auto& [i, bytes] : got) whole += bytes == data[static_cast<size_t>(i)] ? 1 : 0;
    EXPECT_GE(whole, 4u) << "the archives before the cut";
    EXPECT_LT(whole, 8u);
}

TEST_F(SegResync, AMissingLastSegmentOfAFullOneStillAsksForIt) {
    // Segment n - 1 is full (the segment size): the set may go on, so the reader asks.
    fs::remove(segments.back());
    std::vector<std::string> errors;
    std::string ended;
    Restore(errors, ended);
    EXPECT_EQ(ended, kAborted);
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{Missing("arc.00" + std::to_string(segments.size()))});
}

}  // namespace
