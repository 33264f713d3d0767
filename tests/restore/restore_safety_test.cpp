// A restore writes nothing outside the folder it is meant for, whatever the archive says, and
// never replaces what it must not.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "restore/archive_check.h"
#include "tests/restore/crafted_archive.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/fault_file_system.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

class RestoreSafety : public oktest::RestoreFixture {
protected:
    // An archive of the one file name (stored without compression, so that names and records
    // lie open in the segment), with README beside it.
    void BackupPair(const std::string& name) {
        Write(name, "the payload");
        Backup({src + name, src + "README"}, "none", false);
    }
};

// Stored names crafted into an archive: the scan-list record and the entry name are changed
// together. Each replacement has the byte sum of the name it replaces, so the stored list's
// checksum still holds and only the name check can stop it.
struct CraftedName {
    const char* label;
    const char* original;  // the file backed up
    const char* stored;    // what the archive says instead
    const char* refused;   // the name in the error
};

struct CraftedCase {
    CraftedName name;
    bool original;  // Original Location, else a different folder
};

class CraftedNames : public RestoreSafety, public ::testing::WithParamInterface<CraftedCase> {};

TEST_P(CraftedNames, AreRefusedBeforeAnythingIsWritten) {
    const CraftedCase& c = GetParam();
    BackupPair(c.name.original);
    const std::string segment = dest + "home.001";
    ASSERT_EQ(oktest::CountOf(segment, c.name.original), 3) << "template, record and entry name";
    ASSERT_TRUE(oktest::PatchFile(segment, c.name.original, c.name.stored, 1));
    ASSERT_TRUE(oktest::PatchFile(segment, c.name.original, c.name.stored, 1));
    fs::remove(src + "README");
    Open();
    ASSERT_TRUE(ui.Dialogs().empty()) << ui.Dialogs().front();
    SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(c.original ? Original(true) : Different(true)));
    EXPECT_EQ(Errors(), std::vector<std::string>{std::string("Error: Refusing unsafe name in archive: ") + c.name.refused});
    EXPECT_FALSE(fs::exists(tmp / "evil.txt"));
    EXPECT_FALSE(fs::exists("/xabs.txt"));
    EXPECT_FALSE(fs::exists(src + "README")) << "nothing is written once an unsafe name is seen";
    EXPECT_FALSE(fs::exists(out));
}

const CraftedName kDotDot{"DotDot", "AA6evil.txt", "..\\evil.txt", "../evil.txt"};

INSTANTIATE_TEST_SUITE_P(Cases, CraftedNames,
                         ::testing::Values(CraftedCase{kDotDot, true}, CraftedCase{kDotDot, false}),
                         [](const auto& info) {
                             return std::string(info.param.name.label) + (info.param.original ? "Original" : "Different");
                         });

// A name stored by its full path (a leading '\', as an archive made from a mask of absolute
// paths holds) is placed below its folder, or below the chosen folder, as tar places a name with
// a leading '/'; it is listed and checked as any other file.
class FullPathNames : public RestoreSafety, public ::testing::WithParamInterface<bool> {};

TEST_P(FullPathNames, ArePlacedBelowTheFolderAndListedAsSound) {
    const bool original = GetParam();
    BackupPair("jjabs.txt");
    const std::string segment = dest + "home.001";
    ASSERT_TRUE(oktest::PatchFile(segment, "jjabs.txt", "\\xabs.txt", 1));
    ASSERT_TRUE(oktest::PatchFile(segment, "jjabs.txt", "\\xabs.txt", 1));
    fs::remove(src + "README");
    fs::remove(src + "jjabs.txt");
    Open();
    ASSERT_TRUE(ui.Dialogs().empty()) << ui.Dialogs().front();
    auto lines = core.pickedbox.Lines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{src + "README", src + "xabs.txt"}));
    const ArchiveListing listing = ListArchiveFiles(core);
    EXPECT_TRUE(listing.problems.empty()) << listing.problems.front().message;
    std::vector<std::string> listed;
    for (const auto& f : listing.files) listed.push_back(f.path);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, lines);
    const VerifyReport report = VerifyArchive(core);
    EXPECT_EQ(report.sound, 2);
    EXPECT_TRUE(report.damaged.empty());

    SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(original ? Original(false) : Different(false)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    const std::string where = original ? src : out;
    EXPECT_EQ(Text(where + "xabs.txt"), "the payload");
    EXPECT_EQ(Text(where + "README"), "no extension here\n");
    EXPECT_FALSE(fs::exists("/xabs.txt"));
    EXPECT_EQ(core.transfer.text, "2 files successfully restored");
}

INSTANTIATE_TEST_SUITE_P(Cases, FullPathNames, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Original" : "Different"); });

// A template whose folder is relative would restore below whatever the current folder is.
TEST_F(RestoreSafety, ARelativeBaseFolderIsRefusedButADifferentFolderStillWorks) {
    BackupPair("relative.txt");
    const std::string segment = dest + "home.001";
    const std::string stored = ToStoredName(src + "relative.txt");
    ASSERT_EQ(stored[0], '\\');
    ASSERT_TRUE(oktest::PatchFile(segment, stored, "r" + stored.substr(1), 0));
    Open();
    const std::string line = FromStoredName("r" + stored.substr(1));
    ASSERT_NE(std::find(core.pickedbox.Lines().begin(), core.pickedbox.Lines().end(), line), core.pickedbox.Lines().end());
    core.pickedbox.SetSelected(LineOf(line), true);
    ASSERT_TRUE(Go(Original(true)));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Refusing unsafe name in archive: " + line});

    ui.ClearEvents();
    ClearRestoreList(core);
    Open();
    core.pickedbox.SetSelected(LineOf(line), true);
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Text(out + "relative.txt"), "the payload");
}

// An archive built from a folder mask holds many files under one line, subfolders included.
class MaskArchive : public RestoreSafety {
protected:
    void BuildMask() {
        TSegBuilder& b = core.SegBuilder;
        b.SegSource = {src + "*"};
        b.SegBuildMode = bmRecursive;
        b.SetSegDir(dest);
        b.SetSegBaseName("mask");
        b.SetSegTmpDir(tmp / "tmp");
        b.SegBuild();
        Open(dest + "mask.001");
        // One archive of many files: each of its files has a line of its own.
        ASSERT_EQ(core.pickedbox.Count(), 10u);
        for (const auto& line : core.pickedbox.Lines()) EXPECT_EQ(line.rfind(src, 0), 0u) << line;
        SelectAllRestoreLines(core);
    }
};

TEST_F(MaskArchive, DifferentLocationKeepsTheSubfolders) {
    BuildMask();
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(oktest::TreeSnapshot(out), oktest::TreeSnapshot(src));
    EXPECT_EQ(core.transfer.text, "10 files successfully restored");
}

TEST_F(MaskArchive, OverwriteOffNeverReplacesAFileTheLineDoesNotName) {
    BuildMask();
    const auto before = oktest::TreeSnapshot(src);
    fs::remove_all(src + "deep");
    oktest::WriteAll(src + "notes.txt", "mine");
    ASSERT_TRUE(Go(Original(false)));
    EXPECT_EQ(Text(src + "notes.txt"), "mine");
    EXPECT_EQ(oktest::ReadAll(src + "deep/er/f2.txt"), before.at("deep/er/f2.txt").bytes);
    // The existing file's line is taken out before the run, as for an archive of one file.
    const auto log = core.log.Lines();
    EXPECT_EQ(std::find(log.begin(), log.end(), "Expanding " + src + "notes.txt"), log.end());
    EXPECT_EQ(core.transfer.text, "4 files successfully restored");
}

struct GuardedTarget {
    const char* label;
    const char* reason;
};

class GuardedTargets : public RestoreSafety, public ::testing::WithParamInterface<GuardedTarget> {};

// With Overwrite on, a file that could not be opened for writing in place (read-only, held by
// another program) is left as it is and named in the log.
TEST_P(GuardedTargets, AreLeftAsTheyAre) {
    const GuardedTarget& c = GetParam();
    BackupTree();
    fs::create_directories(out);
    const std::string target = out + "notes.txt";
    oktest::WriteAll(target, "guarded");
    int lockFd = -1;
    if (std::string(c.label) == "ReadOnly") {
        fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    } else {
        lockFd = ::open(target.c_str(), O_RDONLY);
        ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
    }
    Open();
    Select({"notes.txt", "README"});
    ASSERT_TRUE(Go(Different(true)));
    if (lockFd >= 0) ::close(lockFd);
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(Text(target), "guarded");
    EXPECT_EQ(Text(out + "README"), "no extension here\n");
    const auto log = core.log.Lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Left out " + target + ": " + c.reason), log.end());
    EXPECT_EQ(core.transfer.text, "1 files restored, 1 could not be restored");
    EXPECT_EQ(core.run.last.filesLeftOut, 1);
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, GuardedTargets,
                         ::testing::Values(GuardedTarget{"ReadOnly", "the file there is read-only"},
                                           GuardedTarget{"InUse", "the file there is in use"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A target that cannot be created is skipped without ending the run, and not counted.
TEST_F(RestoreSafety, AFileThatCannotBeCreatedIsLeftOutAndNotCounted) {
    BackupTree();
    Open();
    Select({"notes.txt", "README"});
    oktest::FaultFileSystem faults;
    {
        ScopedFileSystem scope(faults);
        faults.pathFilter = ".okrestore-";
        faults.FailAt(oktest::FaultFileSystem::Op::Open, 1);
        ASSERT_TRUE(Go(Different(false)));
        ASSERT_TRUE(faults.Hit());
    }
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(oktest::AppFixture::Names(out).size(), 1u);
    EXPECT_EQ(core.transfer.text, "1 files restored, 1 could not be restored");
    EXPECT_EQ(core.run.last.filesLeftOut, 1);
    // The file is named with the system's reason, under its own name.
    std::vector<std::string> leftOut;
    for (const std::string& line : core.log.Lines())
        if (line.rfind("Left out ", 0) == 0) leftOut.push_back(line);
    ASSERT_EQ(leftOut.size(), 1u);
    const std::string written = oktest::AppFixture::Names(out).at(0) == "README" ? "notes.txt" : "README";
    EXPECT_EQ(leftOut[0], "Left out " + out + written + ": Cannot create file \"" + out + written +
                              "\". (injected fault)");
}

}  // namespace

namespace {

// No folder below the restore's base folder is passed through when it is a symbolic link: the
// files below it are named and left out, the place the link points to is not touched.
class LinkedFolders : public RestoreSafety {
protected:
    void SetUp() override {
        elsewhere = tmp / "elsewhere/";
        fs::create_directories(elsewhere);
        oktest::WriteAll(elsewhere + "same.txt", "theirs");
    }
    std::string elsewhere;
};

TEST_F(LinkedFolders, OriginalLocationNeverWritesThroughALinkInTheTree) {
    BackupTree();
    fs::remove_all(src + "a");
    fs::create_directory_symlink(elsewhere, src + "a");
    Open();
    Select({"a/same.txt", "b/same.txt"});
    ASSERT_TRUE(Go(Original(true)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Text(elsewhere + "same.txt"), "theirs");
    EXPECT_EQ(Text(src + "b/same.txt"), "the one from b, a little longer");
    const auto log = core.log.Lines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Left out " + src + "a/same.txt: " + src + "a is a symbolic link"),
              log.end());
    EXPECT_EQ(core.transfer.text, "1 files restored, 1 could not be restored");
    EXPECT_TRUE(fs::is_symlink(src + "a"));
}

TEST_F(LinkedFolders, ALinkedFolderInTheChosenFolderIsNotEntered) {
    BackupTree();
    fs::create_directories(out);
    fs::create_directory_symlink(elsewhere, out + "deep");
    Open();
    SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(Different(true)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(oktest::AppFixture::Names(elsewhere), std::vector<std::string>{"same.txt"});
    EXPECT_EQ(Text(out + "a/same.txt"), "the one from a");
    EXPECT_EQ(core.run.last.filesLeftOut, 4) << "the four files below deep/";
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
}

// A target that is itself a link is replaced by the file with Overwrite (the link goes, what it
// points to stays), and kept without it.
TEST_F(LinkedFolders, ATargetThatIsALinkIsReplacedNotWrittenThrough) {
    BackupTree();
    fs::create_directories(out);
    fs::create_symlink(elsewhere + "same.txt", out + "README");
    fs::create_symlink(tmp / "nowhere", out + "notes.txt");  // dangling
    Open();
    Select({"README", "notes.txt"});
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_TRUE(fs::is_symlink(out + "README"));
    EXPECT_TRUE(fs::is_symlink(out + "notes.txt")) << "a dangling link is something there too";
    EXPECT_EQ(core.transfer.text, "0 files successfully restored");

    FinishRestore(core);
    Open();
    Select({"README", "notes.txt"});
    ASSERT_TRUE(Go(Different(true)));
    EXPECT_FALSE(fs::is_symlink(out + "README"));
    EXPECT_EQ(Text(out + "README"), "no extension here\n");
    EXPECT_EQ(Text(elsewhere + "same.txt"), "theirs");
    EXPECT_FALSE(fs::exists(tmp / "nowhere"));
    EXPECT_EQ(core.transfer.text, "2 files successfully restored");
}

// An archive made on Windows: its base folders are "c:\..." paths. Restored to another folder it
// keeps its tree below the folder the chosen files share; files of the same name in sibling
// folders stay apart; its original location is no folder here.
class WindowsArchive : public RestoreSafety {
protected:
    void MakeArchive() {
        using oktest::StoredEntry;
        const std::vector<oktest::CraftedArchive> arcs = {
            {"c:\\data\\docs\\letter.doc", {"letter.doc"}, oktest::ArchiveBytes("LZH", {StoredEntry("letter.doc", "one")})},
            {"c:\\data\\docs\\sub\\letter.doc", {"letter.doc"},
             oktest::ArchiveBytes("LZH", {StoredEntry("letter.doc", "two")})},
            {"c:\\data\\pics\\*.*", {"a.jpg", "raw\\b.jpg"},
             oktest::ArchiveBytes("LZH", {StoredEntry("A.JPG", "jpeg a"), StoredEntry("raw\\b.jpg", "jpeg b")}), 1},
        };
        oktest::WriteCraftedSegment(dest, "win", oktest::CraftedStream(arcs, "win"));
        Open(dest + "win.001");
        ASSERT_TRUE(ui.Dialogs().empty()) << ui.Dialogs().front();
        ASSERT_EQ(core.pickedbox.Lines(),
                  (std::vector<std::string>{"c:/data/docs/letter.doc", "c:/data/docs/sub/letter.doc",
                                            "c:/data/pics/a.jpg", "c:/data/pics/raw/b.jpg"}));
    }
};

TEST_F(WindowsArchive, KeepsItsTreeBelowTheChosenFolder) {
    MakeArchive();
    fs::create_directories(out + "docs/sub");
    oktest::WriteAll(out + "docs/sub/letter.doc", "mine");
    SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(Different(false)));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    std::map<std::string, std::string> written;
    for (const auto& [name, snap] : oktest::TreeSnapshot(out)) written[name] = std::string(snap.bytes.begin(), snap.bytes.end());
    EXPECT_EQ(written, (std::map<std::string, std::string>{{"docs/letter.doc", "one"},
                                                           {"docs/sub/letter.doc", "mine"},
                                                           {"pics/a.jpg", "jpeg a"},
                                                           {"pics/raw/b.jpg", "jpeg b"}}));
    EXPECT_EQ(core.transfer.text, "3 files successfully restored") << "the existing one was looked for where it goes";

    FinishRestore(core);
    Open(dest + "win.001");
    SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(Original(false)));
    EXPECT_EQ(Errors(), std::vector<std::string>{"Error: Refusing unsafe name in archive: c:/data/docs/letter.doc"});
}

}  // namespace
