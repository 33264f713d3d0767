// The archive extension's records (docs/format.md, 4): what a writer puts in, a reader of this
// version takes back; what it does not know it skips; what is damaged costs the extension only.
#include "segment/seg_extension.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "segment/seg_archiver.h"
#include "tests/support/test_support.h"

namespace {

ok::FileMeta Meta(ok::MetaKind kind, uint32_t mode, const std::string& user) {
    ok::FileMeta m;
    m.kind = kind;
    m.mode = mode;
    m.uid = 1000;
    m.gid = 100;
    m.user = user;
    m.group = "users";
    m.mtimeSec = -86400;  // before 1970 too
    m.mtimeNsec = 999999999;
    return m;
}

ok::ArcListing SampleListing() {
    ok::ArcListing l;
    l.files.push_back(Meta(ok::MetaKind::File, 0600, "ann"));
    l.files.push_back(Meta(ok::MetaKind::File, 04755, ""));
    l.files[1].device = 2049;
    l.files[1].inode = 77;
    l.files[1].links = 2;
    ok::FileMeta link = Meta(ok::MetaKind::Link, 0777, "ann");
    link.linkTarget = "../elsewhere";
    l.items.push_back({"sub", Meta(ok::MetaKind::Folder, 0700, "ann")});
    l.items.push_back({"sub\\to", link});
    l.leftOut.push_back({"pipe", "it is a FIFO, not a regular file"});
    return l;
}

void ExpectSameMeta(const ok::FileMeta& a, const ok::FileMeta& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.uid, b.uid);
    EXPECT_EQ(a.gid, b.gid);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(a.mtimeSec, b.mtimeSec);
    EXPECT_EQ(a.mtimeNsec, b.mtimeNsec);
    EXPECT_EQ(a.linkTarget, b.linkTarget);
}

TEST(SegExtension, AListingReadsBackAsItWasWritten) {
    const ok::ArcListing l = SampleListing();
    const std::vector<uint8_t> bytes = ok::EncodeListing(l);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OKXt");
    const auto back = ok::DecodeListing(bytes.data(), bytes.size(), 2);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->files.size(), 2u);
    for (size_t i = 0; i < 2; ++i) ExpectSameMeta(back->files[i], l.files[i]);
    // Which file it is, only for one with more names.
    EXPECT_EQ(back->files[0].inode, 0u);
    EXPECT_EQ(back->files[1].device, 2049u);
    EXPECT_EQ(back->files[1].inode, 77u);
    EXPECT_EQ(back->files[1].links, 2u);
    ASSERT_EQ(back->items.size(), 2u);
    EXPECT_EQ(back->items[1].name, "sub\\to");
    ExpectSameMeta(back->items[1].meta, l.items[1].meta);
    ASSERT_EQ(back->leftOut.size(), 1u);
    EXPECT_EQ(back->leftOut[0].reason, "it is a FIFO, not a regular file");
}

// Read with its scan list, a listing keeps its FILE records packed: each reads back whole
// (extended attributes too), and a stored name finds its first record.
TEST(SegExtension, APackedListingGivesEachRecordAndFindsItByName) {
    ok::ArcListing l = SampleListing();
    l.files.push_back(Meta(ok::MetaKind::File, 0644, "bob"));
    l.files[2].xattrs = {{"user.note", std::string("a\0b", 3)}};
    const std::vector<uint8_t> bytes = ok::EncodeListing(l);
    const auto packed = ok::DecodeListing(bytes.data(), bytes.size(), 3, true);
    ASSERT_TRUE(packed);
    EXPECT_TRUE(packed->files.empty());
    ASSERT_EQ(packed->FileCount(), 3u);
    for (size_t i = 0; i < 3; ++i) ExpectSameMeta(packed->FileAt(i), l.files[i]);
    EXPECT_EQ(packed->FileAt(1).inode, 77u);
    EXPECT_EQ(packed->FileAt(2).xattrs, l.files[2].xattrs);
    EXPECT_FALSE(ok::DecodeListing(bytes.data(), bytes.size(), 2, true));  // another scan list's

    packed->IndexNames({"a.txt", "sub/b.txt", "a.txt"});
    EXPECT_EQ(packed->IndexOf("a.txt"), 0);
    EXPECT_EQ(packed->IndexOf("sub\\b.txt"), 1);
    EXPECT_EQ(packed->IndexOf("sub/b.txt"), -1);
    EXPECT_EQ(packed->IndexOf("A.txt"), -1);
}

// A listing is taken only when it is whole and belongs to its scan list.
TEST(SegExtension, ADamagedOrForeignListingIsIgnored) {
    const std::vector<uint8_t> good = ok::EncodeListing(SampleListing());
    EXPECT_FALSE(ok::DecodeListing(good.data(), good.size(), 3));  // another scan list's
    for (size_t cut : {size_t{0}, size_t{4}, size_t{7}, good.size() - 1, good.size() / 2}) {
        EXPECT_FALSE(ok::DecodeListing(good.data(), cut, 2)) << cut;
    }
    std::vector<uint8_t> bad = good;
    bad[0] = 'X';
    EXPECT_FALSE(ok::DecodeListing(bad.data(), bad.size(), 2));
    bad = good;
    bad[6] = 2;  // a digest payload is no listing
    EXPECT_FALSE(ok::DecodeListing(bad.data(), bad.size(), 2));
    bad = good;
    bad[10] = 0xFF;  // the first record's length runs past the payload
    bad[11] = 0xFF;
    EXPECT_FALSE(ok::DecodeListing(bad.data(), bad.size(), 2));
}

// Later versions add tags and add fields at the end of a record: this reader skips both.
TEST(SegExtension, UnknownRecordsAndLaterFieldsAreSkipped) {
    const std::vector<uint8_t> good = ok::EncodeListing(SampleListing());
    std::vector<uint8_t> later(good.begin(), good.begin() + 8);
    later[4] = 7;  // version 7
    const std::vector<uint8_t> unknown = {0x34, 0x12, 3, 0, 0, 0, 'a', 'b', 'c'};
    later.insert(later.end(), unknown.begin(), unknown.end());
    // Each record of the good payload, with two bytes more at its end.
    for (size_t at = 8; at < good.size();) {
        const uint32_t len = good[at + 2] | good[at + 3] << 8 | good[at + 4] << 16 | static_cast<uint32_t>(good[at + 5]) << 24;
        const uint32_t longer = len + 2;
        later.push_back(good[at]);
        later.push_back(good[at + 1]);
        for (int i = 0; i < 4; ++i) later.push_back(static_cast<uint8_t>(longer >> (8 * i)));
        later.insert(later.end(), good.begin() + static_cast<std::ptrdiff_t>(at + 6),
                     good.begin() + static_cast<std::ptrdiff_t>(at + 6 + len));
        later.push_back(0xAA);
        later.push_back(0xBB);
        at += 6 + len;
    }
    const auto back = ok::DecodeListing(later.data(), later.size(), 2);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->files.size(), 2u);
    ExpectSameMeta(back->files[1], SampleListing().files[1]);
    EXPECT_EQ(back->items.size(), 2u);
}

// The records of a payload with those of one tag taken out (the n-th of them only, or all).
std::vector<uint8_t> WithoutRecord(const std::vector<uint8_t>& payload, uint16_t tag, int nth = -1) {
    std::vector<uint8_t> out(payload.begin(), payload.begin() + 8);
    int seen = 0;
    for (size_t at = 8; at + 6 <= payload.size();) {
        const uint16_t t = static_cast<uint16_t>(payload[at] | payload[at + 1] << 8);
        const uint32_t len = payload[at + 2] | payload[at + 3] << 8 | payload[at + 4] << 16 |
                             static_cast<uint32_t>(payload[at + 5]) << 24;
        const bool drop = t == tag && (nth < 0 || seen++ == nth);
        if (!drop)
            out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                       payload.begin() + static_cast<std::ptrdiff_t>(at + 6 + len));
        at += 6 + len;
    }
    return out;
}

// A changed-files backup's whole set list: long lists span several records and read back in
// order; a list whose parts do not add up is dropped, never the listing; none is not an empty one.
TEST(SegExtension, TheSetsWholeFileListReadsBackWholeOrNotAtAll) {
    ok::ArcListing l = SampleListing();
    EXPECT_FALSE(ok::DecodeListing(ok::EncodeListing(l).data(), ok::EncodeListing(l).size(), 2)->setList);
    l.setList.emplace();
    auto back = ok::DecodeListing(ok::EncodeListing(l).data(), ok::EncodeListing(l).size(), 2);
    ASSERT_TRUE(back && back->setList);
    EXPECT_TRUE(back->setList->empty());

    for (size_t i = 0; i < 2 * ok::kSetListNamesPerRecord + 5; ++i)
        l.setList->push_back(i % 2 ? "\\home\\ann\\f" + std::to_string(i) : "sub\\g" + std::to_string(i));
    const std::vector<uint8_t> bytes = ok::EncodeListing(l);
    back = ok::DecodeListing(bytes.data(), bytes.size(), 2);
    ASSERT_TRUE(back && back->setList);
    EXPECT_EQ(*back->setList, *l.setList);
    EXPECT_EQ(back->items.size(), 2u);

    // A part missing (the first, a middle one, the last): no list, but the rest of the listing.
    for (int part : {0, 1, 2}) {
        const std::vector<uint8_t> cut = WithoutRecord(bytes, ok::kTagSetList, part);
        ASSERT_LT(cut.size(), bytes.size());
        back = ok::DecodeListing(cut.data(), cut.size(), 2);
        ASSERT_TRUE(back) << part;
        EXPECT_FALSE(back->setList) << part;
        EXPECT_EQ(back->files.size(), 2u);
    }
    // A base reader of the listing (no set-list tag known) sees the same listing as without it.
    const std::vector<uint8_t> none = WithoutRecord(bytes, ok::kTagSetList);
    EXPECT_EQ(none, ok::EncodeListing(SampleListing()));
}

TEST(SegExtension, DigestsReadBackAndAnswerTheEntriesByName) {
    ok::ArcDigests d;
    d.algorithm = ok::kDigestXxh3_128;
    d.entries = {ok::StrongHash::Of("a", 1), ok::StrongHash::Of("", 0)};
    d.leftOut.push_back({"big.iso", "it is 2 GiB or larger"});
    const std::vector<uint8_t> bytes = ok::EncodeDigests(d);
    const auto back = ok::DecodeDigests(bytes.data(), bytes.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Usable());
    EXPECT_EQ(back->entries, d.entries);
    ASSERT_EQ(back->leftOut.size(), 1u);
    EXPECT_EQ(back->leftOut[0].name, "big.iso");
    // The digest entry itself has none; the k-th other entry has the k-th digest.
    ok::TEntryList entries = {{"one", {}}, {"two", {}}, {ok::kExtensionEntryName, {}}};
    const auto byName = ok::DigestsByName(entries, *back);
    ASSERT_EQ(byName.size(), 2u);
    EXPECT_EQ(byName.at("one"), d.entries[0]);
    EXPECT_EQ(byName.at("two"), d.entries[1]);
    // Known values of XXH3-128 (xxHash's canonical form).
    EXPECT_EQ(ok::DigestHex(ok::StrongHash::Of("", 0)), "99aa06d3014798d86001c324468d497f");
    ok::StrongHash h;
    h.Update("ab", 2);
    h.Update("c", 1);
    EXPECT_EQ(h.Final(), ok::StrongHash::Of("abc", 3));
}

// Written by the component: the listing comes back with the scan list, the digest entry ends each
// contained archive, and neither is ever taken for a file.
TEST(SegExtension, TheComponentWritesAndReadsItBesideTheBaseFormat) {
    oktest::TempDir dir;
    const std::string src = dir / "src/";
    std::filesystem::create_directories(src + "sub");
    oktest::WriteAll(src + "a.txt", std::string("alpha"));
    oktest::WriteAll(src + "sub/b.txt", std::string("beta"));
    ASSERT_EQ(::chmod((src + "a.txt").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("a.txt", (src + "link").c_str()), 0);
    std::filesystem::create_directories(dir / "out");

    for (bool extension : {false, true}) {
        SCOPED_TRACE(extension);
        ok::TSegBuilder b;
        b.WriteExtension = extension;
        b.SegPopUp = false;
        b.SetSegDir(dir / "out");
        b.SetSegBaseName(extension ? "with" : "without");
        b.SetSegTmpDir(dir.path());
        b.SegCompType = ok::coLZH5;
        ok::TSegArcList arcs(1);
        arcs[0].Template = src + "*.*";
        arcs[0].BaseDir = src;
        arcs[0].BuildMode = ok::bmRecursive;
        arcs[0].FileList = {src + "a.txt", src + "sub/b.txt"};
        arcs[0].Extras = {src + "link", src};
        b.SegCompressArcList(arcs, ok::coLZH5);

        ok::TSegBuilder r;
        r.SegPopUp = false;
        r.SetSegDir(dir / "out");
        r.SetSegBaseName(extension ? "with" : "without");
        r.SetSegTmpDir(dir.path());
        r.SegList();
        ASSERT_EQ(r.ArcList().size(), 1u);
        const ok::TSegArc& arc = r.ArcList()[0];
        EXPECT_EQ(arc.FileList, (ok::TStringList{"a.txt", "sub/b.txt"}));
        ASSERT_EQ(static_cast<bool>(arc.Listing), extension);
        if (!extension) continue;
        ASSERT_EQ(arc.Listing->IndexOf("a.txt"), 0);
        EXPECT_EQ(arc.Listing->IndexOf("sub\\b.txt"), 1);
        const ok::FileMeta a = arc.Listing->FileAt(0);
        EXPECT_EQ(a.kind, ok::MetaKind::File);
        EXPECT_EQ(a.mode, 0640u);
        EXPECT_EQ(a.uid, ::geteuid());
        std::vector<std::string> items;
        for (const auto& item : arc.Listing->items) items.push_back(item.name + "=" + item.meta.linkTarget);
        // The base folder itself by its full name (a backup of one archive per file keeps every
        // folder in its first archive), then what lies below it.
        std::string base = src.substr(0, src.size() - 1);
        std::replace(base.begin(), base.end(), '/', '\\');
        EXPECT_EQ(items, (std::vector<std::string>{base + "=", "sub=", "link=a.txt"}));

        // The restore writes the two files and nothing else.
        ok::TSegBuilder x;
        x.SegPopUp = false;
        x.SetSegDir(dir / "out");
        x.SetSegBaseName("with");
        x.SetSegTmpDir(dir.path());
        const std::string to = dir / "restored/";
        x.OnSegBeforeExpand = [&](ok::TSegArcList& list) { list[0].BaseDir = to; };
        x.SegRestore();
        size_t written = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(to)) written += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(written, 2u);
    }
}

}  // namespace
