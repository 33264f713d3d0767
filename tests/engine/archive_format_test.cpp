/*
 * Pins the byte layout of the archive format by encoding header structs, comparing them with
 * literal bytes and decoding them again. The two header tests work on plain buffers, without
 * streams or files, so a moved field or a changed byte order shows directly. The third test ties
 * the numeric values of the compression methods to their three-letter identifiers in both
 * directions.
 */
#include "engine/archive_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ArchiveFormat, ArchiveHeaderBytes) {
    ok::ArchiveHeader h;
    h.Id = {'L', 'Z', 'H'};
    h.Total = 0x04030201;
    h.Lock = 2;
    const auto b = ok::EncodeArchiveHeader(h);
    // Numbers are little-endian, so 0x04030201 becomes 1, 2, 3, 4. ArchiveType keeps its default 1
    // at offset 12, and Lock starts at offset 17.
    const std::vector<uint8_t> expected = {'Z', 'O', 'L', 'T', 0x1A, 'L', 'Z', 'H', 1, 2, 3, 4, 1,
                                           0,   0,   0,   0,   2,    0,   0,   0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), expected);
    const auto back = ok::DecodeArchiveHeader(b.data());
    EXPECT_EQ(back.Id, h.Id);
    EXPECT_EQ(back.Total, h.Total);
    EXPECT_EQ(back.ArchiveType, 1);
    EXPECT_EQ(back.Lock, 2);
    EXPECT_TRUE(ok::HasArchiveSignature(b.data()));
    auto bad = b;
    // The fifth byte, 0x1A, belongs to the signature: the letters ZOLT alone do not pass.
    bad[4] = 0;
    EXPECT_FALSE(ok::HasArchiveSignature(bad.data()));
}

TEST(ArchiveFormat, EntryHeaderBytes) {
    ok::EntryHeader h;
    h.NameLength = 0x0102;
    h.FileDate = static_cast<int32_t>(0x89ABCDEFu);
    h.Attributes = 0x0021;
    h.ExpandedSize = 700;
    h.CompressedSize = 350;
    h.Method = ok::coLZH5;
    h.Checksum = -2;
    h.Lock = 2;
    const auto b = ok::EncodeEntryHeader(h);
    // The fields fill 25 bytes without padding: 700 is 0x02BC, 350 is 0x015E, and the checksum -2
    // is stored as two's complement.
    const std::vector<uint8_t> expected = {0x02, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x21, 0x00, 0xBC,
                                           0x02, 0,    0,    0x5E, 0x01, 0,    0,    4,    0xFE,
                                           0xFF, 0xFF, 0xFF, 2,    0,    0,    0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), expected);
    const auto back = ok::DecodeEntryHeader(b.data());
    EXPECT_EQ(back.NameLength, h.NameLength);
    EXPECT_EQ(back.FileDate, h.FileDate);
    EXPECT_EQ(back.Attributes, h.Attributes);
    EXPECT_EQ(back.ExpandedSize, 700);
    EXPECT_EQ(back.CompressedSize, 350);
    EXPECT_EQ(back.Method, ok::coLZH5);
    EXPECT_EQ(back.Checksum, -2);
    EXPECT_EQ(back.Lock, 2);
}

TEST(ArchiveFormat, MethodIdentifiersAreCaseSensitive) {
    const char* ids[] = {"NON", "RLE", "LZH", "CUS", "LH5"};
    for (int i = 0; i < 5; ++i) {
        const auto m = static_cast<ok::TCompressionMethod>(i);
        EXPECT_EQ(ok::IdentifierText(ok::MethodIdentifier(m)), ids[i]);
        ok::TCompressionMethod back = ok::coNone;
        ASSERT_TRUE(ok::BuiltInMethod(ok::IdentifierFromText(ids[i]), back));
        EXPECT_EQ(back, m);
    }
    ok::TCompressionMethod m;
    EXPECT_FALSE(ok::BuiltInMethod(ok::IdentifierFromText("lzh"), m));
    // Short text is padded with a space, so this looks up "LH ", which is no built-in method.
    EXPECT_FALSE(ok::BuiltInMethod(ok::IdentifierFromText("LH"), m));
    EXPECT_EQ(ok::IdentifierText(ok::IdentifierFromText("AB")), "AB ");
    EXPECT_EQ(ok::IdentifierText(ok::IdentifierFromText("ABCD")), "ABC");
}

}  // namespace
