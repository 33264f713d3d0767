// The records of a segmented archive, byte for byte: each encodes to its layout (written out here
// by hand, little-endian) and decodes back; a record without its signature does not decode.
#include "segment/seg_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The encoders return arrays whose length differs by record, so N is deduced; as a vector, the
// result can be compared with a braced byte list, and a wrong length fails like a wrong byte.
template <size_t N>
std::vector<uint8_t> V(const std::array<uint8_t, N>& b) {
    return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(SegFormat, SegmentIdHeader) {
    ok::TSegIdHeader h;
    h.Number = 0x0102;
    const auto b = ok::EncodeSegId(h);
    // The version is not set above, yet 501 (0x01F5) must come out as F5 01; Number 0x0102 has two
    // different bytes, so a swapped order would show.
    EXPECT_EQ(V(b), (std::vector<uint8_t>{'S', 'S', 'e', 'g', 0xF5, 0x01, 0x02, 0x01}));
    const auto back = ok::DecodeSegId(b.data());
    // Stops the test here on a failed decode, since the lines below dereference the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Version, 501);
    EXPECT_EQ(back->Number, 0x0102);
}

TEST(SegFormat, SegmentHeader) {
    ok::TSegHeader h;
    h.ArcCount = 0x0304;
    h.Method = ok::coLZH5;
    h.Created = 1.5;  // 0x3FF8000000000000
    h.SegSize = 0x01020304;
    const auto b = ok::EncodeSegHeader(h);
    // 4 + 2 + 2 + 1 + 8 + 4 = 21 bytes with no padding between fields: the one-byte method is
    // followed directly by the eight bytes of the double, lowest first, ending in F8 3F.
    EXPECT_EQ(V(b), (std::vector<uint8_t>{'S', 'H', 'd', 'r', 0xF5, 0x01, 0x04, 0x03, 4, 0, 0, 0, 0, 0, 0, 0xF8,
                                          0x3F, 0x04, 0x03, 0x02, 0x01}));
    const auto back = ok::DecodeSegHeader(b.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Version, 501);
    EXPECT_EQ(back->ArcCount, 0x0304);
    EXPECT_EQ(back->Method, ok::coLZH5);
    EXPECT_EQ(back->Created, 1.5);
    EXPECT_EQ(back->SegSize, 0x01020304);
}

TEST(SegFormat, ScanHeader) {
    ok::TScanHeader h;
    h.TemplateLength = 0x0203;
    h.BuildMode = ok::bmRecursive;
    h.RecordLength = 0x0A0B;
    // A negative value shows that the size is signed and four bytes wide: -2 is stored as FE FF FF
    // FF.
    h.ListSize = -2;
    const auto b = ok::EncodeScanHeader(h);
    EXPECT_EQ(V(b), (std::vector<uint8_t>{'S', 'c', 'a', 'n', 0xF5, 0x01, 0x03, 0x02, 1, 0x0B, 0x0A, 0, 0, 0xFE,
                                          0xFF, 0xFF, 0xFF}));
    const auto back = ok::DecodeScanHeader(b.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Version, 501);
    EXPECT_EQ(back->TemplateLength, 0x0203);
    EXPECT_EQ(back->BuildMode, ok::bmRecursive);
    EXPECT_EQ(back->RecordLength, 0x0A0B);
    EXPECT_EQ(back->ListSize, -2);  // decoded as it stands: the reader refuses it
}

TEST(SegFormat, ArchiveBlockHeader) {
    ok::TSegArcHeader h;
    h.ArcIndex = 7;
    // Needs more than 16 bits, so a count cut to two bytes would lose the 1: the layout is 2, 0,
    // 1, 0.
    h.FileCount = 0x00010002;
    h.ArcSize = 0x7FFFFFFF;
    const auto b = ok::EncodeArcHeader(h);
    EXPECT_EQ(V(b), (std::vector<uint8_t>{'S', 'A', 'r', 'c', 0xF5, 0x01, 7, 0, 2, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0x7F}));
    const auto back = ok::DecodeArcHeader(b.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Version, 501);
    EXPECT_EQ(back->ArcIndex, 7);
    EXPECT_EQ(back->FileCount, 0x00010002);
    EXPECT_EQ(back->ArcSize, 0x7FFFFFFF);
}

TEST(SegFormat, ARecordWithoutItsSignatureDoesNotDecode) {
    // Each record's bytes with one signature byte changed, and another record's signature.
    auto id = ok::EncodeSegId({});
    auto seg = ok::EncodeSegHeader({});
    auto scan = ok::EncodeScanHeader({});
    auto arc = ok::EncodeArcHeader({});
    // Each change is only one of letter case, at a different position in each record, so the
    // comparison must be exact and cover all four bytes.
    id[3] = 'G';
    seg[0] = 's';
    scan[2] = 'A';
    arc[1] = 'a';
    EXPECT_FALSE(ok::DecodeSegId(id.data()));
    EXPECT_FALSE(ok::DecodeSegHeader(seg.data()));
    EXPECT_FALSE(ok::DecodeScanHeader(scan.data()));
    EXPECT_FALSE(ok::DecodeArcHeader(arc.data()));
    const auto other = ok::EncodeArcHeader({});
    // The decoders get a pointer without a length. An archive header has 16 bytes, fewer than the
    // 21 of a segment header or the 17 of a scan header, so it is copied into a zero-filled buffer
    // of the largest size to keep reads in bounds.
    std::array<uint8_t, ok::kSegHeaderSize> padded{};
    std::memcpy(padded.data(), other.data(), other.size());
    EXPECT_FALSE(ok::DecodeSegHeader(padded.data()));
    EXPECT_FALSE(ok::DecodeScanHeader(padded.data()));
    EXPECT_FALSE(ok::DecodeSegId(padded.data()));
}

}  // namespace
