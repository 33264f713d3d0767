// Sets written to and read from a remote through rclone, with a real WebDAV server on loopback:
// a round trip over several segments, a one-file read that fetches only a part of the set, a
// server killed in the middle of the uploads (the previous set stays whole and readable, nothing
// is half committed, the next run cleans up), and a remote that refuses writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/errors.h"
#include "platform/rclone_file_system.h"
#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"
#include "tests/support/rclone_server.h"

namespace {

using namespace oktest;
namespace fs = std::filesystem;

using Folder = std::map<std::string, std::vector<uint8_t>>;

Folder FilesIn(const std::string& dir) {
    Folder out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = ReadAll(e.path().string());
    return out;
}

class RemoteSegments : public SegFixture {
protected:
    void SetUp() override {
        if (!RcloneServer::Installed()) GTEST_SKIP() << "rclone is not installed (scripts/deps.sh installs it)";
        SegFixture::SetUp();
        store = dir / "store";
        server = std::make_unique<RcloneServer>(store, dir / "rclone.conf");
        ::setenv("RCLONE_CONFIG", server->Config().c_str(), 1);
        ok::SetRemoteRetry({3, 20});
        // The local copies of uploads go to the temporary folder: one of this test's own.
        spool = dir / "spool";
        fs::create_directories(spool);
        const char* was = std::getenv("TMPDIR");
        tmpWas = was ? was : "";
        ::setenv("TMPDIR", spool.c_str(), 1);
        scope = std::make_unique<ok::ScopedFileSystem>(ok::RemoteAwareFileSystem());
        remote = ok::NormalizeRemotePath("rclone:t:sets/");
        ok::Fs().ForceDirectories(remote);
    }
    void TearDown() override {
        if (back.joinable()) back.join();
        if (!tmpWas.empty()) ::setenv("TMPDIR", tmpWas.c_str(), 1);
        scope.reset();
        ok::SetRemoteRetry({});
    }

    // Writes the files (name -> bytes) below src, one archive each, as the set "arc" on the
    // remote, replacing the one there.
    void Build(const Folder& files, ok::TSegBuilder* with = nullptr, const std::string& base = "arc") {
        ok::TSegBuilder own;
        ok::TSegBuilder& b = with ? *with : own;
        Configure(b, 100000);
        b.SetSegBaseName(base);
        b.SetSegDir(remote);
        b.SegReplaceWhenComplete = true;
        b.SegMultiArc = true;
        b.SegBuildMode = ok::bmFlat;
        b.SegCompType = ok::coNone;
        b.SegSource.clear();
        for (const auto& [name, bytes] : files) {
            Write(src + "/" + name, bytes);
            b.SegSource.push_back(src + "/" + name);
        }
        b.SegBuild();
    }
    // The set read back from the remote: every file, or those for which keep is true.
    // reader, when given, is the caller's (with its handlers); base is the set's name.
    Folder Restore(const std::function<bool(const std::string&)>& keep = nullptr, ok::TSegArchiver* reader = nullptr,
                   const std::string& base = "arc") {
        fs::remove_all(out);
        fs::create_directories(out);
        ok::TSegArchiver own;
        ok::TSegArchiver& r = reader ? *reader : own;
        Configure(r);
        r.SetSegDir(remote);
        r.SetSegBaseName(base);
        r.OnSegBeforeExpand = [&](ok::TSegArcList& l) {
            if (keep) std::erase_if(l, [&](const ok::TSegArc& a) { return !keep(ok::ExtractFileName(a.Template)); });
            for (auto& arc : l) arc.BaseDir = out + "/";
        };
        ok::TSegArcList list;
        r.SegExpandArcList(list);
        return FilesIn(out);
    }
    Folder Corpus(uint32_t seed, int files, size_t size) {
        Folder f;
        for (int i = 0; i < files; ++i) f["f" + std::to_string(i) + ".bin"] = RandomBytes(size, seed + i);
        f["note.txt"] = std::vector<uint8_t>{'h', 'i', '\n'};
        return f;
    }
    // The server ends now and comes back (on another port) half a second later, beside the caller.
    void DropTheServerForAWhile() {
        server->Kill();
        back = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            server->Start();
        });
    }
    // No file of a replacing write or local copy of an upload is left.
    void ExpectNothingLeftOver() {
        for (const auto& [name, bytes] : FilesIn(store + "/sets"))
            EXPECT_EQ(name.find(".omnikeep-"), std::string::npos) << "left on the remote: " << name;
        for (const auto& e : fs::directory_iterator(spool)) ADD_FAILURE() << "left behind: " << e.path();
    }

    std::string store, remote, spool, tmpWas;
    std::unique_ptr<RcloneServer> server;
    std::unique_ptr<ok::ScopedFileSystem> scope;
    std::thread back;  // bringing the server back
};

TEST_F(RemoteSegments, ARoundTripOverSeveralSegmentsAndAOneFileRead) {
    // What a killed run left in the temporary folder two days ago goes.
    const std::string old = spool + "/omnikeep-upload-aB3dE9";
    WriteAll(old, std::string("left"));
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(48));
    const Folder files = Corpus(11, 6, 150000);
    Build(files);
    EXPECT_FALSE(fs::exists(old));
    const Folder stored = FilesIn(store + "/sets");
    EXPECT_GE(stored.size(), 9u);
    for (const auto& [name, bytes] : stored) EXPECT_EQ(name.rfind("arc.0", 0), 0u) << name;
    ExpectNothingLeftOver();
    EXPECT_EQ(Restore(), files);

    // One file of the set: the blocks before it are passed over, not downloaded.
    int64_t total = 0;
    for (const auto& [name, bytes] : stored) total += static_cast<int64_t>(bytes.size());
    const int64_t before = ok::RemoteBytesFetched();
    const Folder one = Restore([](const std::string& name) { return name == "f4.bin"; });
    EXPECT_EQ(one, (Folder{{"f4.bin", files.at("f4.bin")}}));
    EXPECT_LT(ok::RemoteBytesFetched() - before, total / 2);

    // A new set of the same sizes takes the old one's place byte for byte (a rename onto a
    // segment of the same size must not keep the old bytes).
    const Folder again = Corpus(12, 6, 150000);
    Build(again);
    EXPECT_EQ(Restore(), again);
}

// A walk that reads a few bytes and skips a little, again and again (as one over block headers
// does), reads the file through in a few growing ranges, not one request (one start of rclone)
// for each skip; one that skips far asks only for what it reads.
TEST_F(RemoteSegments, AWalkOverSmallSkipsTakesAFewRequests) {
    const std::vector<uint8_t> bytes = RandomBytes(3000000, 5);
    const std::string path = remote + "walk.bin";
    {
        std::unique_ptr<ok::FileStream> f = ok::Fs().Create(path);
        f->Write(bytes.data(), bytes.size());
        f->Close();
    }
    ok::Fs().SyncFolder(remote);
    auto walk = [&](int64_t step) {
        std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
        const int64_t before = ok::RemoteRangesFetched();
        for (int64_t at = 0; at + 16 <= static_cast<int64_t>(bytes.size()); at += step) {
            uint8_t got[16];
            f->Seek(at, ok::SeekOrigin::Begin);
            EXPECT_EQ(f->ReadUpTo(got, sizeof got), sizeof got);
            EXPECT_EQ(std::memcmp(got, bytes.data() + at, sizeof got), 0) << at;
        }
        return ok::RemoteRangesFetched() - before;
    };
    EXPECT_LT(walk(2000), 12);  // 1,500 small skips
    const int64_t fetchedBefore = ok::RemoteBytesFetched();
    EXPECT_LE(walk(1000000), 3);  // three far ones: a small range each (the first bytes are kept)
    EXPECT_LT(ok::RemoteBytesFetched() - fetchedBefore, 100000);
}

TEST_F(RemoteSegments, AServerKilledMidwayLeavesThePreviousSetWhole) {
    const Folder old = Corpus(21, 2, 60000);
    Build(old);
    const Folder oldStored = FilesIn(store + "/sets");

    ok::TSegBuilder b;
    b.OnSegAfter = [&](ok::TSegMode, const std::string&, uint16_t number) {
        if (number == 3) server->Kill();
    };
    std::string error;
    try {
        Build(Corpus(31, 6, 150000), &b);
    } catch (const ok::Exception& e) {
        error = ok::MessageWithCauses(e);
    }
    EXPECT_NE(error.find("Could not upload \"" + remote + "arc.00"), std::string::npos) << error;

    server->Start();
    ::setenv("RCLONE_CONFIG", server->Config().c_str(), 1);
    Folder now = FilesIn(store + "/sets");
    std::erase_if(now, [](const auto& e) { return e.first.find(".omnikeep-partial") != std::string::npos; });
    EXPECT_EQ(now, oldStored);  // no journal, the old segments as they were
    EXPECT_EQ(Restore(), old);

    // The next run clears what the stopped one left, and its set takes the old one's place.
    const Folder next = Corpus(41, 3, 50000);
    Build(next);
    ExpectNothingLeftOver();
    EXPECT_EQ(Restore(), next);
}

// A set whose name holds quotes, blanks, '&' and letters beyond ASCII: rclone's listings name it
// as it is.
TEST_F(RemoteSegments, ASetOfAnAwkwardNameIsFoundAgain) {
    ok::TSegBuilder b;
    const Folder files = Corpus(91, 2, 80000);
    Build(files, &b, "Häuser \"q\" & x\\y");
    const std::string base = b.SegBaseName();
    EXPECT_TRUE(fs::exists(store + "/sets/" + base + ".002")) << base;
    EXPECT_EQ(Restore(nullptr, nullptr, base), files);
}

// A connection that drops and comes back: what was on its way is sent again from its local copy.
TEST_F(RemoteSegments, AnUploadCutByADroppedConnectionIsSentAgain) {
    const int attempts = 5;
    ok::SetRemoteRetry({attempts, 300});
    ok::TSegBuilder b;
    // Down as the third segment begins: its upload is begun against the server that is gone.
    b.OnSegBefore = [&](ok::TSegMode, const std::string&, uint16_t number) {
        if (number == 3) DropTheServerForAWhile();
    };
    const Folder files = Corpus(71, 5, 150000);
    try {
        Build(files, &b);
    } catch (const ok::Exception& e) {
        FAIL() << ok::MessageWithCauses(e);
    }
    ExpectNothingLeftOver();
    EXPECT_EQ(Restore(), files);
}

// A read whose connection drops and comes back goes on where it was.
TEST_F(RemoteSegments, AReadCutByADroppedConnectionIsMadeAgain) {
    const Folder files = Corpus(75, 5, 150000);
    Build(files);
    ok::SetRemoteRetry({5, 300});
    ok::TSegArchiver r;
    r.OnSegBefore = [&](ok::TSegMode, const std::string&, uint16_t number) {
        if (number == 3) DropTheServerForAWhile();
    };
    try {
        EXPECT_EQ(Restore(nullptr, &r), files);
    } catch (const ok::Exception& e) {
        FAIL() << ok::MessageWithCauses(e);
    }
}

// A remote that keeps hashes (rclone's local file system): each segment's is compared with the
// local copy's before the set is committed.
TEST_F(RemoteSegments, ARemoteWithHashesGetsItsSegmentsChecked) {
    remote = ok::NormalizeRemotePath("rclone:l:" + dir / "hashed/");
    ok::Fs().ForceDirectories(remote);
    const Folder files = Corpus(81, 3, 120000);
    Build(files);
    EXPECT_GE(FilesIn(dir / "hashed").size(), 4u);
    EXPECT_EQ(Restore(), files);
}

TEST_F(RemoteSegments, ARemoteThatRefusesWritesKeepsItsSet) {
    const Folder old = Corpus(51, 2, 60000);
    Build(old);
    const Folder stored = FilesIn(store + "/sets");
    server = std::make_unique<RcloneServer>(store, dir / "rclone.conf", true);
    ::setenv("RCLONE_CONFIG", server->Config().c_str(), 1);

    std::string error;
    try {
        Build(Corpus(61, 3, 60000));
    } catch (const ok::Exception& e) {
        error = ok::MessageWithCauses(e);
    }
    EXPECT_NE(error.find("Could not upload \"" + remote + "arc.001"), std::string::npos) << error;
    EXPECT_EQ(FilesIn(store + "/sets"), stored);
    EXPECT_EQ(Restore(), old);
}

}  // namespace
