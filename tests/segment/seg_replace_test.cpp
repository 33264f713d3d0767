// A replacing write: the new set takes the old one's place only when it is complete, whatever ends
// it earlier leaves the old set as it was, a killed write is finished or removed by the next run,
// folders of temporaries of killed runs go, and a segment that is no longer where it was written
// is an error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <map>

#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"
#include "tests/support/fault_file_system.h"

namespace {

using namespace oktest;
using ok::TSegArchiver;
namespace fs = std::filesystem;

// Every file of a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> Folder(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = ReadAll(e.path().string());
    return out;
}

class SegReplace : public SegFixture {
protected:
    // Writes big.bin (n stored bytes of the seed) as the set "arc", replacing.
    void Build(size_t n, uint32_t seed, TSegArchiver* with = nullptr) {
        data = RandomBytes(n, seed);
        Write(src + "/big.bin", data);
        TSegArchiver own;
        TSegArchiver& a = with ? *with : own;
        Configure(a, 16384);
        a.SegReplaceWhenComplete = true;
        a.SetTargetPath(src);
        a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
    }
    // The set read back whole.
    void ExpectRestores(const std::vector<uint8_t>& expected) {
        TSegArchiver r;
        Configure(r);
        ExpandAllInto(r, out);
        EXPECT_EQ(ReadAll(out + "/big.bin"), expected);
    }
    std::vector<uint8_t> data;
};

TEST(SegWorkFiles, NamesOfASetAndOfItsReplacingWrite) {
    struct Case {
        const char* name;
        const char* base;
        uint32_t number;
    } cases[] = {{"home.001", "home", 1},  {"HOME.012", "home", 12},       {"home.1000", "home", 1000},
                 {"home.01", "home", 0},   {"home.0001", "home", 0},       {"home.000", "home", 0},
                 {"home.abc", "home", 0},  {"homework.001", "home", 0},    {"home-6-3 9.5.002", "home-6-3 9.5", 2},
                 {"home.001.omnikeep-partial", "home", 0}};
    for (const auto& c : cases) EXPECT_EQ(TSegArchiver::SegmentNumberOf(c.name, c.base), c.number) << c.name;
    EXPECT_EQ(TSegArchiver::WorkFileBase("home.003.omnikeep-partial"), "home");
    EXPECT_EQ(TSegArchiver::WorkFileBase("home-6-3 9.5.001.omnikeep-partial"), "home-6-3 9.5");
    EXPECT_EQ(TSegArchiver::WorkFileBase("home.omnikeep-commit"), "home");
    EXPECT_EQ(TSegArchiver::WorkFileBase("home.omnikeep-commit-draft"), "home");
    EXPECT_EQ(TSegArchiver::WorkFileBase("home.001"), "");
    EXPECT_EQ(TSegArchiver::WorkFileBase("notes.omnikeep-partial"), "");
    EXPECT_EQ(TSegArchiver::PartialSegmentName("home.001"), "home.001.omnikeep-partial");
}

// The new set, shorter than the old one, takes its place: the old higher-numbered segments and
// an old copy in another letter case go; nothing else in the folder is touched.
TEST_F(SegReplace, ACompleteSetTakesTheOldOnesPlace) {
    Build(80000, 1);
    ASSERT_EQ(Segments().size(), 5u);
    fs::rename(segs + "/arc.002", segs + "/ARC.002");
    WriteAll(segs + "/notes.txt", std::string("the user's"));
    Build(30000, 2);
    EXPECT_EQ(Segments().size(), 2u);
    std::vector<std::string> names;
    for (const auto& [name, bytes] : Folder(segs)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"arc.001", "arc.002", "notes.txt"}));
    ExpectRestores(data);
    ExpectNoTemporaries();
}

// A write that fails anywhere, or is cancelled, leaves every file of the folder as it was.
TEST_F(SegReplace, AWriteThatEndsEarlyLeavesTheOldSetAsItWas) {
    Build(60000, 1);
    const auto before = Folder(segs);
    const std::vector<uint8_t> old = data;
    FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    faults.pathFilter = segs;
    const int failures = ForEachFault(
        faults, FaultFileSystem::Op::Write, [&] { Build(90000, 7); },
        [&](const FaultRun& r) {
            if (!r.hit) return;  // every write of the new set has failed once
            EXPECT_TRUE(r.Threw());
            ASSERT_EQ(Folder(segs), before);
        });
    EXPECT_GT(failures, 6);
    faults.pathFilter.clear();

    // Cancelled at the second segment's prompt.
    Build(60000, 1);
    const auto again = Folder(segs);
    TSegArchiver a;
    a.OnSegBefore = [&](ok::TSegMode, const std::string&, uint16_t number) {
        if (number == 2) a.Aborted = true;
    };
    EXPECT_THROW(Build(90000, 8, &a), ok::Exception);
    EXPECT_EQ(Folder(segs), again);
    ExpectRestores(old);
    ExpectNoTemporaries();
}

// What a killed write left: without its journal the temporaries go and the old set stays; with
// it (the new set was complete) the new set is put in place.
TEST_F(SegReplace, AKilledWriteIsFinishedOrRemovedByTheNextRun) {
    Build(60000, 1);
    const auto before = Folder(segs);
    // Stand-in for a run killed while it wrote: its temporaries are the segments of another set.
    Build(40000, 3);
    const auto newSet = Folder(segs);
    const auto newData = data;
    ASSERT_LT(newSet.size(), before.size());
    for (const auto& [name, bytes] : newSet) fs::remove(segs + "/" + name);
    for (const auto& [name, bytes] : before) WriteAll(segs + "/" + name, bytes);
    ASSERT_EQ(Folder(segs), before);

    for (const auto& [name, bytes] : newSet) WriteAll(segs + "/" + TSegArchiver::PartialSegmentName(name), bytes);
    TSegArchiver::RecoverInterruptedWrite(segs, "arc");
    EXPECT_EQ(Folder(segs), before) << "no journal: the old set stays, the temporaries go";

    for (const auto& [name, bytes] : newSet) WriteAll(segs + "/" + TSegArchiver::PartialSegmentName(name), bytes);
    // Killed while it put the set in place: the first segment is in place already.
    fs::rename(segs + "/arc.001.omnikeep-partial", segs + "/arc.001");
    WriteAll(segs + "/" + TSegArchiver::JournalName("arc"), std::to_string(newSet.size()) + "\n");
    TSegArchiver::RecoverInterruptedWrite(segs, "arc");
    EXPECT_EQ(Folder(segs), newSet) << "the complete new set is put in place, the old one's rest goes";
    data = newData;
    ExpectRestores(newData);
}

// A journal that is there but cannot be read is an error that leaves every file as it was: the
// new set may be half in place, and removing its temporaries would leave neither set whole.
TEST_F(SegReplace, AJournalThatCannotBeReadLeavesEveryFile) {
    Build(60000, 1);
    const auto before = Folder(segs);
    Build(40000, 3);
    const auto newSet = Folder(segs);
    const auto newData = data;
    for (const auto& [name, bytes] : newSet) fs::remove(segs + "/" + name);
    for (const auto& [name, bytes] : before) WriteAll(segs + "/" + name, bytes);
    for (const auto& [name, bytes] : newSet) WriteAll(segs + "/" + TSegArchiver::PartialSegmentName(name), bytes);
    // Killed while it put the set in place: the first segment is in place already.
    fs::rename(segs + "/arc.001.omnikeep-partial", segs + "/arc.001");
    WriteAll(segs + "/" + TSegArchiver::JournalName("arc"), std::to_string(newSet.size()) + "\n");
    const auto killed = Folder(segs);

    for (const auto op : {FaultFileSystem::Op::Open, FaultFileSystem::Op::Read}) {
        SCOPED_TRACE(static_cast<int>(op));
        FaultFileSystem faults;
        ok::ScopedFileSystem scope(faults);
        faults.pathFilter = TSegArchiver::JournalName("arc");
        faults.FailAt(op, 1);
        const std::string error = ErrorOf([&] { TSegArchiver::RecoverInterruptedWrite(segs, "arc"); });
        EXPECT_TRUE(faults.Hit());
        EXPECT_NE(error.find("omnikeep-commit"), std::string::npos) << error;
        EXPECT_EQ(Folder(segs), killed);
    }
    // Once it can be read, the new set is put in place.
    TSegArchiver::RecoverInterruptedWrite(segs, "arc");
    EXPECT_EQ(Folder(segs), newSet);
    ExpectRestores(newData);
}

// Closing a segment checks it is still where it was written: a folder removed meanwhile (or a
// disk unmounted) is an error, not a backup that is not there.
TEST_F(SegReplace, ASegmentNoLongerWhereItWasWrittenIsAnError) {
    for (const bool replacing : {true, false}) {
        SCOPED_TRACE(replacing);
        TSegArchiver a;
        bool moved = false;
        a.OnSegShowProgress = [&](int32_t) {
            if (moved) return;
            moved = true;
            fs::rename(segs, dir / "away");
            fs::create_directories(segs);
        };
        Configure(a, 16384);
        a.SegReplaceWhenComplete = replacing;
        data = RandomBytes(50000, 4);
        Write(src + "/big.bin", data);
        a.SetTargetPath(src);
        const std::string error = ErrorOf([&] { a.SegCompressFiles({src + "/big.bin"}, ok::coNone); });
        EXPECT_NE(error.find("is no longer where it was written"), std::string::npos) << error;
        fs::remove_all(dir / "away");
        fs::remove_all(segs);
        fs::create_directories(segs);
    }
}

// Folders of temporaries that a killed run left go at the next operation (their lock file is
// there and nobody holds it); one a running operation holds stays. A folder without a lock file
// goes only when its name is an operation's and it has not changed for a day (a run of a
// version that did not lock it).
TEST_F(SegReplace, FoldersOfTemporariesOfKilledRunsGo) {
    const std::string killed = tmp + "/omnikeep-0123456789abcdef/";
    const std::string running = tmp + "/omnikeep-fedcba9876543210/";
    const std::string oldStyle = tmp + "/omnikeep-00000000ffffffff/";
    const std::string recent = tmp + "/omnikeep-11111111ffffffff/";
    const std::string notOurs = tmp + "/omnikeep-notes/";
    for (const auto& d : {killed, running, oldStyle, recent, notOurs}) {
        fs::create_directories(d);
        WriteAll(d + "arc.$A$", RandomBytes(5000, 1));
    }
    WriteAll(killed + "lock", std::string());
    const auto held = ok::Fs().Create(running + "lock");
    const time_t daysAgo = time(nullptr) - 3 * 24 * 3600;
    utimbuf times{daysAgo, daysAgo};
    ASSERT_EQ(::utime(oldStyle.c_str(), &times), 0);
    ASSERT_EQ(::utime(notOurs.c_str(), &times), 0);

    Build(20000, 1);
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(oldStyle));
    EXPECT_TRUE(fs::exists(running + "arc.$A$"));
    EXPECT_TRUE(fs::exists(recent + "arc.$A$"));
    EXPECT_TRUE(fs::exists(notOurs + "arc.$A$"));
}

}  // namespace
