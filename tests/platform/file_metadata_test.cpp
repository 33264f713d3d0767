// A file's Linux metadata: read without following a link, applied through an open file or a held
// folder, never through a link.
#include "platform/file_metadata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace {

// Describes the entry itself, so a symbolic link is reported as a link. A failed call is recorded
// without stopping the test and leaves the struct zeroed, so later comparisons see zeroes.
struct stat Lstat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Sets access and modification time alike, on a link itself if the path names one. A failed ASSERT
// here leaves only this helper; the calling test carries on.
void SetTime(const std::string& path, int64_t sec, long nsec) {
    struct timespec t[2] = {{static_cast<time_t>(sec), nsec}, {static_cast<time_t>(sec), nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FileMetadata, EachKindIsReadAsWhatItIsNeverThroughALink) {
    oktest::TempDir dir;
    const std::string file = dir / "file";
    oktest::WriteAll(file, std::string("bytes"));
    // The mode and the time are set after the bytes are written: a write moves the modification
    // time and can clear the set-user-id bit. The hard link made further down changes neither.
    ASSERT_EQ(::chmod(file.c_str(), 04751), 0);
    SetTime(file, 1234567890, 987654321);
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    ASSERT_EQ(::symlink("no/such/thing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0710), 0);
    // A second name for the same inode, which is why the link count below is 2 and both names must
    // report one inode number.
    ASSERT_EQ(::link(file.c_str(), (dir / "second").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    ok::FileMeta m;
    ASSERT_TRUE(ok::ReadFileMeta(file, m));
    EXPECT_EQ(m.kind, ok::MetaKind::File);
    EXPECT_EQ(m.mode, 04751u);
    EXPECT_EQ(m.uid, ::geteuid());
    EXPECT_EQ(m.mtimeSec, 1234567890);
    EXPECT_EQ(m.mtimeNsec, 987654321u);
    EXPECT_EQ(m.links, 2u);
    ok::FileMeta second;
    ASSERT_TRUE(ok::ReadFileMeta(dir / "second", second));
    EXPECT_EQ(second.inode, m.inode);

    ASSERT_TRUE(ok::ReadFileMeta(dir / "link", m));
    EXPECT_EQ(m.kind, ok::MetaKind::Link);
    EXPECT_EQ(m.linkTarget, "file");
    ASSERT_TRUE(ok::ReadFileMeta(dir / "dangling", m));
    EXPECT_EQ(m.kind, ok::MetaKind::Link);
    EXPECT_EQ(m.linkTarget, "no/such/thing");
    ASSERT_TRUE(ok::ReadFileMeta(dir / "folder/", m));  // the folder itself, with its separator
    EXPECT_EQ(m.kind, ok::MetaKind::Folder);
    EXPECT_EQ(m.mode, 0710u);
    ASSERT_TRUE(ok::ReadFileMeta(dir / "fifo", m));
    EXPECT_EQ(m.kind, ok::MetaKind::Fifo);
    std::string why;
    EXPECT_FALSE(ok::ReadFileMeta(dir / "missing", m, &why));
    EXPECT_FALSE(why.empty());
}

TEST(FileMetadata, AppliedThroughTheOpenFileAndTheHeldFolder) {
    oktest::TempDir dir;
    std::string why;
    std::unique_ptr<ok::FolderHandle> folder = ok::Fs().OpenFolder(dir.path(), why);
    ASSERT_TRUE(folder) << why;
    bool exists = false;
    std::unique_ptr<ok::FileStream> out = folder->CreateNew("made", exists);
    ASSERT_TRUE(ok::RestrictToOwner(*out));
    EXPECT_EQ(Lstat(dir / "made").st_mode & 07777, 0600u);  // nobody else reads it while it is written
    out->Write("abc", 3);
    ok::FileMeta m;
    m.kind = ok::MetaKind::File;
    m.mode = 02755;
    m.uid = ::geteuid();
    m.gid = ::getegid();
    m.mtimeSec = 1000000000;
    m.mtimeNsec = 123;
    // An empty string means success; otherwise the text tells what failed. The metadata goes on
    // after the last Write, since a later write would move the modification time away from
    // 1000000000.
    EXPECT_EQ(ok::ApplyFileMeta(*out, m, ok::RunningAsRoot()), "");
    unsigned char got[3];
    // The stream is still open and usable after its metadata was applied: the three bytes are read
    // back from offset 0 through it.
    EXPECT_EQ(ok::ReadFileAt(*out, 0, got, sizeof got), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 3), "abc");
    // Closed before the checks, so they also show that closing leaves the applied time and mode
    // alone.
    out->Close();
    const struct stat st = Lstat(dir / "made");
    EXPECT_EQ(st.st_mode & 07777, ok::RunningAsRoot() ? 02755u : 0755u);  // set-id only as root
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123);

    // A link is made as a link, and its metadata never reaches its target.
    EXPECT_EQ(ok::MakeLinkAt(*folder, "to-made", "made", exists), "");
    // The name is now taken, so the second call returns an error text and sets the flag, which
    // lets a caller tell a taken name from another failure.
    EXPECT_NE(ok::MakeLinkAt(*folder, "to-made", "other", exists), "");
    EXPECT_TRUE(exists);
    ok::FileMeta link = m;
    link.kind = ok::MetaKind::Link;
    // Mode and time both differ from those of the target. Had they passed through the link, "made"
    // would show 0777 and 2000000000 instead of 0755 and 1000000000.
    link.mode = 0777;
    link.mtimeSec = 2000000000;
    EXPECT_EQ(ok::ApplyMetaAt(*folder, "to-made", link, ok::RunningAsRoot()), "");
    EXPECT_EQ(Lstat(dir / "to-made").st_mtim.tv_sec, 2000000000);
    EXPECT_EQ(Lstat(dir / "made").st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(Lstat(dir / "made").st_mode & 0777, 0755u);
    // A folder's mode is never set through a link that stands where it was.
    ok::FileMeta f = m;
    f.kind = ok::MetaKind::Folder;
    f.mode = 0700;
    // The record says folder but the name holds a link, so the call must return an error. The 0700
    // would show on "made" if the link were followed.
    EXPECT_NE(ok::ApplyMetaAt(*folder, "to-made", f, ok::RunningAsRoot()), "");
    EXPECT_EQ(Lstat(dir / "made").st_mode & 0777, 0755u);

    // A second name replaces what is there in one step.
    oktest::WriteAll(dir / "other", std::string("other"));
    // A hard link cannot be created over a taken name, hence the extra temporary name. Equal inode
    // numbers show that "other" is now the same file and not a copy, and the temporary name must
    // be gone afterwards.
    EXPECT_EQ(ok::MakeHardLinkAt(*folder, "made", *folder, "other", ".tmp-link"), "");
    EXPECT_EQ(Lstat(dir / "other").st_ino, Lstat(dir / "made").st_ino);
    EXPECT_FALSE(std::filesystem::exists(dir / ".tmp-link"));
}

}  // namespace
