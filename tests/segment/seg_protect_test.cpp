// Strong protection of segmented archives: round trips of every method over small segments, a
// wrong or missing password, a table of tamperings each caught and named with its segment, a
// fresh salt per archive, a restore that passes over sealed chunks, and a reader written with
// libsodium from docs/format.md section 5 alone (not with the program's code) that opens what the
// program wrote.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/secret.h"
#include "segment/seg_archiver.h"
#include "segment/seg_protect.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
using ok::TSegBuilder;
namespace fs = std::filesystem;

// The protection header, and a full chunk sealed (docs/format.md section 5).
constexpr size_t kHeader = 84;
constexpr size_t kSealed = 65536 + 16;


ok::SharedSecret Pass(const std::string& text) { return std::make_shared<ok::SecretBytes>(ok::SecretFromText(text)); }

std::vector<uint8_t> Words(size_t n, uint32_t seed) {
    static const char* const words[] = {"backup ", "segment ", "archive ", "the ", "of ", "file ", "disk\n"};
    std::vector<uint8_t> out;
    uint32_t x = seed * 2654435761u + 7;
    while (out.size() < n) {
        x = x * 1103515245u + 12345u;
        for (const char* p = words[(x >> 16) % 7]; *p && out.size() < n; ++p) out.push_back(static_cast<uint8_t>(*p));
    }
    return out;
}

class SegProtect : public SegFixture {
protected:
    struct File {
        std::string rel;
        std::vector<uint8_t> data;
    };
    std::vector<File> files;
    // Small segments: every chunk is read alone, many across a segment's end. Large ones: the
    // chunks are opened 16 at a time, side by side.
    size_t segSize = 16384;
    int32_t key = 0;  // the format's key, for writing and reading

    // Files in two folders (two archives): text, incompressible data larger than a chunk, an
    // empty one, a secret name the encrypted stream must not show.
    void MakeFiles() {
        files = {{"a/notes.txt", Words(30000, 1)},
                 {"a/big.bin", RandomBytes(200000, 2)},
                 {"a/empty", {}},
                 {"b/VerySecretName.doc", Words(90000, 3)},
                 {"b/c/deep.txt", Words(700, 4)}};
        for (const auto& f : files) Write(src + "/" + f.rel, f.data);
    }
    void Protect(ok::TSegArchiver& a, const std::string& password) {
        a.Protection.Protect = true;
        a.Protection.Passphrase = Pass(password);
        a.Protection.OpsLimit = crypto_pwhash_OPSLIMIT_MIN;  // fast for tests; the default is Argon2id's moderate
        a.Protection.MemLimit = crypto_pwhash_MEMLIMIT_MIN;
    }
    void Build(ok::TCompressionMethod method, const std::optional<std::string>& password) {
        TSegBuilder b;
        Configure(b, static_cast<int32_t>(segSize));
        b.SegMultiArc = true;
        b.SegCompType = method;
        b.SegSource = {src + "/a/*.*", src + "/b/*.*"};
        b.Key = key;
        if (password) Protect(b, *password);
        b.SegBuild();
        EXPECT_EQ(b.Key, key);
    }
    // Restores everything into out; the error's message with its causes, "" when it went well.
    std::string Restore(const std::optional<std::string>& password, std::vector<std::string>* damaged = nullptr,
                        const std::function<void(ok::TSegArcList&)>& pick = nullptr) {
        TSegBuilder r;
        Configure(r);
        r.Key = key;
        if (password) r.Protection.Passphrase = Pass(*password);
        if (damaged) r.OnEntryError = [damaged](const std::string& t, const ok::Exception& e) {
            damaged->push_back(t + ": " + ok::MessageWithCauses(e));
        };
        r.OnSegBeforeExpand = [&](ok::TSegArcList& l) {
            for (auto& arc : l) arc.BaseDir = out + "/" + arc.BaseDir.substr(src.size() + 1);
            if (pick) pick(l);
        };
        try {
            r.SegRestore();
        } catch (const std::exception& e) {
            return ok::MessageWithCauses(e);
        }
        return "";
    }
    void ExpectRestored(const std::string& only = "") {
        for (const auto& f : files) {
            if (!only.empty() && f.rel.rfind(only, 0) != 0) continue;
            const std::string path = out + "/" + f.rel;
            ASSERT_TRUE(fs::exists(path)) << f.rel;
            EXPECT_EQ(ReadAll(path), f.data) << f.rel;
        }
    }
    size_t FilesIn(const std::string& dir) {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
    // Puts the logical stream back into segments of segSize bytes (the old ones go).
    void WriteLogical(const std::vector<uint8_t>& stream) {
        for (const auto& s : Segments()) fs::remove(s);
        const size_t room = segSize - 8;
        for (size_t at = 0, n = 1; at < stream.size(); at += room, ++n) {
            std::vector<uint8_t> seg = {'S', 'S', 'e', 'g', 501 & 0xff, 501 >> 8, static_cast<uint8_t>(n),
                                        static_cast<uint8_t>(n >> 8)};
            seg.insert(seg.end(), stream.begin() + at, stream.begin() + std::min(stream.size(), at + room));
            WriteAll(SegFile(segs, "arc", static_cast<int>(n)), seg);
        }
    }
};

bool Contains(const std::vector<uint8_t>& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// ---- round trips

class SegProtectMethods : public SegProtect,
                          public ::testing::WithParamInterface<std::tuple<ok::TCompressionMethod, bool>> {};

TEST_P(SegProtectMethods, RoundTripOverSmallSegments) {
    const auto [method, protect] = GetParam();
    MakeFiles();
    Build(method, protect ? std::optional<std::string>("correct horse") : std::nullopt);
    ASSERT_GT(Segments().size(), 3u);
    for (const auto& s : Segments()) {
        const auto bytes = ReadAll(s);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SSeg");  // the disks can be told apart
        // Names are in the clear only without protection.
        EXPECT_FALSE(protect && Contains(bytes, "VerySecretName")) << s;
    }
    const auto stream = Logical();
    EXPECT_EQ(std::string(stream.begin(), stream.begin() + 4), protect ? "SPrt" : "SHdr");
    EXPECT_EQ(Contains(stream, "VerySecretName"), !protect);  // entry names are never coded
    EXPECT_EQ(Restore(protect ? std::optional<std::string>("correct horse") : std::nullopt), "");
    ExpectRestored();
    EXPECT_EQ(FilesIn(out), files.size());
    ExpectNoTemporaries();
}

TEST_F(SegProtect, RoundTripInOneLargeSegment) {
    segSize = 1 << 24;
    MakeFiles();
    Build(ok::coNone, "one segment");
    ASSERT_EQ(Segments().size(), 1u);
    EXPECT_EQ(Restore("one segment"), "");
    ExpectRestored();
}

// Archives of several MiB in one segment: runs of chunks are read and opened ahead while the
// ones before are taken; a chunk changed or dropped in a run read ahead costs its file only (the
// runs read after a drop guessed every index one too low), and a restore of the second archive
// passes over the first.
TEST_F(SegProtect, RunsReadAheadInALargeSegment) {
    segSize = 1 << 26;
    files = {{"a/large.bin", RandomBytes(9u << 20, 7)}, {"a/small.txt", Words(5000, 8)}, {"b/after.txt", Words(70000, 9)}};
    for (const auto& f : files) Write(src + "/" + f.rel, f.data);
    Build(ok::coNone, "ahead");
    ASSERT_EQ(Segments().size(), 1u);
    EXPECT_EQ(Restore("ahead"), "");
    ExpectRestored();

    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(Restore("ahead", nullptr, [](ok::TSegArcList& l) { l.erase(l.begin()); }), "");
    ExpectRestored("b/");
    EXPECT_FALSE(fs::exists(out + "/a"));

    fs::remove_all(out);
    fs::create_directories(out);
    auto stream = Logical();
    stream[kHeader + 100 * kSealed + 77] ^= 0x04;  // chunk 100: inside a/large.bin, in the second run
    WriteLogical(stream);
    std::vector<std::string> damaged;
    EXPECT_EQ(Restore("ahead", &damaged), "");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_NE(damaged[0].find("large.bin: (TSegArchiver) The archive is damaged: chunk 100 of the protected stream"),
              std::string::npos)
        << damaged[0];
    ExpectRestored("a/small.txt");
    ExpectRestored("b/");

    fs::remove_all(out);
    fs::create_directories(out);
    stream = Logical();
    stream[kHeader + 100 * kSealed + 77] ^= 0x04;  // back as it was
    stream.erase(stream.begin() + static_cast<long>(kHeader + 40 * kSealed),
                 stream.begin() + static_cast<long>(kHeader + 41 * kSealed));
    WriteLogical(stream);
    damaged.clear();
    EXPECT_EQ(Restore("ahead", &damaged), "");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_NE(damaged[0].find("large.bin: (TSegArchiver) The archive is damaged: chunk 40 of the protected stream is "
                              "missing (chunk 41 stands in its place"),
              std::string::npos)
        << damaged[0];
    ExpectRestored("a/small.txt");
    ExpectRestored("b/");
}

std::string MethodName(const ::testing::TestParamInfo<std::tuple<ok::TCompressionMethod, bool>>& info) {
    static const char* const names[] = {"None", "RLE", "LZH", "Custom", "LZH5"};
    return std::string(names[std::get<0>(info.param)]) + (std::get<1>(info.param) ? "_Protected" : "_Plain");
}

INSTANTIATE_TEST_SUITE_P(Methods, SegProtectMethods,
                         ::testing::Combine(::testing::Values(ok::coNone, ok::coRLE, ok::coLZH, ok::coLZH5),
                                            ::testing::Bool()),
                         MethodName);

// ---- passwords

TEST_F(SegProtect, WrongOrMissingPasswordWritesNothing) {
    MakeFiles();
    Build(ok::coLZH5, "right");
    EXPECT_EQ(Restore("wrong"), "wrong password, or the archive's protection header is damaged");
    EXPECT_EQ(FilesIn(out), 0u);
    EXPECT_EQ(Restore(std::nullopt).find("This is a protected Omni-Keep archive"), 0u);
    EXPECT_EQ(FilesIn(out), 0u);
    // The list is refused the same way, and says the archive is protected.
    TSegBuilder l;
    Configure(l);
    EXPECT_THROW(l.SegList(), ok::EProtectedArchive);
    EXPECT_TRUE(l.LastReadProtected);
    l.Protection.Passphrase = Pass("right");
    l.SegList();
    ASSERT_EQ(l.ArcList().size(), 2u);
    EXPECT_EQ(l.ArcList()[1].FileList.size(), 2u);
    ExpectNoTemporaries();
}

TEST_F(SegProtect, SaltAndNonceDifferBetweenArchivesOfTheSameFiles) {
    MakeFiles();
    Build(ok::coLZH, "same");
    const auto first = Logical();
    Build(ok::coLZH, "same");
    const auto second = Logical();
    ASSERT_GE(first.size(), 84u);
    EXPECT_NE(std::vector<uint8_t>(first.begin() + 28, first.begin() + 44),
              std::vector<uint8_t>(second.begin() + 28, second.begin() + 44));
    EXPECT_NE(std::vector<uint8_t>(first.begin() + 44, first.begin() + 68),
              std::vector<uint8_t>(second.begin() + 44, second.begin() + 68));
}

// ---- tampering

struct Tamper {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> change;
    const char* expect;  // a part of the message
    // The files the damage does not touch, which come back whole; "-" before a name: it is
    // touched, and is reported. (What a failed entry wrote stays at this level; the restore
    // run writes each file aside and removes it then.)
    std::vector<std::string> files;
    // Where small segments (every chunk read alone) see it otherwise: the message and files.
    const char* smallExpect = nullptr;
    std::optional<std::vector<std::string>> smallFiles = std::nullopt;
};

const std::vector<std::string> kAllButBig = {"a/notes.txt", "a/empty", "b/VerySecretName.doc", "b/c/deep.txt",
                                             "-a/big.bin"};
const std::vector<std::string> kFirstArchive = {"a/notes.txt", "a/empty", "a/big.bin", "-b/VerySecretName.doc",
                                                "-b/c/deep.txt"};
const std::vector<std::string> kAll = {"a/notes.txt", "a/empty", "a/big.bin", "b/VerySecretName.doc", "b/c/deep.txt"};


std::vector<Tamper> Tamperings() {
    auto chunk = [](size_t i) { return kHeader + i * kSealed; };
    return {
        // Chunks 1 and 2 lie inside a/big.bin.
        {"FlippedByteInChunk", [=](auto& s) { s[chunk(1) + 1000] ^= 0x01; }, "chunk 1 of the protected stream", kAllButBig},
        {"FlippedByteInTag", [=](auto& s) { s[chunk(2) - 3] ^= 0x80; }, "chunk 1 of the protected stream", kAllButBig},
        {"FlippedByteInHeaderSalt", [](auto& s) { s[30] ^= 0x01; }, "wrong password, or the archive's protection header", {}},
        {"FlippedByteInHeaderCost", [](auto& s) { s[12] ^= 0x01; }, "wrong password, or the archive's protection header", {}},
        // A chunk that does not open as the one expected is tried as its neighbours: one moved,
        // dropped or repeated costs its own place only. Read in runs (a large segment), a chunk
        // found after its place was made damage fills that place while it is not yet taken.
        {"ChunksSwapped",
         [=](auto& s) {
             std::swap_ranges(s.begin() + static_cast<long>(chunk(1)), s.begin() + static_cast<long>(chunk(2)),
                              s.begin() + static_cast<long>(chunk(2)));
         },
         "chunk 1 of the protected stream (it begins in segment \"arc.001\") is out of place; it was taken where it "
         "belongs",
         kAll, "The archive is damaged: chunk 1 of the protected stream is missing (chunk 2 stands in its place",
         kAllButBig},
        {"ChunkDropped",
         [=](auto& s) { s.erase(s.begin() + static_cast<long>(chunk(1)), s.begin() + static_cast<long>(chunk(2))); },
         "The archive is damaged: chunk 1 of the protected stream is missing (chunk 2 stands in its place", kAllButBig},
        {"TwoChunksDropped",
         [=](auto& s) { s.erase(s.begin() + static_cast<long>(chunk(1)), s.begin() + static_cast<long>(chunk(3))); },
         "chunk 1 of the protected stream is missing (chunk 3 stands in its place", kAllButBig},
        {"ChunkDuplicated",
         [=](auto& s) {
             const std::vector<uint8_t> copy(s.begin() + static_cast<long>(chunk(0)), s.begin() + static_cast<long>(chunk(1)));
             s.insert(s.begin() + static_cast<long>(chunk(1)), copy.begin(), copy.end());
         },
         "chunk 0 of the protected stream (it begins in segment \"arc.0", kAll},
        {"ChunkRepeatedLater",
         [=](auto& s) {
             const std::vector<uint8_t> copy(s.begin() + static_cast<long>(chunk(1)), s.begin() + static_cast<long>(chunk(2)));
             s.insert(s.begin() + static_cast<long>(chunk(3)), copy.begin(), copy.end());
         },
         "chunk 1 of the protected stream (it begins in segment \"arc.0", kAll},
        // Chunk 3 holds the end of the first archive and the second one's block header: that
        // archive is lost, told with the chunk; the final chunk is found at a place earlier than its own.
        {"DroppedChunkBeforeTheFinal",
         [=](auto& s) { s.erase(s.begin() + static_cast<long>(chunk(3)), s.begin() + static_cast<long>(chunk(4))); },
         "chunk 3 of the protected stream is missing (chunk 4 stands in its place, in segment \"arc.0",
         {"-a/big.bin"}},
        // The final chunk (4) holds the end of the second archive only.
        {"LastChunkCut", [](auto& s) { s.resize(s.size() - 100); }, "cut short or damaged", kFirstArchive},
        {"LastChunkDropped",
         [=](auto& s) { s.resize(kHeader + (s.size() - kHeader) / kSealed * kSealed); },
         "cut short or damaged", kFirstArchive},
        {"FirstChunkFlipped", [=](auto& s) { s[chunk(0) + 5] ^= 0x10; }, "chunk 0 of the protected stream", {}},
    };
}

class SegProtectTamper : public SegProtect, public ::testing::WithParamInterface<std::tuple<Tamper, size_t>> {
protected:
    const Tamper& GetParam() const { return std::get<0>(WithParamInterface::GetParam()); }
};

TEST_P(SegProtectTamper, IsCaughtAndNamed) {
    segSize = std::get<1>(WithParamInterface::GetParam());
    MakeFiles();
    Build(ok::coNone, "pw");
    auto stream = Logical();
    ASSERT_GT(stream.size(), kHeader + 3 * kSealed);  // the table's chunks are there
    GetParam().change(stream);
    WriteLogical(stream);
    std::vector<std::string> damaged;
    const std::string error = Restore("pw", &damaged);
    std::string all = error;
    for (const auto& d : damaged) all += "\n" + d;
    const bool small = segSize < kSealed;
    const char* expect = small && GetParam().smallExpect ? GetParam().smallExpect : GetParam().expect;
    EXPECT_NE(all.find(expect), std::string::npos) << all;
    // A chunk is named with the segment it begins in.
    if (all.find("chunk ") != std::string::npos) {
        EXPECT_NE(all.find("segment \"arc.0"), std::string::npos) << all;
    }
    // What the damage did not touch comes back whole; what it touched is reported.
    for (const auto& f : files) {
        const std::string path = out + "/" + f.rel;
        const auto& named = small && GetParam().smallFiles ? *GetParam().smallFiles : GetParam().files;
        if (std::find(named.begin(), named.end(), f.rel) != named.end()) {
            ASSERT_TRUE(fs::exists(path)) << f.rel << "\n" << all;
            EXPECT_EQ(ReadAll(path), f.data) << f.rel;
        } else if (std::find(named.begin(), named.end(), "-" + f.rel) != named.end() && error.empty()) {
            EXPECT_NE(all.find(f.rel.substr(f.rel.rfind('/') + 1) + ": (TSegArchiver) The archive is damaged: chunk "),
                      std::string::npos)
                << all;
        }
    }
    ExpectNoTemporaries();
}

INSTANTIATE_TEST_SUITE_P(Table, SegProtectTamper,
                         ::testing::Combine(::testing::ValuesIn(Tamperings()), ::testing::Values(16384, 1 << 24)),
                         [](const ::testing::TestParamInfo<std::tuple<Tamper, size_t>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) > 16384 ? "_LargeSegment" : "_SmallSegments");
                         });

// ---- reading part of an archive

TEST_F(SegProtect, RestoreOfTheSecondArchivePassesOverTheFirstSealed) {
    MakeFiles();
    Build(ok::coNone, "pw");
    // The first archive's chunks are changed: a restore that needs only the second never opens
    // them (it passes over them by their place), so it is not stopped by them.
    auto stream = Logical();
    const auto parsedBefore = stream.size();
    ASSERT_GT(parsedBefore, kHeader + 4 * kSealed);
    stream[kHeader + 2 * kSealed + 10] ^= 0xff;  // inside a/big.bin, which takes chunks 0-3
    WriteLogical(stream);
    EXPECT_EQ(Restore("pw", nullptr, [](ok::TSegArcList& l) { l.erase(l.begin()); }), "");
    ExpectRestored("b/");
    EXPECT_FALSE(fs::exists(out + "/a"));
}

// A chunk dropped where an archive block header lies: that archive is lost (told with the chunk
// and its segment), the reader finds the next block after the damage, and the archives before
// and after come back whole but for the file the chunk held part of.
TEST_F(SegProtect, ChunkDroppedAtABlockHeaderCostsThatArchiveOnly) {
    for (const size_t size : {size_t{16384}, size_t{1} << 24}) {
        SCOPED_TRACE(size);
        segSize = size;
        for (const std::string& dir : {src, out, segs}) {
            fs::remove_all(dir);
            fs::create_directories(dir);
        }
        // Chunk 2 holds the end of a/first.bin, the block header of b/ and the start of its file;
        // c/'s block begins in chunk 3, the final one.
        files = {{"a/first.bin", RandomBytes(150000, 11)}, {"b/middle.txt", Words(70000, 12)}, {"c/last.txt", Words(40000, 13)}};
        for (const auto& f : files) Write(src + "/" + f.rel, f.data);
        TSegBuilder b;
        Configure(b, static_cast<int32_t>(segSize));
        b.SegMultiArc = true;
        b.SegCompType = ok::coNone;
        b.SegSource = {src + "/a/*.*", src + "/b/*.*", src + "/c/*.*"};
        Protect(b, "pw");
        b.SegBuild();
        auto stream = Logical();
        ASSERT_GT(stream.size(), kHeader + 3 * kSealed);
        stream.erase(stream.begin() + static_cast<long>(kHeader + 2 * kSealed),
                     stream.begin() + static_cast<long>(kHeader + 3 * kSealed));
        WriteLogical(stream);
        std::vector<std::string> damaged;
        ASSERT_EQ(Restore("pw", &damaged), "");
        ExpectRestored("c/");
        EXPECT_FALSE(fs::exists(out + "/b/middle.txt"));
        std::string all;
        for (const auto& d : damaged) all += d + "\n";
        EXPECT_NE(all.find("first.bin: (TSegArchiver) The archive is damaged: chunk 2 of the protected stream is missing "
                           "(chunk 3 stands in its place, in segment \"arc.0"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find(": (TSegArchiver) The archive is damaged: chunk 2 of the protected stream is missing (chunk 3 "
                           "stands in its place, in segment \"arc.0"),
                  std::string::npos)
            << all;
        EXPECT_NE(all.find("(Invalid Archive ID Header)"), std::string::npos) << all;
        ExpectNoTemporaries();
    }
}

// A segment that lost its last bytes (a copy cut short): the chunk across its end is damage, the
// reader finds where the next segment's first chunk begins, and what follows comes back whole.
TEST_F(SegProtect, SegmentCutShortCostsTheChunkAcrossItsEnd) {
    segSize = 170000;  // two and a half chunks a segment: chunk 2 runs into the second segment
    MakeFiles();
    Build(ok::coNone, "pw");
    const auto segments = Segments();
    ASSERT_EQ(segments.size(), 2u);
    auto cut = ReadAll(segments[0]);
    cut.resize(cut.size() - 1000);
    WriteAll(segments[0], cut);
    std::vector<std::string> damaged;
    ASSERT_EQ(Restore("pw", &damaged), "");
    ExpectRestored("b/");
    ExpectRestored("a/notes.txt");
    ExpectRestored("a/empty");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_NE(damaged[0].find("big.bin: (TSegArchiver) The archive is damaged: chunk 2 of the protected stream is lost "
                              "with the end of segment \"arc.001\", which is 1000 bytes shorter than its set's segments"),
              std::string::npos)
        << damaged[0];
    ExpectNoTemporaries();
}

// ---- a reader from docs/format.md alone

// Opens a protected logical stream with libsodium as docs/format.md section 5 describes it;
// empty on any failure.
std::vector<uint8_t> OpenAsDocumented(const std::vector<uint8_t>& s, const std::string& password) {
    if (s.size() < 84 || std::memcmp(s.data(), "SPrt", 4) != 0) return {};
    auto le = [&](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(s[at + i]) << (8 * i);
        return v;
    };
    if (le(4, 2) != 1 || s[6] != 2 || s[7] != 1) return {};
    const size_t chunk = le(8, 4);
    const uint64_t ops = le(12, 8), mem = le(20, 8);
    unsigned char key[32];
    if (crypto_pwhash(key, sizeof key, password.data(), password.size(), s.data() + 28, ops, mem,
                      crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    auto nonce = [&](uint64_t index, uint8_t kind, unsigned char* n) {
        std::memcpy(n, s.data() + 44, 24);
        n[15] ^= kind;
        for (int b = 0; b < 8; ++b) n[16 + b] ^= static_cast<unsigned char>(index >> (8 * b));
    };
    unsigned char n[24];
    nonce(0, 2, n);
    unsigned long long len = 0;
    unsigned char none[1];
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(none, &len, nullptr, s.data() + 68, 16, s.data(), 68, n, key) != 0)
        return {};
    std::vector<uint8_t> plain;
    size_t at = 84;
    for (uint64_t i = 0;; ++i) {
        const size_t left = s.size() - at;
        const bool final = left < chunk + 16;
        const size_t sealed = final ? left : chunk + 16;
        if (sealed < 16) return {};
        std::vector<uint8_t> ad(s.begin(), s.begin() + 84);
        for (int b = 0; b < 8; ++b) ad.push_back(static_cast<uint8_t>(i >> (8 * b)));
        ad.push_back(final ? 1 : 0);
        nonce(i, final ? 1 : 0, n);
        std::vector<uint8_t> out(sealed - 16);
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &len, nullptr, s.data() + at, sealed, ad.data(),
                                                       ad.size(), n, key) != 0)
            return {};
        plain.insert(plain.end(), out.begin(), out.end());
        at += sealed;
        if (final) break;
    }
    return plain;
}

TEST_F(SegProtect, IndependentReaderFromTheFormatDescription) {
    ASSERT_GE(sodium_init(), 0);
    MakeFiles();
    Build(ok::coLZH5, std::nullopt);
    const ParsedStream plain = Parse(Logical());
    Build(ok::coLZH5, "documented");
    const auto sealed = Logical();
    EXPECT_TRUE(OpenAsDocumented(sealed, "other").empty());
    const auto opened = OpenAsDocumented(sealed, "documented");
    ASSERT_FALSE(opened.empty());
    // The opened stream is the layout of section 3, block for block the same archives.
    const ParsedStream p = Parse(opened);
    EXPECT_EQ(p.end, opened.size());
    ASSERT_EQ(p.scans.size(), plain.scans.size());
    ASSERT_EQ(p.blocks.size(), plain.blocks.size());
    for (size_t i = 0; i < p.scans.size(); ++i) EXPECT_EQ(p.scans[i].tmpl, plain.scans[i].tmpl);
    for (size_t i = 0; i < p.blocks.size(); ++i) EXPECT_EQ(p.blocks[i].archive, plain.blocks[i].archive) << i;
}

// The encryption covers the whole stream: a protected archive's entries carry no format key
// (the same archives as without a password), and a reader that has the key reads them.
TEST_F(SegProtect, ProtectedEntriesCarryNoFormatKey) {
    MakeFiles();
    Build(ok::coLZH, std::nullopt);
    const ParsedStream plain = Parse(Logical());
    key = 0x1234567;
    Build(ok::coLZH, "keyed");
    const ParsedStream p = Parse(OpenAsDocumented(Logical(), "keyed"));
    ASSERT_EQ(p.blocks.size(), plain.blocks.size());
    for (size_t i = 0; i < p.blocks.size(); ++i) EXPECT_EQ(p.blocks[i].archive, plain.blocks[i].archive) << i;
    EXPECT_EQ(Restore("keyed"), "");
    ExpectRestored();
}

}  // namespace
