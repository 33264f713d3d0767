// A destination on an rclone remote is a disk nobody changes (no change-disk prompt, the new set
// replaces the old one only when complete), its set lock lives in the temporary folder (nothing
// of this machine's can be locked there), its segments are 100 MB unless chosen, and the auto
// mode's destination parameter takes one in its one spelling.
#include <gtest/gtest.h>

#include "app/backup_run.h"
#include "app/destination.h"
#include "app/media.h"
#include "app/startup.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "tests/app/app_fixture.h"

namespace {

class RemoteDestination : public oktest::AppFixture {};

TEST_F(RemoteDestination, IsAFixedDiskWithItsLockInTheTemporaryFolder) {
    for (const char* dest : {"rclone:t:backups/", "rclone:t:", "rclone:my remote:/srv/b/"}) {
        EXPECT_TRUE(ok::DestinationIsFixed(dest)) << dest;
        EXPECT_FALSE(ok::DestinationIsChangeable(dest)) << dest;
    }
    const std::string segDir = ok::NormalizeRemotePath("rclone:t:backups/");
    std::unique_ptr<ok::FileLock> held = ok::LockSetAtDestination(segDir, "home", false);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(ok::LockSetAtDestination(segDir, "HOME", false), nullptr);  // one run of the set at a time
    EXPECT_NE(ok::LockSetAtDestination(ok::NormalizeRemotePath("rclone:t:other/"), "home", false), nullptr);
}

TEST_F(RemoteDestination, GetsSegmentsOfAHundredMegabytesAndNoDiskPrompt) {
    core.state.DestPath = "rclone:t:backups/";
    core.state.DiskSizeMB = 0;  // a remote tells no size
    ok::ChooseSegmentSize(core);
    EXPECT_EQ(core.SegBuilder.SegSize(), ok::kRemoteSegmentSize);

    core.transferOpen = true;
    core.state.AutoMode = false;
    core.run.DiskNumber = 3;
    ok::ChangeDiskPrompt(core);
    for (const auto& e : ui.Events()) EXPECT_EQ(e.text.find("INSERT DISK"), std::string::npos) << e.text;
}

TEST_F(RemoteDestination, TheAutoModeParameterIsTakenInItsOneSpelling) {
    const ok::StartupDecision d = ok::DecideStartup({"auto", "lzh5", "same", "subdir", "rclone:t:a//b/", "/x/home.set"});
    EXPECT_EQ(d.destPath, "rclone:t:./a/b/");
    EXPECT_EQ(ok::DecideStartup({"auto", "lzh5", "same", "subdir", "rclone:t:", "/x/home.set"}).destPath, "rclone:t:./");
    EXPECT_EQ(ok::IncludeTrailingPathDelimiter("rclone:t:"), "rclone:t:./");
}

}  // namespace
