// The volume layer: property rules, segment names and sizes, the ID header, the volume prompt and
// the volume messages, events and cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"
#include "tests/support/fault_file_system.h"

namespace {

using namespace oktest;
using ok::TSegArchiver;
namespace fs = std::filesystem;

TEST(SegProperties, SettersApplyTheirRules) {
    TSegArchiver a;
    EXPECT_EQ(a.SegSize(), 1440000);
    EXPECT_EQ(a.SegBaseName(), "segdata");
    EXPECT_TRUE(a.SegPopUp);
    EXPECT_EQ(a.SegDir(), ok::ExpandFileName("."));

    struct SizeCase { int32_t in, out; };
    for (const auto& c : {SizeCase{1000, 16384}, SizeCase{16383, 16384}, SizeCase{16384, 16384},
                          SizeCase{-5, 16384}, SizeCase{1440000, 1440000}}) {
        a.SetSegSize(c.in);
        EXPECT_EQ(a.SegSize(), c.out) << c.in;
    }
    a.SetSegExt("backup");
    EXPECT_EQ(a.SegExt(), "bac");
    a.SetSegExt("");
    EXPECT_EQ(a.SegExt(), "");
    a.SetSegBaseName("");
    EXPECT_EQ(a.SegBaseName(), "SegData");
    a.SetSegBaseName("/some/where/HOME");
    EXPECT_EQ(a.SegBaseName(), "home");
    // Folders keep their letter case.
    a.SetSegDir("/Media/Backup/");
    EXPECT_EQ(a.SegDir(), "/Media/Backup/");
    a.SetSegTmpDir("/Var/Tmp/");
    EXPECT_EQ(a.SegTmpDir(), "/Var/Tmp");
}

TEST(SegProperties, SegmentNames) {
    TSegArchiver a;
    a.SetSegBaseName("home");
    EXPECT_EQ(a.SegmentFileName(1), "home.001");
    EXPECT_EQ(a.SegmentFileName(12), "home.012");
    EXPECT_EQ(a.SegmentFileName(123), "home.123");
    EXPECT_EQ(a.SegmentFileName(1000), "home.1000");
    a.SetSegExt("bak");
    EXPECT_EQ(a.SegmentFileName(1), "home.bak");
    EXPECT_EQ(a.SegmentFileName(7), "home.bak");
}

class SegVolumes : public SegFixture {
protected:
    // Writes one archive holding the file big.bin of n incompressible bytes, stored.
    void Build(size_t n, int32_t segSize = 16384, uint32_t seed = 1) {
        data = RandomBytes(n, seed);
        Write(src + "/big.bin", data);
        TSegArchiver a;
        Configure(a, segSize);
        a.SetTargetPath(src);
        a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
    }
    // Restores everything into out and checks the file.
    void RestoreAndCheck(TSegArchiver& r) {
        ExpandAllInto(r, out);
        EXPECT_EQ(ReadAll(out + "/big.bin"), data);
    }
    std::vector<uint8_t> data;
};

// With 1,440,000-byte segments, segment 1 is full (ID header included) and segment 2 carries on
// with byte 1,439,993 of the logical stream, its own ID header first.
TEST_F(SegVolumes, FloppySegmentsSplitTheStreamAtTheirSize) {
    Build(1600000, 1440000);
    const auto files = Segments();
    ASSERT_EQ(files.size(), 2u);
    const auto s1 = ReadAll(files[0]);
    const auto s2 = ReadAll(files[1]);
    ASSERT_EQ(s1.size(), 1440000u);
    const auto logical = Logical();
    ASSERT_EQ(logical.size(), s1.size() - 8 + s2.size() - 8);
    EXPECT_EQ(s2[8], logical[1439993 - 1]);
    EXPECT_TRUE(std::equal(s2.begin() + 8, s2.end(), logical.begin() + 1439992));

    // The contained archive is exactly what TArchiver makes of the same file.
    const auto parsed = Parse(logical);
    ASSERT_EQ(parsed.blocks.size(), 1u);
    EXPECT_EQ(parsed.segSize, 1440000);
    ok::TArchiver plain;
    plain.SetTargetPath(src);
    ok::TStringList files2{src + "/big.bin"};
    plain.CompressFiles(tmp + "/plain.arc", files2, ok::coNone);
    EXPECT_EQ(parsed.blocks[0].archive, ReadAll(tmp + "/plain.arc"));
    EXPECT_EQ(parsed.end, logical.size());
    fs::remove(tmp + "/plain.arc");

    TSegArchiver r;
    Configure(r);
    RestoreAndCheck(r);
    EXPECT_EQ(r.SegNumber, 2);
}

// Segments fill completely before the next begins, and a stream ending exactly at a segment's
// limit leaves no empty segment behind.
TEST_F(SegVolumes, NoEmptyLastSegment) {
    Build(20000);
    const size_t logical = Logical().size();
    const size_t perSegment = 16384 - 8;
    // Stored data grows the stream byte for byte: aim at exactly two full segments.
    const size_t exact = 20000 + 2 * perSegment - logical;
    Build(exact);
    auto files = Segments();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(fs::file_size(files[0]), 16384u);
    EXPECT_EQ(fs::file_size(files[1]), 16384u);

    for (const auto& f : files) fs::remove(f);
    Build(exact + 1);
    files = Segments();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::file_size(files[1]), 16384u);
    EXPECT_EQ(fs::file_size(files[2]), 9u);
    TSegArchiver r;
    Configure(r);
    RestoreAndCheck(r);
}

TEST_F(SegVolumes, SegmentEventsComeAroundEachSegment) {
    std::vector<std::string> events;
    auto record = [&](const char* what) {
        return [&events, what](ok::TSegMode mode, const std::string& name, uint16_t n) {
            events.push_back(std::string(what) + std::to_string(mode) + ":" + name + ":" + std::to_string(n));
        };
    };
    data = RandomBytes(40000, 3);
    Write(src + "/big.bin", data);
    TSegArchiver a;
    Configure(a);
    a.OnSegBefore = record("B");
    a.OnSegAfter = record("A");
    a.SetTargetPath(src);
    a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
    EXPECT_EQ(events, (std::vector<std::string>{"B0:arc.001:1", "A0:arc.001:1", "B0:arc.002:2", "A0:arc.002:2",
                                                "B0:arc.003:3"}));

    events.clear();
    TSegArchiver r;
    Configure(r);
    r.OnSegBefore = record("B");
    r.OnSegAfter = record("A");
    RestoreAndCheck(r);
    EXPECT_EQ(events, (std::vector<std::string>{"B1:arc.001:1", "A1:arc.001:1", "B1:arc.002:2", "A1:arc.002:2",
                                                "B1:arc.003:3"}));
    EXPECT_GT(prompter.processed, 0);
    EXPECT_TRUE(prompter.calls.empty());
}

// A volume with less than 1024 bytes free gets the free-space message; after OK the segment is
// begun again (prompt and OnSegBefore included) and holds what the new volume has room for.
TEST_F(SegVolumes, FreeSpaceMessageThenRoomOnAnotherDisk) {
    data = RandomBytes(120000, 4);
    Write(src + "/big.bin", data);
    FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    faults.freeSpace = 1000;
    prompter.onOkCancel = [&](const std::string&, bool) {
        faults.freeSpace = 50000;
        return true;
    };
    int before1 = 0;
    TSegArchiver a;
    Configure(a, 1440000);
    a.OnSegBefore = [&](ok::TSegMode, const std::string&, uint16_t n) { before1 += n == 1; };
    a.SetTargetPath(src);
    a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text, kNoSpace);
    EXPECT_FALSE(prompter.calls[0].error);
    EXPECT_EQ(before1, 2);
    const auto files = Segments();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::file_size(files[0]), 50000u);
    EXPECT_EQ(fs::file_size(files[1]), 50000u);
    faults.freeSpace = -2;
    TSegArchiver r;
    Configure(r);
    RestoreAndCheck(r);
}

// Segment files that take no more than room bytes each: a volume whose reported free space is
// not all usable (the file system's own records take some of it).
class FillingFileSystem : public ForwardingFileSystem {
public:
    FillingFileSystem(std::string filter, int64_t bytes)
        : ForwardingFileSystem(ok::NativeFileSystem()), room(bytes), filter_(std::move(filter)) {}
    std::unique_ptr<ok::FileStream> Create(const std::string& path) override {
        auto inner = ForwardingFileSystem::Create(path);
        if (path.find(filter_) == std::string::npos) return inner;
        return std::make_unique<Stream>(*this, std::move(inner));
    }
    int64_t room;  // for each segment file made from now on, and for the one being written

private:
    class Stream final : public ForwardingFileStream {
    public:
        Stream(FillingFileSystem& owner, std::unique_ptr<ok::FileStream> inner)
            : ForwardingFileStream(std::move(inner)), owner_(owner) {}
        void Write(const void* buffer, size_t count) override {
            const size_t fits = static_cast<size_t>(std::clamp<int64_t>(owner_.room - written_, 0, static_cast<int64_t>(count)));
            Inner().Write(buffer, fits);
            written_ += static_cast<int64_t>(fits);
            if (fits < count) throw ok::EDiskFull("Write error on \"" + Path() + "\": No space left on device", fits);
        }

    private:
        FillingFileSystem& owner_;
        int64_t written_ = 0;
    };
    std::string filter_;
};

// A volume that fills before its reported room: on a set that may go on the next disk the
// segment ends where the data stopped and the rest goes first on the next one; replacing, the
// free-space message is shown and the write goes on once there is room. The set reads back whole.
TEST_F(SegVolumes, AVolumeThatFillsBeforeItsReportedRoom) {
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing);
        for (const auto& e : fs::directory_iterator(segs)) fs::remove(e.path());
        prompter.calls.clear();
        data = RandomBytes(100000, 6);
        Write(src + "/big.bin", data);
        FillingFileSystem full(segs, 30000);
        {
            ok::ScopedFileSystem scope(full);
            prompter.onOkCancel = [&](const std::string&, bool) {
                full.room = 1 << 30;
                return true;
            };
            TSegArchiver a;
            Configure(a, 1440000);
            a.SegReplaceWhenComplete = replacing;
            a.SetTargetPath(src);
            a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
        }
        const auto files = Segments();
        if (replacing) {
            EXPECT_EQ(prompter.Messages(), std::vector<std::string>{kNoSpace});
            EXPECT_EQ(files.size(), 1u);
        } else {
            EXPECT_TRUE(prompter.calls.empty());
            ASSERT_EQ(files.size(), 4u);
            for (size_t i = 0; i + 1 < files.size(); ++i) EXPECT_EQ(fs::file_size(files[i]), 30000u) << i;
        }
        TSegArchiver r;
        Configure(r);
        RestoreAndCheck(r);
        ExpectNoTemporaries();
    }
}

TEST_F(SegVolumes, FreeSpaceCancelAborts) {
    Write(src + "/a.txt", Bytes("a"));
    FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    faults.freeSpace = -1;  // the free space cannot be told: no segment is begun
    TSegArchiver a;
    Configure(a);
    a.SetTargetPath(src);
    EXPECT_EQ(ErrorOf([&] { a.SegCompressFiles({src + "/a.txt"}, ok::coNone); }), kAborted);
    EXPECT_TRUE(a.Aborted);
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{kNoSpace});
    EXPECT_TRUE(Segments().empty());
    ExpectNoTemporaries();
}

TEST_F(SegVolumes, ExistingSegmentIsReplacedWithoutAsking) {
    Write(segs + "/arc.001", std::vector<uint8_t>(50000, 'x'));
    Build(1000);
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_LT(fs::file_size(segs + "/arc.001"), 16384u);
    TSegArchiver r;
    Configure(r);
    RestoreAndCheck(r);
}

// With SegExt every segment has the same name, each on its own volume: the volume prompt asks
// for each, and a volume holding another segment gets "Incorrect segmented mounted!".
TEST_F(SegVolumes, SameNamedSegmentsOnSeveralVolumes) {
    data = RandomBytes(40000, 5);
    Write(src + "/big.bin", data);
    const std::string vols = dir / "vols";
    auto volume = [&](int n) { return vols + "/vol" + std::to_string(n); };
    auto number = [](const std::string& caption) { return std::stoi(caption.substr(caption.find('#') + 1)); };

    TSegArchiver a;
    Configure(a);
    a.SegPopUp = true;
    a.SetSegExt("bak");
    prompter.onInput = [&](const std::string& caption, std::string& text) {
        text = volume(number(caption));
        return true;
    };
    a.SetTargetPath(src);
    a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
    for (int n = 1; n <= 3; ++n) {
        const auto bytes = ReadAll(volume(n) + "/arc.bak");
        EXPECT_EQ(bytes[6], n);
    }
    ASSERT_EQ(prompter.calls.size(), 3u);
    EXPECT_EQ(prompter.calls[0].text, "Mount Segment #1");
    EXPECT_EQ(prompter.calls[0].detail, "Directory Path:|" + segs);
    EXPECT_EQ(prompter.calls[1].detail, "Directory Path:|" + volume(1));

    // Reading: the second prompt is answered with volume 3 first, and an empty answer once.
    prompter.calls.clear();
    int answers = 0;
    prompter.onInput = [&](const std::string& caption, std::string& text) {
        ++answers;
        const int n = number(caption);
        if (n == 2 && answers == 2) text = volume(3);
        else if (n == 2 && answers == 3) text = "";
        else text = volume(n);
        return true;
    };
    prompter.onOkCancel = [](const std::string&, bool) { return true; };
    TSegArchiver r;
    Configure(r);
    r.SegPopUp = true;
    r.SetSegExt("bak");
    RestoreAndCheck(r);
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{kWrongSegment});
    EXPECT_EQ(answers, 5);  // #1, #2 (wrong volume), #2 (empty, asked again), #2, #3
}

TEST_F(SegVolumes, WrongSegmentThenTheRightOneAfterOk) {
    Build(40000);
    const std::string s2 = segs + "/arc.002", s3 = segs + "/arc.003", aside = dir / "aside";
    fs::rename(s2, aside);
    fs::copy_file(s3, s2);
    prompter.onOkCancel = [&](const std::string& message, bool error) {
        EXPECT_TRUE(error);
        if (message == kWrongSegment) {
            fs::remove(s2);
            fs::rename(aside, s2);
        }
        return true;
    };
    TSegArchiver r;
    Configure(r);
    RestoreAndCheck(r);
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{kWrongSegment});
}

TEST_F(SegVolumes, MissingSegmentAsksAndCancelAborts) {
    Build(40000);
    const std::string aside = dir / "aside";
    fs::rename(segs + "/arc.002", aside);
    TSegArchiver r;
    Configure(r);
    ok::TSegArcList list;
    EXPECT_EQ(ErrorOf([&] { r.SegExpandArcList(list); }), kAborted);
    EXPECT_TRUE(r.Aborted);
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{Missing("arc.002")});
    EXPECT_TRUE(prompter.calls[0].error);
    ExpectNoTemporaries();

    // Found after OK.
    prompter.calls.clear();
    prompter.onOkCancel = [&](const std::string&, bool) {
        fs::rename(aside, segs + "/arc.002");
        return true;
    };
    TSegArchiver r2;
    Configure(r2);
    RestoreAndCheck(r2);
    EXPECT_FALSE(r2.Aborted);
    EXPECT_EQ(prompter.Messages(), std::vector<std::string>{Missing("arc.002")});
}

TEST_F(SegVolumes, AFileOfTheRightNameThatIsNoSegment) {
    Build(40000);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{"no signature", std::vector<uint8_t>(100, 'z')},
                          {"shorter than an ID header", Bytes("SSeg")},
                          {"empty", {}}};
    const auto good = ReadAll(segs + "/arc.002");
    for (const auto& c : cases) {
        WriteAll(segs + "/arc.002", c.bytes);
        TSegArchiver r;
        Configure(r);
        ok::TSegArcList list;
        r.OnSegBeforeExpand = [&](ok::TSegArcList& l) {
            for (auto& arc : l) arc.BaseDir = out;
        };
        EXPECT_EQ(ErrorOf([&] { r.SegExpandArcList(list); }), "(TSegArchiver) Stream open failed") << c.what;
        EXPECT_TRUE(prompter.calls.empty()) << c.what;
        ExpectNoTemporaries();
    }
    WriteAll(segs + "/arc.002", good);
}

TEST_F(SegVolumes, SegmentsAreFoundWhateverTheirLetterCase) {
    Build(40000);
    fs::rename(segs + "/arc.001", segs + "/ARC.001");
    fs::rename(segs + "/arc.002", segs + "/Arc.002");
    TSegArchiver r;
    Configure(r);
    RestoreAndCheck(r);
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(SegVolumes, CancellingThePromptKeepsTheSegmentsWritten) {
    data = RandomBytes(40000, 6);
    Write(src + "/big.bin", data);
    TSegArchiver a;
    Configure(a);
    a.SegPopUp = true;
    prompter.onInput = [&](const std::string& caption, std::string& text) {
        text = segs;
        return caption == "Mount Segment #1";
    };
    a.SetTargetPath(src);
    EXPECT_EQ(ErrorOf([&] { a.SegCompressFiles({src + "/big.bin"}, ok::coNone); }), kAborted);
    EXPECT_TRUE(a.Aborted);
    ASSERT_EQ(Segments().size(), 1u);
    EXPECT_EQ(fs::file_size(segs + "/arc.001"), 16384u);
    ExpectNoTemporaries();
}

TEST_F(SegVolumes, NoPrompterMeansCancel) {
    Build(1000);
    TSegArchiver r;
    Configure(r);
    r.Prompter = nullptr;
    r.SegPopUp = true;
    ok::TSegArcList list;
    ok::TSegHeader header;
    EXPECT_EQ(ErrorOf([&] { r.SegReadArcList(list, header); }), kAborted);
}

TEST_F(SegVolumes, AbortedSetByOnSegBeforeEndsTheOperation) {
    data = RandomBytes(40000, 7);
    Write(src + "/big.bin", data);
    TSegArchiver a;
    Configure(a);
    a.OnSegBefore = [&](ok::TSegMode, const std::string&, uint16_t n) {
        if (n == 2) a.Aborted = true;
    };
    a.SetTargetPath(src);
    EXPECT_EQ(ErrorOf([&] { a.SegCompressFiles({src + "/big.bin"}, ok::coNone); }), kAborted);
    EXPECT_EQ(Segments().size(), 1u);
    ExpectNoTemporaries();
    // Cleared when the next operation starts.
    a.OnSegBefore = nullptr;
    a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
    EXPECT_FALSE(a.Aborted);
    EXPECT_EQ(Segments().size(), 3u);
}

}  // namespace
