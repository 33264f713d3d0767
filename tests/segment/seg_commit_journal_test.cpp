// A set caught half-renamed is still a set: a replacing write stopped while it renamed its new
// segments over the old ones (k of n in place, the journal beside them) is read as the new set by
// every reader. A reader that can write in the folder finishes the commit; one that cannot reads
// the set the journal describes and leaves every file as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"
#include "tests/support/forwarding_file_system.h"

namespace {

using namespace oktest;
using ok::TSegArchiver;
namespace fs = std::filesystem;

std::map<std::string, std::vector<uint8_t>> Folder(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = ReadAll(e.path().string());
    return out;
}

// A folder nobody may change (a read-only medium, another user's folder): nothing in it can be
// made, renamed or removed.
class ReadOnlyFolder : public ForwardingFileSystem {
public:
    explicit ReadOnlyFolder(std::string folder) : ForwardingFileSystem(ok::NativeFileSystem()), folder_(std::move(folder)) {}
    std::unique_ptr<ok::FileStream> Create(const std::string& path) override {
        if (In(path)) throw ok::EFCreateError("Cannot create file \"" + path + "\". Read-only file system");
        return ForwardingFileSystem::Create(path);
    }
    bool Delete(const std::string& path) override { return !In(path) && ForwardingFileSystem::Delete(path); }
    bool Rename(const std::string& from, const std::string& to) override {
        return !In(from) && !In(to) && ForwardingFileSystem::Rename(from, to);
    }

private:
    bool In(const std::string& path) const { return path.rfind(folder_, 0) == 0; }
    std::string folder_;
};

enum class Renamed { None, One, AllButOne, All };

struct JournalCase {
    const char* label;
    Renamed renamed;
    bool writable;
};

class CommitJournal : public SegFixture, public ::testing::WithParamInterface<JournalCase> {
protected:
    // The set "arc" of the one file name (n stored bytes of the seed), written in place.
    std::map<std::string, std::vector<uint8_t>> Build(const std::string& name, size_t n, uint32_t seed,
                                                      std::vector<uint8_t>& data) {
        for (const auto& e : fs::directory_iterator(segs)) fs::remove(e.path());
        fs::remove_all(src);
        data = RandomBytes(n, seed);
        Write(src + "/" + name, data);
        TSegArchiver a;
        Configure(a, 16384);
        a.SetTargetPath(src);
        a.SegCompressFiles({src + "/" + name}, ok::coNone);
        return Folder(segs);
    }
};

TEST_P(CommitJournal, EveryReaderReadsTheNewSet) {
    const JournalCase& c = GetParam();
    std::vector<uint8_t> oldData, newData;
    const auto oldSet = Build("old.bin", 70000, 1, oldData);
    const auto newSet = Build("new.bin", 40000, 2, newData);
    const size_t n = newSet.size();
    ASSERT_GE(n, 3u);
    ASSERT_GT(oldSet.size(), n) << "the old set has higher-numbered segments the new one lacks";
    const size_t k = c.renamed == Renamed::None ? 0 : c.renamed == Renamed::One ? 1 : c.renamed == Renamed::AllButOne ? n - 1 : n;

    // What a write stopped after k of its n renames leaves: the new segments 1..k in place, the
    // others still temporaries beside the old ones, and the journal.
    for (const auto& e : fs::directory_iterator(segs)) fs::remove(e.path());
    for (const auto& [name, bytes] : oldSet) WriteAll(segs + "/" + name, bytes);
    size_t i = 0;
    for (const auto& [name, bytes] : newSet) {
        const bool inPlace = ++i <= k;
        WriteAll(segs + "/" + (inPlace ? name : TSegArchiver::PartialSegmentName(name)), bytes);
    }
    WriteAll(segs + "/" + TSegArchiver::JournalName("arc"), std::to_string(n) + "\n");
    const auto killed = Folder(segs);

    std::optional<ReadOnlyFolder> readOnly;
    std::optional<ok::ScopedFileSystem> scope;
    if (!c.writable) {
        readOnly.emplace(segs);
        scope.emplace(*readOnly);
    }
    // The listing: the new set's one archive of new.bin.
    {
        TSegArchiver r;
        Configure(r);
        ok::TSegArcList list;
        ok::TSegHeader header;
        r.SegReadArcList(list, header);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].FileList, std::vector<std::string>{"new.bin"});
    }
    // The expansion (restore and verify read so): the new set's bytes.
    {
        TSegArchiver r;
        Configure(r);
        ExpandAllInto(r, out);
        EXPECT_EQ(ReadAll(out + "/new.bin"), newData);
        EXPECT_FALSE(fs::exists(out + "/old.bin"));
    }
    scope.reset();
    if (c.writable)
        EXPECT_EQ(Folder(segs), newSet) << "the commit is finished: the new set alone, no temporary, no journal";
    else
        EXPECT_EQ(Folder(segs), killed) << "nothing changed where the reader may not write";
    ExpectNoTemporaries();
}

INSTANTIATE_TEST_SUITE_P(
    States, CommitJournal,
    ::testing::Values(JournalCase{"NoneRenamed", Renamed::None, true}, JournalCase{"OneRenamed", Renamed::One, true},
                      JournalCase{"AllButOneRenamed", Renamed::AllButOne, true},
                      JournalCase{"AllRenamed", Renamed::All, true},
                      JournalCase{"NoneRenamedReadOnly", Renamed::None, false},
                      JournalCase{"OneRenamedReadOnly", Renamed::One, false},
                      JournalCase{"AllButOneRenamedReadOnly", Renamed::AllButOne, false},
                      JournalCase{"AllRenamedReadOnly", Renamed::All, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A journal that names no complete set (a draft never finished, a count that is no number) leaves
// the old set to be read as it is; its temporaries are the next writer's to remove.
TEST_F(SegFixture, AJournalWithoutACountLeavesTheOldSetToBeRead) {
    const auto data = RandomBytes(50000, 4);
    Write(src + "/big.bin", data);
    TSegArchiver a;
    Configure(a, 16384);
    a.SetTargetPath(src);
    a.SegCompressFiles({src + "/big.bin"}, ok::coNone);
    WriteAll(segs + "/arc.001.omnikeep-partial", RandomBytes(16384, 5));
    WriteAll(segs + "/" + TSegArchiver::JournalName("arc"), std::string("no count"));
    const auto before = Folder(segs);
    TSegArchiver r;
    Configure(r);
    ExpandAllInto(r, out);
    EXPECT_EQ(ReadAll(out + "/big.bin"), data);
    EXPECT_EQ(Folder(segs), before);
}

}  // namespace
