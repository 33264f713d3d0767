// Locks held on a file for a run: one holder at a time, whatever the file's name is made to
// point at.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/errors.h"
#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace {

TEST(FileLock, OneHolderAtATime) {
    oktest::TempDir dir;
    const std::string path = dir / "set.lock";
    auto first = ok::FileLock::TryAcquire(path);
    ASSERT_TRUE(first);
    EXPECT_TRUE(ok::NativeFileSystem().Exists(path));
    EXPECT_FALSE(ok::FileLock::TryAcquire(path));
    first.reset();  // let go: the file stays, and can be taken again
    EXPECT_TRUE(ok::NativeFileSystem().Exists(path));
    auto again = ok::FileLock::TryAcquire(path);
    ASSERT_TRUE(again);

    again->RemoveAndRelease();
    EXPECT_FALSE(ok::NativeFileSystem().Exists(path));
    EXPECT_TRUE(ok::FileLock::TryAcquire(path));
}

TEST(FileLock, ALockIsOnTheFileNowNamedAndNeverThroughALink) {
    oktest::TempDir dir;
    const std::string path = dir / "set.lock";
    auto held = ok::FileLock::TryAcquire(path);
    ASSERT_TRUE(held);
    // Someone removes the held file and another takes the name: the new file is free to lock.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    auto other = ok::FileLock::TryAcquire(path);
    EXPECT_TRUE(other);
    EXPECT_FALSE(ok::FileLock::TryAcquire(path));

    // A symbolic link in the lock's place is not followed.
    const std::string link = dir / "link.lock";
    ASSERT_EQ(::symlink((dir / "target").c_str(), link.c_str()), 0);
    EXPECT_THROW(ok::FileLock::TryAcquire(link), ok::EFCreateError);
    EXPECT_FALSE(ok::NativeFileSystem().Exists(dir / "target"));
}

}  // namespace
