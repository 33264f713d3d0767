// The backup run end to end through the core: a real tree is backed up with a scripted user
// interface, restored with SegRestore, and compared byte for byte with its dates.
#include "app/backup_run.h"
#include "app/destination.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <functional>
#include <map>

#include "app/logfiles.h"
#include "app/protection.h"
#include "app/settings.h"
#include "app/unattended_backup.h"
#include "platform/file_date.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "platform/volumes.h"
#include "segment/seg_protect.h"
#include "tests/app/app_fixture.h"
#include "tests/support/fault_file_system.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

// A file system that reports a chosen capacity, so that the segment size can be pinned.
class SizedFileSystem : public oktest::FaultFileSystem {
public:
    int64_t diskSize = -2;
    int64_t DiskSize(const std::string& path) override {
        return diskSize >= -1 ? diskSize : FaultFileSystem::DiskSize(path);
    }
};

struct Snapshot {
    std::vector<uint8_t> bytes;
    int32_t date;
};

std::map<std::string, Snapshot> TreeSnapshot(const std::string& root) {
    std::map<std::string, Snapshot> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string p = e.path().string();
        out[p.substr(root.size())] = {oktest::ReadAll(p), Fs().FileDate(p)};
    }
    return out;
}

class BackupRun : public oktest::AppFixture {
protected:
    BackupRun() {
        src = tmp / "src/";
        dest = tmp / "dest/";
        fs::create_directories(dest);
        fs::create_directories(tmp / "tmp");
        MakeTree();
        core.state.SetName = "home";
        core.state.DestPath = dest;
        core.options.tempFolder = tmp / "tmp";
        core.options.method = ok::coLZH5;
        core.options.changedOnly = false;
        core.options.subfolders = true;
        core.backupbox.SetLines({src + "*"});
    }

    void Write(const std::string& rel, const std::string& text, int32_t date = 0) {
        const std::string p = src + rel;
        fs::create_directories(fs::path(p).parent_path());
        oktest::WriteAll(p, text);
        if (date) Fs().SetFileDate(p, date);
    }

    void MakeTree() {
        Write("notes.txt", std::string(5000, 'n') + "end of notes");
        Write("README", "no extension here\n");
        Write("empty.dat", "");
        auto random = oktest::RandomBytes(40000, 3);
        oktest::WriteAll(src + "noise.bin", random);
        for (int d = 0; d < 4; ++d)
            for (int f = 0; f < 6; ++f)
                Write("sub" + std::to_string(d) + "/deeper/f" + std::to_string(f) + ".txt",
                      "file " + std::to_string(d * 10 + f) + std::string(static_cast<size_t>(f * 300), 'x'));
        Write("readonly.txt", "cannot write me");
        fs::permissions(src + "readonly.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    // Go, wait for the worker, then OK (or Validate and the verify ticks).
    void RunBackup() {
        BuildBackupList(core);
        MeasureDestination(core);
        StartBackup(core, "");
        core.JoinWorker();
    }

    void PressTransferButton() {
        const TransferAction a = AbortOrConfirmTransfer(core, true);
        ok::VerifyCountdown countdown;
        if (a == TransferAction::StartVerifyTimer)
            while (countdown.Tick(core)) {
            }
    }

    // Restores the archive named base from dest into its original folders.
    void Restore(const std::string& base, int32_t key = 0) {
        TSegBuilder r;
        r.SegPopUp = false;
        r.SetSegDir(dest);
        r.SetSegBaseName(base);
        r.SetSegTmpDir(tmp / "tmp");
        r.MakeDirectories = true;
        r.Key = key;
        r.SegRestore();
    }

    std::vector<std::string> LogLines() const { return core.log.Lines(); }

    // Moves the tree away, restores the archive home to where it came from, and compares.
    void ExpectRestoredTree(const std::map<std::string, Snapshot>& before) {
        fs::permissions(src + "readonly.txt", fs::perms::owner_write, fs::perm_options::add);
        fs::rename(src, tmp / "moved");
        Restore("home");
        const auto after = TreeSnapshot(src);
        ASSERT_EQ(after.size(), before.size());
        for (const auto& [name, snap] : before) EXPECT_EQ(after.at(name).bytes, snap.bytes) << name;
    }

    std::string src, dest;
};

}  // namespace

TEST_F(BackupRun, EveryMethodRestoresTheTreeWithItsDates) {
    for (const char* method : {"none", "rle", "lzh", "lzh5"}) {
        SCOPED_TRACE(method);
        fs::remove_all(dest);
        fs::create_directories(dest);
        core.state.SetName = "home";
        core.options.method = ok::MethodNamed(method).value();
        const auto before = TreeSnapshot(src);

        RunBackup();
        ASSERT_EQ(core.transfer.buttonCaption, "OK") << "end state reached";
        EXPECT_EQ(core.transfer.text, std::to_string(before.size()) + " files successfully backed up");
        PressTransferButton();
        ASSERT_TRUE(fs::exists(dest + "home.001"));

        // Move the tree away and let the restore put it back where it was.
        fs::permissions(src + "readonly.txt", fs::perms::owner_write, fs::perm_options::add);
        fs::rename(src, tmp / "moved");
        Restore("HOME");
        const auto after = TreeSnapshot(src);
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [name, snap] : before) {
            ASSERT_TRUE(after.count(name)) << name;
            EXPECT_EQ(after.at(name).bytes, snap.bytes) << name;
            EXPECT_EQ(after.at(name).date, snap.date) << name;
        }
        EXPECT_EQ(Fs().FileAttributes(src + "readonly.txt") & faReadOnly, faReadOnly);
        fs::permissions(src + "readonly.txt", fs::perms::owner_write, fs::perm_options::add);
        fs::remove_all(src);
        fs::rename(tmp / "moved", src);
        fs::permissions(src + "readonly.txt", fs::perms::owner_write, fs::perm_options::remove);
    }
}

TEST_F(BackupRun, FinishWritesTheLogAndTheElapsedTime) {
    core.backupbox.SetLines({src + "sub0/deeper/*.txt"});
    core.options.subfolders = false;
    RunBackup();
    PressTransferButton();
    const auto lines = oktest::ReadAll(programDir + "HOME.log");
    const auto log = LogLines();
    ASSERT_EQ(log.size(), 7u);  // six files and the summary
    EXPECT_EQ(log[0].rfind("Compressing f", 0), 0u) << log[0];
    EXPECT_EQ(log.back().rfind("6 files, 0 megs backed up at ", 0), 0u) << log.back();
    EXPECT_FALSE(lines.empty());
    EXPECT_TRUE(fs::exists(programDir + "HOME.tim"));
    EXPECT_TRUE(ui.Saw("step", "Start"));
    EXPECT_TRUE(core.state.BackupList.empty()) << "lists are emptied";
    EXPECT_FALSE(core.transferOpen);
}

TEST_F(BackupRun, TheTransferWindowCountsFilesAndBytesFromTheFirstFileOn) {
    core.backupbox.SetLines({src + "sub1/deeper/*.txt"});
    core.options.subfolders = false;
    std::map<std::string, int64_t> sizes;
    int64_t total = 0;
    for (int f = 0; f < 6; ++f) {
        const std::string name = "f" + std::to_string(f) + ".txt";
        sizes[name] = static_cast<int64_t>(fs::file_size(src + "sub1/deeper/" + name));
        total += sizes[name];
    }
    RunBackup();
    const std::vector<TransferView> views = ui.Transfers();
    ASSERT_FALSE(views.empty());
    // Before the first file: what the run has to do.
    size_t first = 0;
    while (first < views.size() && views[first].filesTotal == 0) ++first;
    ASSERT_LT(first, views.size());
    EXPECT_EQ(views[first].filesDone, 0);
    EXPECT_EQ(views[first].filesTotal, 6);
    EXPECT_EQ(views[first].bytesDone, 0);
    EXPECT_EQ(views[first].bytesTotal, total);
    // Each file as it begins: the files before it are done, with their bytes.
    int64_t before = 0, begun = 0, lastBytes = 0;
    for (size_t i = first; i < views.size(); ++i) {
        const TransferView& v = views[i];
        EXPECT_GE(v.bytesDone, lastBytes) << "the bytes never go back";
        lastBytes = v.bytesDone;
        if (!sizes.count(v.text) || v.filesDone == begun) continue;
        ++begun;
        EXPECT_EQ(v.filesDone, begun) << v.text;
        EXPECT_EQ(v.bytesDone, before) << v.text;
        before += sizes[v.text];
    }
    EXPECT_EQ(begun, 6);
    const TransferView& end = views.back();
    EXPECT_EQ(end.text, "6 files successfully backed up");
    EXPECT_EQ(end.filesDone, 6);
    EXPECT_EQ(end.bytesDone, total);
    EXPECT_FALSE(end.closable);
}

TEST_F(BackupRun, ARunEndedByAnErrorLetsItsWindowBeClosed) {
    // A destination below a file, where no segment can be written: the build fails; the window
    // keeps its state and "Abort", and gains its close box.
    oktest::WriteAll(tmp / "a-file", std::string("x"));
    core.state.DestPath = tmp / "a-file/backups/";
    RunBackup();
    ASSERT_FALSE(core.run.last.finished);
    ASSERT_FALSE(core.run.last.error.empty());
    EXPECT_TRUE(core.transferOpen);
    EXPECT_EQ(core.transfer.buttonCaption, "Abort");
    EXPECT_TRUE(core.transfer.closable);
}

TEST_F(BackupRun, ValidateRunsTheVerifyPassAfterFiveTicks) {
    core.options.verify = true;
    RunBackup();
    ASSERT_EQ(core.transfer.buttonCaption, "Validate");
    ASSERT_EQ(AbortOrConfirmTransfer(core, true), TransferAction::StartVerifyTimer);
    ok::VerifyCountdown countdown;
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(countdown.Tick(core)) << i;
    const std::string passed = "Validation passed: home.001, " + std::to_string(TreeSnapshot(src).size()) + " files listed";
    EXPECT_FALSE(ui.Saw("message", "File Validation Done\n" + passed));
    EXPECT_FALSE(countdown.Tick(core));
    const auto dialogs = ui.Dialogs();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back(), "File Validation Done\n" + passed);
    for (const auto& d : dialogs) EXPECT_EQ(d.rfind("Exception: ", 0), std::string::npos) << d;
    const auto log = ReadTextLines(programDir + "HOME.log");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], passed) << "the log says so, before the summary";
}

// The verify pass reads the archive the run wrote: after a changed-files run beside an existing
// archive, the dated one. A failed scan is said in the log and below "File Validation Done".
TEST_F(BackupRun, StrongProtectionChosenInTheWindowEncryptsTheArchive) {
    MakeTree();
    const auto before = TreeSnapshot(src);
    ASSERT_TRUE(AcceptPassword(core, "window secret", "window secret"));
    UseStrongProtection(core, "window secret", true);
    core.options.verify = true;
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    const auto first = oktest::ReadAll(dest + "home.001");
    ASSERT_GT(first.size(), 12u);
    EXPECT_EQ(std::string(first.begin() + 8, first.begin() + 12), "SPrt");
    EXPECT_EQ(std::search(first.begin(), first.end(), std::begin("notes.txt"), std::end("notes.txt") - 1), first.end());
    // The verify pass opens it with the same password.
    ui.ClearEvents();
    PressTransferButton();
    const auto dialogs = ui.Dialogs();
    ASSERT_FALSE(dialogs.empty());
    EXPECT_EQ(dialogs.back().rfind("File Validation Done\nValidation passed: home.001", 0), 0u) << dialogs.back();
    fs::permissions(src + "readonly.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::rename(src, tmp / "moved");
    TSegBuilder r;
    r.SegPopUp = false;
    r.SetSegDir(dest);
    r.SetSegBaseName("home");
    r.SetSegTmpDir(tmp / "tmp");
    r.MakeDirectories = true;
    r.Key = core.SegBuilder.Key;
    EXPECT_THROW(r.SegRestore(), EProtectedArchive);
    r.Protection.Passphrase = core.SegBuilder.Protection.Passphrase;
    r.SegRestore();
    const auto after = TreeSnapshot(src);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, snap] : before) EXPECT_EQ(after.at(name).bytes, snap.bytes) << name;
}

TEST_F(BackupRun, VerifyChecksTheArchiveJustWritten) {
    RunBackup();
    PressTransferButton();
    // The full archive is damaged now: a verify that opened it would fail.
    oktest::WriteAll(dest + "home.001", std::string("SSeg damaged"));
    ASSERT_TRUE(Fs().SetFileDate(programDir + "HOME.log", kFatDate1980 + (1 << 16)));
    fs::permissions(src + "notes.txt", fs::perms::owner_write, fs::perm_options::add);
    Write("notes.txt", "changed since the last backup");
    core.options.changedOnly = true;
    core.options.verify = true;
    ReadLastBackupStamp(core);
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    const std::string dated = core.run.last.baseName + ".001";
    ASSERT_EQ(dated.rfind("home-", 0), 0u) << dated;
    ui.ClearEvents();
    PressTransferButton();
    const std::string passed = "Validation passed: " + dated + ", " + std::to_string(core.run.last.filesWritten) +
                               " files listed";
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"File Validation Done\n" + passed});

    // The same run, with its archive gone before the pass: the failure is told. (The component
    // asks for the missing segment; Cancel, or it would ask again.)
    RunBackup();
    const std::string again = core.run.last.baseName + ".001";
    fs::remove(dest + again);
    ui.ClearEvents();
    ui.answers = {Answer::Cancel};
    PressTransferButton();
    const auto dialogs = ui.Dialogs();
    ASSERT_EQ(dialogs.size(), 3u);
    EXPECT_EQ(dialogs[0].rfind("Unable to locate \"" + again + "\"", 0), 0u) << dialogs[0];
    EXPECT_EQ(dialogs[1], "Exception: (TSegArchiver) Operation aborted by user");
    const std::string failed = "Validation failed: " + again + ": (TSegArchiver) Operation aborted by user";
    EXPECT_EQ(dialogs[2], "File Validation Done\n" + failed);
    const auto log = ReadTextLines(programDir + "HOME.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), failed), 1);
}

TEST_F(BackupRun, ChangedFilesOnlyAndTheDatedArchiveName) {
    RunBackup();
    PressTransferButton();
    // Everything older than the log counts as unchanged; one file is changed after it.
    ASSERT_TRUE(Fs().SetFileDate(programDir + "HOME.log", kFatDate1980 + (1 << 16)));
    const int32_t stamp = Fs().FileDate(programDir + "HOME.log");
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.is_regular_file()) Fs().SetFileDate(e.path().string(), kFatDate1980 + 33);
    fs::permissions(src + "notes.txt", fs::perms::owner_write, fs::perm_options::add);
    Write("notes.txt", "changed since the last backup");
    ASSERT_GT(Fs().FileDate(src + "notes.txt"), kFatDate1980 + 33);

    core.options.changedOnly = true;
    ReadLastBackupStamp(core);
    EXPECT_EQ(core.state.LastBackupStamp, stamp);
    BuildBackupList(core);
    EXPECT_EQ(core.state.BackupList, (std::vector<std::string>{src + "notes.txt"}));
    MeasureDestination(core);
    StartBackup(core, "");
    core.JoinWorker();
    EXPECT_EQ(core.transfer.text, "1 files changed");
    // home.001 exists, so the new archive takes a dated name.
    bool dated = false;
    for (const auto& name : Names(dest)) dated |= name.rfind("home-", 0) == 0 && name.size() > 9;
    EXPECT_TRUE(dated);
}

// The changed-files mark is the moment the run listed its files: a file changed while the run
// went on, after it was read, is taken by the next changed-files run (a mark at the run's end, when
// the log is written, would leave it out of every later one).
TEST_F(BackupRun, AFileChangedDuringTheRunIsTakenByTheNextChangedFilesRun) {
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.is_regular_file()) Fs().SetFileDate(e.path().string(), kFatDate1980 + 33);
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    // Read by the run already, changed before the run is confirmed and its log written.
    fs::permissions(src + "notes.txt", fs::perms::owner_write, fs::perm_options::add);
    Write("notes.txt", "changed while the run went on");
    PressTransferButton();
    ASSERT_TRUE(fs::exists(programDir + "HOME.log"));

    core.options.changedOnly = true;
    ReadLastBackupStamp(core);
    BuildBackupList(core);
    EXPECT_EQ(core.state.BackupList, (std::vector<std::string>{src + "notes.txt"}));
}

// A file the run had to leave out (in use) is tried again by the next changed-files run, though
// it has not changed since: the mark stays before its date. Files older than it stay out.
TEST_F(BackupRun, AFileLeftOutInUseIsTriedAgainByTheNextChangedFilesRun) {
    const std::string held = src + "notes.txt";
    for (const auto& e : fs::recursive_directory_iterator(src))
        if (e.is_regular_file()) Fs().SetFileDate(e.path().string(), PackFileDate({2001, 3, 4, 5, 6, 8}));
    ASSERT_TRUE(Fs().SetFileDate(held, PackFileDate({2020, 7, 8, 9, 10, 12})));
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ui.answers = {Answer::Cancel};
    RunBackup();
    ::close(fd);
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    EXPECT_EQ(core.run.last.filesLeftOut, 1);
    PressTransferButton();

    core.options.changedOnly = true;
    ReadLastBackupStamp(core);
    BuildBackupList(core);
    EXPECT_EQ(core.state.BackupList, (std::vector<std::string>{held}));
}

TEST_F(BackupRun, ExclusionsDropWhatLiesBelowAnEntry) {
    core.ListBox1.SetLines({src + "sub1/", src + "sub2/deeper/f1", src + "SUB3/"});
    RunBackup();
    const auto& run = core.state.RunList;
    for (const auto& p : run) {
        EXPECT_EQ(p.find("/sub1/"), std::string::npos) << p;
        EXPECT_EQ(p.find("sub2/deeper/f1"), std::string::npos) << p;
    }
    // SUB3/ names no folder here: sub3 is another name and stays in the backup.
    EXPECT_EQ(run.size(), core.state.BackupList.size() - 6 - 1);
    // Written under the set's name as it stands at Go, before the name is upper-cased.
    EXPECT_EQ(oktest::ReadAll(programDir + "home.ex"), oktest::Bytes(src + "sub1/\r\n" + src + "sub2/deeper/f1\r\n" + src + "SUB3/\r\n"));
}

TEST(ApplyExclusions, ReversesOnceAndKeepsEachPathOnce) {
    const std::vector<std::string> list = {"/a/1", "/b/2", "/a/3", "/c/4"};
    EXPECT_EQ(ApplyExclusions(list, {}), list);
    EXPECT_EQ(ApplyExclusions(list, {"/A/", "/a/"}), (std::vector<std::string>{"/c/4", "/b/2"}));
    EXPECT_EQ(ApplyExclusions(list, {"/A/"}), (std::vector<std::string>{"/c/4", "/a/3", "/b/2", "/a/1"}));
    EXPECT_EQ(ApplyExclusions(list, {"/a/*.*"}), (std::vector<std::string>{"/c/4", "/a/3", "/b/2", "/a/1"}));
}

TEST_F(BackupRun, InUseFileAsksAndIsLeftOutUnlessLockedFilesAreKept) {
    const std::string held = src + "notes.txt";
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ui.answers = {Answer::Cancel};
    BuildBackupList(core);
    EXPECT_TRUE(ui.Saw("okcancel", held + " file in use. CANCEL to not show this again."));
    EXPECT_EQ(std::count(core.state.BackupList.begin(), core.state.BackupList.end(), held), 0);

    ui.ClearEvents();
    core.options.keepLocked = true;
    BuildBackupList(core);
    EXPECT_TRUE(ui.Dialogs().empty());
    EXPECT_EQ(std::count(core.state.BackupList.begin(), core.state.BackupList.end(), held), 1);
    ::close(fd);
}

// On a fixed disk an aborted run leaves the previous archive exactly as it was, and nothing of
// its own: no temporary beside the segments, no folder of temporaries, no log.
TEST_F(BackupRun, AbortLeavesThePreviousArchiveAndWritesNoLog) {
    SizedFileSystem sized;
    sized.diskSize = 2 * 1024000;  // the segment size stays as set
    ScopedFileSystem scope(sized);
    core.SegBuilder.SetSegSize(200000);  // several segments
    for (int i = 0; i < 12; ++i) oktest::WriteAll(src + "big" + std::to_string(i) + ".txt", oktest::RandomBytes(150000, i));
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    PressTransferButton();
    const std::vector<std::string> segments = Names(dest);
    ASSERT_GE(segments.size(), 3u);
    std::map<std::string, std::vector<uint8_t>> previous;
    for (const auto& n : segments) previous[n] = oktest::ReadAll(dest + n);
    const auto log = oktest::ReadAll(programDir + "HOME.log");

    int compressed = 0;
    ui.ClearEvents();
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind == "log" && ++compressed == 8) core.run.AbortRequested = true;
    };
    for (int i = 0; i < 12; ++i) oktest::WriteAll(src + "big" + std::to_string(i) + ".txt", oktest::RandomBytes(150000, 50 + i));
    RunBackup();
    EXPECT_TRUE(ui.Saw("message", "Transfer Aborted"));
    EXPECT_TRUE(ui.Saw("step", "Start"));
    for (const auto& d : ui.Dialogs()) EXPECT_EQ(d.rfind("Error: ", 0), std::string::npos) << d;
    EXPECT_EQ(Names(dest), segments) << "no temporary stays";
    for (const auto& [name, bytes] : previous) EXPECT_EQ(oktest::ReadAll(dest + name), bytes) << name;
    EXPECT_TRUE(Names(tmp / "tmp").empty()) << "no folder of temporaries stays";
    EXPECT_FALSE(core.transferOpen);
    EXPECT_FALSE(core.run.AbortRequested);
    EXPECT_LE(LogLines().size(), 9u) << "no further file is archived";
    EXPECT_EQ(oktest::ReadAll(programDir + "HOME.log"), log) << "the log and its date stay";
    EXPECT_FALSE(core.state.BackupList.empty()) << "the lists are not emptied";
}

TEST_F(BackupRun, RemovableDestinationAsksForEachFurtherDisk) {
    // A floppy-like destination: removable, capacity exactly 2 units (the segment size stays).
    ScopedVolumeLookup removable([](const std::string&, bool) {
        VolumeInfo v;
        v.mountPoint = "/media/floppy/";
        v.type = VolumeType::Removable;
        return v;
    });
    SizedFileSystem sized;
    sized.diskSize = 2 * 1024000;
    ScopedFileSystem scope(sized);
    core.SegBuilder.SetSegSize(16384);
    core.options.method = ok::coNone;
    for (int i = 0; i < 3; ++i) oktest::WriteAll(src + "part" + std::to_string(i) + ".bin", oktest::RandomBytes(12000, i));
    core.backupbox.SetLines({src + "part*.bin"});
    RunBackup();
    EXPECT_EQ(ui.Texts("message"), (std::vector<std::string>{"INSERT DISK 2", "INSERT DISK 3"}));
    EXPECT_EQ(core.SegBuilder.SegSize(), 16384);
    EXPECT_TRUE(fs::exists(dest + "home.003"));
}

// A chosen size goes to a removable medium segment by segment, each further one asking for its
// disk; a size larger than the whole medium is refused before anything is written.
TEST_F(BackupRun, AChosenSegmentSizeKeepsTheDiskPromptsAndMustFitTheMedium) {
    ScopedVolumeLookup removable([](const std::string&, bool) {
        VolumeInfo v;
        v.mountPoint = "/media/floppy/";
        v.type = VolumeType::Removable;
        return v;
    });
    SizedFileSystem sized;
    sized.diskSize = 1457664;  // a formatted 1.44 MB floppy
    ScopedFileSystem scope(sized);
    core.options.method = ok::coNone;
    for (int i = 0; i < 3; ++i) oktest::WriteAll(src + "part" + std::to_string(i) + ".bin", oktest::RandomBytes(12000, i));
    core.backupbox.SetLines({src + "part*.bin"});

    core.options.segmentSize = 1474560;  // 1440K: more than the floppy holds
    RunBackup();
    EXPECT_FALSE(core.run.last.finished);
    ASSERT_FALSE(ui.Dialogs().empty());
    EXPECT_EQ(ui.Dialogs().back(), "Error: The segment size 1440K (1,474,560 bytes) is larger than the medium that holds " +
                                        dest + " (1,457,664 bytes): choose a smaller segment size, or the size the disk gives");
    EXPECT_TRUE(Names(dest).empty());

    ui.ClearEvents();
    core.options.segmentSize = 16384;
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    EXPECT_EQ(ui.Texts("message"), (std::vector<std::string>{"INSERT DISK 2", "INSERT DISK 3"}));
    EXPECT_EQ(fs::file_size(dest + "home.001"), 16384u);
    EXPECT_EQ(fs::file_size(dest + "home.002"), 16384u);
    EXPECT_LT(fs::file_size(dest + "home.003"), 16384u);
}

TEST_F(BackupRun, APasswordLocksTheArchive) {
    core.SegBuilder.Key = 4711;
    core.backupbox.SetLines({src + "notes.txt"});
    RunBackup();
    PressTransferButton();
    fs::permissions(src + "notes.txt", fs::perms::owner_write, fs::perm_options::add);
    const auto original = oktest::ReadAll(src + "notes.txt");
    fs::remove(src + "notes.txt");
    EXPECT_THROW(Restore("home", 0), EInvalidKey);
    EXPECT_THROW(Restore("home", 4712), EInvalidKey);
    Restore("home", 4711);
    EXPECT_EQ(oktest::ReadAll(src + "notes.txt"), original);
}

TEST_F(BackupRun, FilesThatCannotBeStoredAreLoggedAndNotCounted) {
    core.backupbox.SetLines({src + "*.txt"});
    core.options.subfolders = false;
    BuildBackupList(core);
    MeasureDestination(core);
    // One file vanishes between the list and the run.
    fs::remove(src + "notes.txt");
    StartBackup(core, "");
    core.JoinWorker();
    EXPECT_EQ(core.transfer.text, "1 files successfully backed up; 1 files left out, each named in the log")
        << "readonly.txt alone";
    EXPECT_EQ(core.run.last.filesLeftOut, 1);
    bool logged = false;
    for (const auto& l : LogLines()) logged |= l.rfind("Left out " + src + "notes.txt", 0) == 0;
    EXPECT_TRUE(logged);
}

TEST_F(BackupRun, ManyFilesShareArchivesAndStillRestore) {
    core.maxArchivesPerBackup = 7;  // stands for the format's 65535
    core.options.method = ok::coLZH;
    const auto before = TreeSnapshot(src);
    RunBackup();
    ASSERT_EQ(core.transfer.text, std::to_string(before.size()) + " files successfully backed up");
    PressTransferButton();
    TSegArchiver reader;
    reader.SegPopUp = false;
    reader.SetSegDir(dest);
    reader.SetSegBaseName("home");
    reader.SetSegTmpDir(tmp / "tmp");
    TSegArcList arcs;
    TSegHeader header;
    reader.SegReadArcList(arcs, header);
    EXPECT_LE(arcs.size(), 7u);
    size_t files = 0;
    for (const auto& a : arcs) files += a.FileList.size();
    EXPECT_EQ(files, before.size());
    ExpectRestoredTree(before);
}

TEST(GroupIntoArchives, RunsOfEqualLengthUnderTheirCommonFolder) {
    const std::vector<std::string> paths = {"/a/b/1", "/a/b/2", "/a/c/3", "/a/4", "/x/5"};
    const TSegArcList arcs = GroupIntoArchives(paths, 3);
    ASSERT_EQ(arcs.size(), 3u);
    EXPECT_EQ(arcs[0].BaseDir, "/a/b/");
    EXPECT_EQ(arcs[0].FileList, (TStringList{"/a/b/1", "/a/b/2"}));
    EXPECT_EQ(arcs[1].BaseDir, "/a/");
    EXPECT_EQ(arcs[1].Template, "/a/*");
    EXPECT_EQ(arcs[2].BaseDir, "/x/");
    EXPECT_EQ(arcs[2].ArcNumber, 2);
    EXPECT_EQ(GroupIntoArchives(paths, 1)[0].BaseDir, "/");
    EXPECT_EQ(GroupIntoArchives(paths, 10).size(), 5u);
}

TEST(SegmentSize, TableBoundaries) {
    struct Case {
        int32_t mb, size;
    } cases[] = {{0, 1440000},    {1, 1440000},      {2, 777},          {3, 95000000},     {104, 95000000},
                 {105, 777},      {106, 200000000},  {205, 777},        {206, 1000000000}, {1199, 1000000000},
                 {1200, 777},     {1201, 2000000000}, {2399, 2000000000}, {2400, 777},       {2401, 2100000000},
                 {9765, 2100000000}};
    for (const auto& c : cases) EXPECT_EQ(SegmentSizeFor(c.mb, 777), c.size) << c.mb;
}

TEST(SegmentSize, TheUsersTextIsReadInBinaryUnitsWithinWhatASegmentCanHold) {
    struct Case {
        const char* text;
        int64_t bytes;        // 0: refused
        const char* because;  // refused: a part of the error
    };
    const Case cases[] = {
        {"1440K", 1474560, ""},          {"1440k", 1474560, ""},          {"650M", 681574400, ""},
        {"700MB", 734003200, ""},        {"700mib", 734003200, ""},       {"2000M", 2097152000, ""},
        {"1G", 1073741824, ""},          {"1GiB", 1073741824, ""},        {"1440000", 1440000, ""},
        {"1440000B", 1440000, ""},       {"16384", 16384, ""},            {"16K", 16384, ""},
        {"0016K", 16384, ""},            {"2100000000", 2100000000, ""},
        {"16383", 0, "at least 16,384 bytes"},
        {"15K", 0, "15K (15,360 bytes) is smaller than a segment can be"},
        {"0", 0, "at least 16,384 bytes"},
        {"2100000001", 0, "at most 2,100,000,000 bytes"},
        {"2G", 0, "2G (2,147,483,648 bytes) is larger than a segment can be"},
        {"4700M", 0, "at most 2,100,000,000 bytes (2002M)"},
        {"99999999999999999999999999", 0, "larger than a segment can be"},
        {"", 0, "a segment size is needed"},
        {"1.44M", 0, "is not a segment size"},
        {"650 M", 0, "is not a segment size"},
        {" 650M", 0, "is not a segment size"},
        {"-16K", 0, "is not a segment size"},
        {"+16K", 0, "is not a segment size"},
        {"M", 0, "is not a segment size"},
        {"650X", 0, "\"650X\" is not a segment size"},
        {"650MBB", 0, "is not a segment size"},
        {"1,440,000", 0, "is not a segment size"},
        {"1T", 0, "is not a segment size"},
    };
    for (const Case& c : cases) {
        const ParsedSegmentSize r = ParseSegmentSize(c.text);
        EXPECT_EQ(r.bytes, c.bytes) << c.text;
        if (c.bytes > 0) {
            EXPECT_EQ(r.error, "") << c.text;
            EXPECT_EQ(ParseSegmentSize(SegmentSizeText(r.bytes)).bytes, r.bytes) << c.text;
        } else {
            EXPECT_NE(r.error.find(c.because), std::string::npos) << c.text << ": " << r.error;
        }
    }
    EXPECT_EQ(SegmentSizeText(681574400), "650M");
    EXPECT_EQ(SegmentSizeText(1474560), "1440K");
    EXPECT_EQ(SegmentSizeText(1073741824), "1G");
    EXPECT_EQ(SegmentSizeText(1440000), "1440000");
}

TEST(SegmentSize, TheUsersSizeTakesThePlaceOfTheTable) {
    ConsoleUserInterface console;
    AppCore core(console);
    core.state.DiskSizeMB = 9765;
    core.options.segmentSize = 20480;
    ChooseSegmentSize(core);
    EXPECT_EQ(core.SegBuilder.SegSize(), 20480);
    core.options.segmentSize = 0;
    ChooseSegmentSize(core);
    EXPECT_EQ(core.SegBuilder.SegSize(), 2100000000);
}

TEST(DatedBaseName, NoLeadingZeros) {
    EXPECT_EQ(DatedBaseName("SETNAME", EncodeDateTime(2001, 6, 3, 9, 5)), "SETNAME-6-3 9.5");
    EXPECT_EQ(DatedBaseName("HOME", EncodeDateTime(2026, 12, 22, 23, 59)), "HOME-12-22 23.59");
}

TEST(MethodNamed, NamesAndTheUnknown) {
    EXPECT_EQ(MethodNamed("lzh5"), coLZH5);
    EXPECT_EQ(MethodNamed("compr"), coLZH5);
    EXPECT_EQ(MethodNamed("lzh"), coLZH);
    EXPECT_EQ(MethodNamed("rle"), coRLE);
    EXPECT_EQ(MethodNamed("none"), coNone);
    EXPECT_EQ(MethodNamed("LZH"), std::nullopt);
    EXPECT_EQ(MethodNamed(""), std::nullopt);
}

// With nobody to answer, a volume message ends the run: answered OK it would only come again. A
// segment that cannot be made ends it with the component's message and, after it, the cause.
TEST(BackupRunUnattended, AFullDiskOrASegmentThatCannotBeMadeEndsTheRun) {
    struct Case {
        const char* what;
        std::function<void(oktest::FaultFileSystem&)> fault;
        std::string error;    // how the run's error begins
        std::string message;  // how the first message begins
    };
    const Case cases[] = {
        {"a full disk", [](oktest::FaultFileSystem& f) { f.freeSpace = 100; },  // below the 1024 bytes a segment needs
         "(TSegArchiver) Operation aborted by user", "Not Enough free space"},
        {"a segment that cannot be made",
         [](oktest::FaultFileSystem& f) {
             f.pathFilter = ".001";
             f.FailAt(oktest::FaultFileSystem::Op::Open, 1);
         },
         "(TSegArchiver) Stream open failed: Cannot create file \"", "Error: (TSegArchiver) Stream open failed: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        oktest::TempDir tmp;
        fs::create_directories(tmp / "src");
        fs::create_directories(tmp / "dest");
        oktest::WriteAll(tmp / "src/a.txt", std::string(5000, 'a'));
        ConsoleUserInterface console;
        AppCore core(console);
        core.state.ProgramDir = tmp / "";
        core.state.AutoMode = true;
        core.state.SetName = "full";
        core.options.method = ok::coLZH;
        core.state.DestPath = tmp / "dest/";
        core.options.tempFolder = tmp.path();
        core.options.changedOnly = false;
        core.state.SetPath = tmp / "full.set";
        WriteTextLines(core.state.SetPath, {tmp / "src/*.txt"});
        oktest::FaultFileSystem faults;
        c.fault(faults);
        ScopedFileSystem scope(faults);
        EXPECT_EQ(RunAutoMode(core), 1);
        EXPECT_FALSE(core.run.last.finished);
        EXPECT_EQ(core.run.last.error.rfind(c.error, 0), 0u) << core.run.last.error;
        ASSERT_FALSE(console.Messages().empty());
        EXPECT_EQ(console.Messages().front().rfind(c.message, 0), 0u) << console.Messages().front();
        if (c.error != "(TSegArchiver) Operation aborted by user") {
            // The cause names the segment and what went wrong with it.
            EXPECT_NE(core.run.last.error.find(".001"), std::string::npos) << core.run.last.error;
            EXPECT_NE(core.run.last.error.find("(injected fault)"), std::string::npos) << core.run.last.error;
            EXPECT_EQ(console.Messages().front(), "Error: " + core.run.last.error);
        } else {
            EXPECT_EQ(core.run.last.error, c.error);
        }
    }
}

// A set line takes every file it names: the drag's default "*.*" takes names without a dot and
// dot-files, and dot-folders are entered; the restore gives every one of them back.
TEST_F(BackupRun, ASetLineTakesEveryFileItNames) {
    Write("Makefile", "all:\n\ttrue\n");
    Write(".bashrc", "alias ll='ls -l'\n");
    Write(".config/app/settings.ini", "[a]\nb=c\n");
    Write(".ssh/id_ed25519", std::string(400, 'k'));
    core.backupbox.SetLines({src + "*.*"});
    const auto before = TreeSnapshot(src);
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    EXPECT_EQ(core.transfer.text, std::to_string(before.size()) + " files successfully backed up");
    for (const char* name : {"Makefile", ".bashrc", ".config/app/settings.ini", ".ssh/id_ed25519", "README"})
        EXPECT_EQ(std::count(core.state.RunList.begin(), core.state.RunList.end(), src + name), 1) << name;
    PressTransferButton();
    ExpectRestoredTree(before);
}

namespace {

// A chain of folders whose path grows past the system's limit on path length (made and removed
// one step at a time, as no call takes the whole path).
class DeepFolder {
public:
    DeepFolder(const std::string& base, int depth) : base_(base), depth_(depth) {
        const std::string name(200, 'd');
        const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
        int fd = baseFd;
        for (int i = 0; i < depth && fd >= 0; ++i) {
            ::mkdirat(fd, name.c_str(), 0755);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd != baseFd) ::close(fd);
            fd = next;
        }
        if (fd >= 0) {
            const int f = ::openat(fd, "far.txt", O_WRONLY | O_CREAT, 0644);
            if (f >= 0) ::close(f);
            if (fd != baseFd) ::close(fd);
        }
        ::close(baseFd);
    }
    ~DeepFolder() { Remove(base_, depth_); }
    static std::string Step() { return std::string(200, 'd') + "/"; }

private:
    static void Remove(const std::string& base, int depth) {
        const std::string name(200, 'd');
        std::vector<int> fds{::open(base.c_str(), O_RDONLY | O_DIRECTORY)};
        for (int i = 0; i < depth && fds.back() >= 0; ++i) fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
        if (fds.back() >= 0) ::unlinkat(fds.back(), "far.txt", 0);
        for (size_t i = fds.size() - 1; i > 0; --i) {
            if (fds[i] >= 0) ::close(fds[i]);
            if (fds[i - 1] >= 0) ::unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
        }
        if (fds[0] >= 0) ::close(fds[0]);
    }
    std::string base_;
    int depth_;
};

// An unattended backup on a scripted core; what the child process reports of it.
std::string UnattendedRunReport(const std::string& tmp, const std::string& setFile, const std::string& dest) {
    oktest::ScriptedUi ui;
    AppCore core(ui);
    core.state.ProgramDir = tmp + "/prog/";
    core.options.tempFolder = tmp + "/work";
    core.state.AutoMode = true;
    core.state.SetPath = setFile;
    core.state.SetName = "home";
    core.state.DestPath = dest;
    core.options.method = ok::coLZH;
    core.options.changedOnly = false;
    core.options.subfolders = true;
    const UnattendedResult r = RunUnattendedBackup(core);
    std::string report = std::to_string(static_cast<int>(r.outcome)) + "|" + r.sizeText + "|" +
                         std::to_string(r.filesWritten) + "|" + std::to_string(r.filesLeftOut) + "\n";
    for (const auto& line : core.log.Lines()) report += line + "\n";
    for (const auto& d : ui.Dialogs()) report += "dialog: " + d + "\n";
    return report;
}

}  // namespace

// Every file a backup does not take is named with its real reason, and the run says files were
// left out: an unreadable folder, an unreadable file (not "in use"), a FIFO, a socket, a device,
// a folder below a path longer than the system takes. The megabytes count only what was written.
// Run without root's privileges, so that permissions hold.
TEST_F(BackupRun, EveryFileLeftOutIsNamedWithItsReason) {
    Write("locked/inside.txt", "cannot be reached");
    Write("private.bin", "");
    oktest::WriteAll(src + "private.bin", oktest::RandomBytes(3 << 20, 9));
    ASSERT_EQ(::mkfifo((src + "pipe").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = src + "sock";
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const bool device = ::mknod((src + "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const size_t readable = TreeSnapshot(src).size() - 2;  // all but locked/inside.txt and private.bin
    const DeepFolder deep(src, 22);
    std::string deepFolder = src;
    while (deepFolder.size() <= 4096) deepFolder += DeepFolder::Step();

    const std::string setFile = tmp / "home.set";
    WriteTextLines(setFile, {src + "*.*"});
    fs::create_directories(tmp / "prog");
    fs::create_directories(tmp / "work");
    oktest::ShareWithEveryone(tmp.path());
    ASSERT_EQ(::chmod((src + "locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((src + "private.bin").c_str(), 0), 0);
    const auto report = oktest::RunUnprivileged([&] { return UnattendedRunReport(tmp.path(), setFile, dest); });
    ::chmod((src + "locked").c_str(), 0755);
    ::chmod((src + "private.bin").c_str(), 0644);
    ::close(sock);
    ASSERT_TRUE(report.has_value());

    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = report->find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(report->substr(at, nl - at));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], std::to_string(static_cast<int>(BackupOutcome::LeftOut)) + "|0|" + std::to_string(readable) +
                            "|" + std::to_string(device ? 6 : 5))
        << *report;
    auto logged = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line) == 1; };
    EXPECT_TRUE(logged("Left out " + src + "locked/: the folder cannot be read: Permission denied")) << *report;
    EXPECT_TRUE(logged("Left out " + src + "private.bin: Cannot open file \"" + src + "private.bin\". Permission denied"))
        << *report;
    EXPECT_TRUE(logged("Left out " + src + "pipe: it is a FIFO, not a regular file")) << *report;
    EXPECT_TRUE(logged("Left out " + src + "sock: it is a socket, not a regular file")) << *report;
    if (device) {
        EXPECT_TRUE(logged("Left out " + src + "null: it is a character device, not a regular file")) << *report;
    }
    EXPECT_TRUE(logged("Left out " + deepFolder + ": the folder cannot be read: File name too long")) << *report;
    for (const auto& l : lines) EXPECT_EQ(l.find("in use"), std::string::npos) << l;
    EXPECT_TRUE(fs::exists(dest + "home.001"));
    EXPECT_TRUE(fs::exists(tmp / "prog/HOME.log")) << "the archive was written: the log too";
}

// A set line whose own folder cannot be read is an error: nothing is written, the previous
// archive and log stay.
TEST_F(BackupRun, ASetFolderThatCannotBeReadIsAnError) {
    const std::string setFile = tmp / "home.set";
    WriteTextLines(setFile, {src + "sub0/*.*", src + "*.txt"});
    fs::create_directories(tmp / "prog");
    fs::create_directories(tmp / "work");
    oktest::WriteAll(dest + "home.001", std::string("the previous archive"));
    oktest::WriteAll(tmp / "prog/HOME.log", std::string("the previous log\r\n"));
    oktest::ShareWithEveryone(tmp.path());
    ASSERT_EQ(::chmod((src + "sub0").c_str(), 0), 0);
    const auto report = oktest::RunUnprivileged([&] { return UnattendedRunReport(tmp.path(), setFile, dest); });
    ::chmod((src + "sub0").c_str(), 0755);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->rfind(std::to_string(static_cast<int>(BackupOutcome::Failed)) + "|", 0), 0u) << *report;
    EXPECT_NE(report->find("dialog: " + src + "sub0: the folder cannot be read: Permission denied\n"), std::string::npos)
        << *report;
    EXPECT_NE(report->find("dialog: Error: " + src + "sub0: the folder cannot be read: Permission denied; the backup was not made\n"),
              std::string::npos)
        << *report;
    EXPECT_EQ(FileText(dest + "home.001"), "the previous archive");
    EXPECT_EQ(FileText(tmp / "prog/HOME.log"), "the previous log\r\n");
    EXPECT_EQ(Names(dest), std::vector<std::string>{"home.001"});
}

// Two backups of one set into one folder cannot meet: while one holds the set's lock another is
// refused with a clear message and writes nothing; once it ends the next one runs.
TEST_F(BackupRun, ASecondRunOfTheSetIntoTheFolderIsRefused) {
    {
        const auto other = FileLock::TryAcquire(dest + "home.omnikeep-lock");
        ASSERT_TRUE(other);
        RunBackup();
        EXPECT_FALSE(core.run.last.finished);
        EXPECT_TRUE(ui.Saw("message", "Error: Another backup of the set HOME into " + dest +
                                          " is running; this one was not made"));
        EXPECT_EQ(Names(dest), std::vector<std::string>{"home.omnikeep-lock"});
    }
    ui.ClearEvents();
    RunBackup();
    EXPECT_TRUE(core.run.last.finished) << core.run.last.error;
    EXPECT_TRUE(fs::exists(dest + "home.001"));
    EXPECT_FALSE(fs::exists(dest + "home.omnikeep-lock")) << "the lock goes with its run";
}

// Without room for the new set beside the previous one nothing is written, and the message says
// how much is needed; the previous set is never removed to make room.
TEST_F(BackupRun, NoRoomBesideThePreviousSetIsToldBeforeAnythingIsWritten) {
    oktest::WriteAll(src + "large.bin", oktest::RandomBytes(3 << 20, 5));
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    PressTransferButton();
    std::map<std::string, std::vector<uint8_t>> previous;
    for (const auto& n : Names(dest)) previous[n] = oktest::ReadAll(dest + n);

    oktest::FaultFileSystem small;
    small.freeSpace = 2 << 20;  // the set needs more than 3 MB
    small.pathFilter = dest;
    ScopedFileSystem scope(small);
    ui.ClearEvents();
    RunBackup();
    EXPECT_FALSE(core.run.last.finished);
    const auto dialogs = ui.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind("Error: Not enough free space in " + dest +
                                   " for the new backup beside the previous one: up to ",
                               0),
              0u)
        << dialogs[0];
    EXPECT_NE(dialogs[0].find(" MB are needed, 2 MB are free. The previous backup home.001 is kept"), std::string::npos)
        << dialogs[0];
    EXPECT_EQ(small.Count(oktest::FaultFileSystem::Op::Open), 0) << "nothing was written";
    std::map<std::string, std::vector<uint8_t>> after;
    for (const auto& n : Names(dest)) after[n] = oktest::ReadAll(dest + n);
    EXPECT_EQ(after, previous);
}

// A destination inside the backed-up tree: the archive leaves out its own segments, temporaries
// and locks, so it does not grow by a copy of itself at every run.
TEST_F(BackupRun, ADestinationInsideTheTreeLeavesOutItsOwnFiles) {
    dest = src + "backups/";
    fs::create_directories(dest);
    core.state.DestPath = dest;
    core.options.tempFolder = src + "work";
    fs::create_directories(src + "work");
    core.SegBuilder.SetSegSize(16384);
    SizedFileSystem sized;
    sized.diskSize = 2 * 1024000;
    ScopedFileSystem scope(sized);
    oktest::WriteAll(dest + "home.009.omnikeep-partial", std::string("a killed run's"));
    oktest::WriteAll(dest + "notes.txt", std::string("the user's own file in that folder"));
    // Folders of the user's whose names only begin as the runs' working folders do are the
    // user's: "omnikeep-" with anything but sixteen hexadecimal digits.
    const std::vector<std::string> usersOwn = {src + "work/omnikeep-q/p.txt", src + "work/omnikeep-0123456789ABCDEF/p.txt",
                                               src + "work/omnikeep-0123456789abcdef0/p.txt"};
    for (const auto& path : usersOwn) {
        fs::create_directories(fs::path(path).parent_path());
        oktest::WriteAll(path, std::string("the user's"));
    }
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    PressTransferButton();
    const int32_t first = core.run.last.filesWritten;
    RunBackup();
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    EXPECT_EQ(core.run.last.filesWritten, first) << "the first run's segments are not in the second";
    const std::vector<std::string> log = LogLines();
    for (const auto& line : log) {
        EXPECT_EQ(line.find("home.0"), std::string::npos) << line;
        EXPECT_EQ(line.find("omnikeep"), std::string::npos) << line;
    }
    // The user's own file in that folder is no file of the archive's: it is backed up.
    const std::vector<std::string>& sources = core.SegBuilder.SegSource;
    EXPECT_NE(std::find(sources.begin(), sources.end(), dest + "notes.txt"), sources.end());
    for (const auto& path : usersOwn)
        EXPECT_NE(std::find(sources.begin(), sources.end(), path), sources.end()) << path << " is the user's";
    EXPECT_FALSE(fs::exists(dest + "home.009.omnikeep-partial")) << "what the killed run left is gone";
}

// The destination folder removed (or unmounted) during a run: the run ends in an error, not in
// "backed up" with nothing on disk.
TEST_F(BackupRun, ADestinationThatVanishesDuringTheRunIsAnError) {
    for (int i = 0; i < 6; ++i) oktest::WriteAll(src + "part" + std::to_string(i) + ".bin", oktest::RandomBytes(20000, i));
    core.backupbox.SetLines({src + "part*.bin"});
    int compressed = 0;
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind != "log" || ++compressed != 3) return;
        fs::rename(dest, tmp / "gone");
        fs::create_directories(dest);  // an empty mount point where the disk was
    };
    RunBackup();
    EXPECT_FALSE(core.run.last.finished);
    EXPECT_NE(core.run.last.error.find("is no longer where it was written"), std::string::npos) << core.run.last.error;
    EXPECT_EQ(core.transfer.buttonCaption, "Abort") << "no end state";
    EXPECT_TRUE(Names(dest).empty());
    EXPECT_FALSE(fs::exists(programDir + "HOME.log"));
}
