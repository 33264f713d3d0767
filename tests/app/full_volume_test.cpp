// A full volume, for real: a small ext2 file system in an image file, loop-mounted (these tests
// are skipped, saying so, where loop mounts are not allowed). Its free space, as statvfs tells
// it, overruns what a file can take by the file system's own records, so a segment sized by it
// meets "no space left" before its end. On a medium that can be changed the segment ends where
// the data stopped and the next goes on the next disk; on a fixed disk the free-space message
// comes, and the user makes room or ends the run, which then leaves nothing behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>

#include "app/backup_run.h"
#include "app/destination.h"
#include "platform/volumes.h"
#include "tests/app/app_fixture.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace ok;

namespace {

// Runs a system tool quietly; its exit status, or -1 when it could not start.
int Tool(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An ext2 file system of its own, mounted for the object's life (unmounted however the test
// ends). Without reserved blocks, so that root meets the same limit as anyone.
class LoopVolume {
public:
    LoopVolume(const std::string& dir, int kib) : image_(dir + "/volume.img"), mountPoint_(dir + "/volume") {
        fs::create_directories(mountPoint_);
        if (Tool({"truncate", "-s", std::to_string(kib) + "K", image_}) != 0) {
            why_ = "truncate failed";
        } else if (Tool({"mkfs.ext2", "-q", "-F", "-m", "0", "-b", "1024", image_}) != 0) {
            why_ = "mkfs.ext2 is not there or failed";
        } else if (Tool({"mount", "-o", "loop", image_, mountPoint_}) != 0) {
            why_ = "mount -o loop failed (not root, or no loop devices)";
        } else {
            mounted_ = true;
            fs::remove_all(mountPoint_ + "/lost+found");
        }
    }
    ~LoopVolume() {
        if (mounted_ && Tool({"umount", mountPoint_}) != 0) Tool({"umount", "-l", mountPoint_});
        std::error_code ec;
        fs::remove(image_, ec);
    }
    bool Mounted() const { return mounted_; }
    const std::string& WhyNot() const { return why_; }
    std::string Folder() const { return mountPoint_ + "/"; }

private:
    std::string image_, mountPoint_, why_;
    bool mounted_ = false;
};

class FullVolume : public oktest::AppFixture {
protected:
    FullVolume() {
        src = tmp / "src/";
        fs::create_directories(src);
        fs::create_directories(tmp / "work");
        core.state.SetName = "big";
        core.options.tempFolder = tmp / "work";
        core.options.method = ok::coNone;
        core.options.changedOnly = false;
        core.options.subfolders = true;
        core.backupbox.SetLines({src + "*"});
    }
    void Run(const std::string& dest) {
        core.state.DestPath = dest;
        BuildBackupList(core);
        MeasureDestination(core);
        StartBackup(core, "");
        core.JoinWorker();
    }
    // The set's files read back from the segments in folder.
    std::vector<uint8_t> Restored(const std::string& folder) {
        const std::string out = tmp / "out/";
        TSegBuilder r;
        r.SegPopUp = false;
        r.SetSegDir(folder);
        r.SetSegBaseName("big");
        r.SetSegTmpDir(tmp / "work");
        r.OnSegBeforeExpand = [&](TSegArcList& list) {
            for (auto& a : list) a.BaseDir = out;
        };
        r.SegRestore();
        return oktest::ReadAll(out + "data.bin");
    }
    static std::vector<std::string> Files(const std::string& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string src;
};

#define NEED_VOLUME(v) \
    if (!(v).Mounted()) GTEST_SKIP() << "loop mounts are not allowed here: " << (v).WhyNot()

TEST_F(FullVolume, OnAChangeableMediumAFullDiskIsTheNextDisk) {
    LoopVolume disk(tmp.path(), 4096);
    NEED_VOLUME(disk);
    ScopedVolumeLookup removable([&](const std::string&, bool) {
        VolumeInfo v;
        v.mountPoint = disk.Folder();
        v.type = VolumeType::Removable;
        return v;
    });
    const auto data = oktest::RandomBytes(9 << 20, 11);
    oktest::WriteAll(src + "data.bin", data);
    // Each "INSERT DISK" is a new, empty disk: the segments so far go to a shelf.
    const std::string shelf = tmp / "shelf/";
    fs::create_directories(shelf);
    std::vector<int64_t> sizes;
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind != "message" || e.text.rfind("INSERT DISK ", 0) != 0) return;
        for (const auto& name : Files(disk.Folder())) {
            sizes.push_back(static_cast<int64_t>(fs::file_size(disk.Folder() + name)));
            fs::copy_file(disk.Folder() + name, shelf + name);
            fs::remove(disk.Folder() + name);
        }
    };
    Run(disk.Folder());
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    for (const auto& d : ui.Dialogs()) EXPECT_EQ(d.find("rror"), std::string::npos) << d;
    EXPECT_GE(ui.Texts("message").size(), 2u);
    ASSERT_FALSE(sizes.empty());
    EXPECT_LT(sizes[0], 4 << 20) << "the first disk's segment ended where the data stopped";
    for (const auto& name : Files(disk.Folder())) fs::copy_file(disk.Folder() + name, shelf + name);
    EXPECT_EQ(Restored(shelf), data);
}

TEST_F(FullVolume, OnAFixedDiskAFullDiskAsksForRoomAndCancelLeavesNothing) {
    LoopVolume disk(tmp.path(), 4096);
    NEED_VOLUME(disk);
    ASSERT_EQ(VolumeTypeOf(disk.Folder()), VolumeType::Fixed) << "a loop device is a fixed disk";
    oktest::WriteAll(src + "data.bin", oktest::RandomBytes(6 << 20, 12));
    ui.answers = {Answer::Cancel};
    Run(disk.Folder());
    EXPECT_FALSE(core.run.last.finished);
    const auto dialogs = ui.Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].rfind("Not Enough free space exists on selected drive.", 0), 0u) << dialogs[0];
    EXPECT_EQ(dialogs[1], "Error: (TSegArchiver) Operation aborted by user");
    EXPECT_TRUE(Files(disk.Folder()).empty()) << "no temporary is left on the disk";
}

TEST_F(FullVolume, OnAFixedDiskRoomMadeAtTheMessageLetsTheRunGoOn) {
    LoopVolume disk(tmp.path(), 4096);
    NEED_VOLUME(disk);
    oktest::WriteAll(disk.Folder() + "filler", oktest::RandomBytes(2 << 20, 1));
    const auto data = oktest::RandomBytes(3 << 20, 13);
    oktest::WriteAll(src + "data.bin", data);
    int asked = 0;
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind == "okcancel" && e.text.rfind("Not Enough free space", 0) == 0 && ++asked == 1)
            fs::remove(disk.Folder() + "filler");  // the user makes room, then answers OK
    };
    Run(disk.Folder());
    ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Files(disk.Folder()), (std::vector<std::string>{"big.001", "big.002"}));
    EXPECT_EQ(Restored(disk.Folder()), data);
}

}  // namespace
