/*
 * Checks the file system reached through Fs() against the real one, in a temporary folder. Tests
 * mostly set up a state with helpers or direct system calls, ask Fs() about it, then compare the
 * answer with what is on disk. Failed opens and creates must throw, while queries and simple
 * operations report failure as false or -1. Several tests hold locks from a second descriptor or a
 * second process to see when a file counts as in use. The last one swaps in another implementation
 * and checks that the native one comes back.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/errors.h"
#include "platform/file_date.h"
#include "tests/support/test_support.h"

namespace {

using ok::Fs;
using ok::ShareMode;

// The test framework builds a new fixture for each test, so each has its own folder object and may
// reuse short names; P turns such a name into a path inside it.
class FileSystemTest : public ::testing::Test {
protected:
    oktest::TempDir dir;
    std::string P(const std::string& name) const { return dir / name; }
};

// Holds a lock on a file the way another program would: its own open file description.
class HeldLock {
public:
    // flock ties the lock to the open file description, so this one conflicts with opens made
    // elsewhere in the same process and no second program is needed. LOCK_NB makes a conflict fail
    // at once instead of hanging the test.
    HeldLock(const std::string& path, int how) : fd_(::open(path.c_str(), O_RDONLY)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, how | LOCK_NB), 0);
    }
    // Closing the only descriptor of that description drops the lock, so a block's end marks when
    // the file is free again.
    ~HeldLock() { ::close(fd_); }

private:
    int fd_;
};

TEST_F(FileSystemTest, CreateWriteReadBack) {
    auto f = Fs().Create(P("a.bin"));
    const auto data = oktest::RandomBytes(100000, 1);
    f->Write(data.data(), data.size());
    EXPECT_EQ(f->Position(), 100000);
    f->Seek(10, ok::SeekOrigin::Begin);
    // Truncate cuts at the current position: after the seek to 10, only the first 10 of 100000
    // bytes remain.
    f->Truncate();
    f->Close();
    EXPECT_EQ(Fs().FileSize(P("a.bin")), 10);

    auto r = Fs().OpenRead(P("a.bin"), ShareMode::Shared);
    uint8_t buf[32];
    // Asking for 32 bytes gives the 10 that exist, and the next read gives 0: the end of a file is
    // a short count and not an exception.
    EXPECT_EQ(r->Read(buf, sizeof buf), 10u);
    EXPECT_TRUE(std::equal(buf, buf + 10, data.begin()));
    EXPECT_EQ(r->Read(buf, sizeof buf), 0u);
    EXPECT_THROW(r->Write(buf, 1), ok::EWriteError);
    r->Close();
}

TEST_F(FileSystemTest, CreateReplacesAnExistingFile) {
    oktest::WriteAll(P("x"), std::string("old contents"));
    auto f = Fs().Create(P("x"));
    // Shorter than the old text on purpose: if the file were overwritten without being emptied, it
    // would read "new contents".
    f->Write("new", 3);
    f->Close();
    EXPECT_EQ(oktest::ReadAll(P("x")), oktest::Bytes("new"));
}

TEST_F(FileSystemTest, OpenErrorsAreEFOpenError) {
    EXPECT_THROW(Fs().OpenRead(P("missing"), ShareMode::Shared), ok::EFOpenError);
    EXPECT_THROW(Fs().OpenRead(dir.path(), ShareMode::Shared), ok::EFOpenError);  // a folder
    // Opening a FIFO for reading normally waits until a writer appears, and there is none here.
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    EXPECT_THROW(Fs().OpenRead(P("fifo"), ShareMode::Shared), ok::EFOpenError);  // and it does not hang
    EXPECT_THROW(Fs().Create(P("no/such/folder/x")), ok::EFCreateError);
    EXPECT_THROW(Fs().Create(dir.path()), ok::EFCreateError);
}

TEST_F(FileSystemTest, AFileLockedByAnotherHolderIsInUse) {
    oktest::WriteAll(P("busy"), std::string("data"));
    EXPECT_TRUE(Fs().CanOpenExclusive(P("busy")));
    {
        HeldLock lock(P("busy"), LOCK_EX);
        EXPECT_FALSE(Fs().CanOpenExclusive(P("busy")));
        EXPECT_THROW(Fs().OpenRead(P("busy"), ShareMode::Exclusive), ok::EFOpenError);
        // Reading alongside still works, and so does the data.
        auto r = Fs().OpenRead(P("busy"), ShareMode::Shared);
        char buf[8];
        EXPECT_EQ(r->Read(buf, sizeof buf), 4u);
        // Creating over a held file fails and leaves its contents.
        EXPECT_THROW(Fs().Create(P("busy")), ok::EFCreateError);
        // An open that truncates would empty the file before a lock could be tried. Unchanged
        // contents show that the refusal came before anything was cut.
        EXPECT_EQ(oktest::ReadAll(P("busy")), oktest::Bytes("data"));
    }
    {
        // A shared lock is enough to refuse exclusive use, since an exclusive lock tolerates no
        // other holder.
        HeldLock shared(P("busy"), LOCK_SH);
        EXPECT_FALSE(Fs().CanOpenExclusive(P("busy")));
    }
    EXPECT_TRUE(Fs().CanOpenExclusive(P("busy")));
}

TEST_F(FileSystemTest, OurOwnOpensSeeEachOther) {
    oktest::WriteAll(P("f"), std::string("data"));
    // A shared reader counts as a user of the file and must be closed before the exclusive open
    // can succeed. The reverse differs: an exclusive holder refuses a second exclusive open but
    // still lets a shared reader in.
    auto reader = Fs().OpenRead(P("f"), ShareMode::Shared);
    EXPECT_FALSE(Fs().CanOpenExclusive(P("f")));
    reader->Close();
    auto excl = Fs().OpenRead(P("f"), ShareMode::Exclusive);
    EXPECT_THROW(Fs().OpenRead(P("f"), ShareMode::Exclusive), ok::EFOpenError);
    EXPECT_NO_THROW(Fs().OpenRead(P("f"), ShareMode::Shared));
}

TEST_F(FileSystemTest, ARecordLockHeldByAnotherProcessIsInUse) {
    oktest::WriteAll(P("rec"), std::string("data"));
    // One pipe brings the child's 'y' or 'n' once it has tried the lock; the other keeps the child
    // waiting, and so holding the lock, until the parent has probed.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    // Record locks belong to a process and never conflict with its own requests, so the holder has
    // to be another process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened for writing too, because a write lock requires a writable descriptor.
        const int fd = ::open(P("rec").c_str(), O_RDWR);
        // Start and length stay zero, which covers the file from its first byte to its end,
        // however long it grows.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        const char ok = ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(done[0], &c, 1);
        ::_exit(0);
    }
    char c = 0;
    // Blocks until the child has reported, so the probe below cannot run before the lock is in
    // place.
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE(Fs().CanOpenExclusive(P("rec")));
    (void)!::write(done[1], "x", 1);
    // The child's exit releases its lock; waiting for it first keeps the next probe from racing
    // with that.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(Fs().CanOpenExclusive(P("rec")));
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST_F(FileSystemTest, Attributes) {
    oktest::WriteAll(P("plain.txt"), std::string("x"));
    oktest::WriteAll(P(".hidden"), std::string("x"));
    ASSERT_TRUE(Fs().CreateDirectory(P("sub")));
    EXPECT_EQ(Fs().FileAttributes(P("plain.txt")), ok::faArchive);
    EXPECT_EQ(Fs().FileAttributes(P(".hidden")), ok::faArchive) << "a dot-file is an ordinary file";
    EXPECT_EQ(Fs().FileAttributes(P("sub")), ok::faDirectory);
    EXPECT_EQ(Fs().FileAttributes(P("sub/")), ok::faDirectory);
    // The value for a missing file is -1 and not 0, which could be read as a set with no
    // attributes.
    EXPECT_EQ(Fs().FileAttributes(P("missing")), -1);

    // Read-only clears every write bit; clearing it gives the owner write access back.
    ASSERT_EQ(::chmod(P("plain.txt").c_str(), 0666), 0);
    ASSERT_TRUE(Fs().SetFileAttributes(P("plain.txt"), ok::faReadOnly | ok::faArchive));
    struct stat st {};
    ASSERT_EQ(::stat(P("plain.txt").c_str(), &st), 0);
    // From 0666 the mode must become 0444: all three write bits go and all three read bits stay.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(st.st_mode & 0444, 0444u);
    EXPECT_EQ(Fs().FileAttributes(P("plain.txt")), ok::faArchive | ok::faReadOnly);
    ASSERT_TRUE(Fs().SetFileAttributes(P("plain.txt"), ok::faArchive));
    ASSERT_EQ(::stat(P("plain.txt").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_FALSE(Fs().SetFileAttributes(P("missing"), 0));
}

TEST_F(FileSystemTest, FileDatesByNameAndHandle) {
    oktest::WriteAll(P("d"), std::string("x"));
    const int32_t date = ok::PackFileDate({2001, 9, 8, 7, 6, 4});
    ASSERT_TRUE(Fs().SetFileDate(P("d"), date));
    EXPECT_EQ(Fs().FileDate(P("d")), date);
    {
        auto f = Fs().OpenReadWrite(P("d"), ShareMode::Exclusive);
        EXPECT_EQ(f->GetFileDate(), date);
        const int32_t other = ok::PackFileDate({1999, 1, 2, 3, 4, 6});
        f->Write("y", 1);
        // Set after the write, which itself moves the modification time.
        ASSERT_TRUE(f->SetFileDate(other));
        f->Close();  // closing keeps the date set through the handle
        EXPECT_EQ(Fs().FileDate(P("d")), other);
    }
    EXPECT_FALSE(Fs().SetFileDate(P("d"), 0));  // not a real date
    EXPECT_EQ(Fs().FileDate(P("missing")), -1);
}

TEST_F(FileSystemTest, ListDirectory) {
    oktest::WriteAll(P("a.txt"), std::string("12345"));
    ASSERT_TRUE(Fs().CreateDirectory(P("sub")));
    ASSERT_EQ(::symlink(P("sub").c_str(), P("link").c_str()), 0);
    ASSERT_EQ(::symlink(P("gone").c_str(), P("dangling").c_str()), 0);
    std::vector<ok::DirEntry> entries;
    ASSERT_TRUE(Fs().ListDirectory(dir.path(), entries));
    // A folder is listed in no promised order, so the entries are sorted by name before being
    // checked by index.
    std::sort(entries.begin(), entries.end(), [](auto& x, auto& y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "a.txt");
    EXPECT_TRUE(entries[0].isRegular);
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[0].attributes, ok::faArchive);
    EXPECT_EQ(entries[1].name, "dangling");
    // A link whose target is gone is still listed, but as neither a file nor a folder.
    EXPECT_FALSE(entries[1].isRegular);
    EXPECT_FALSE(entries[1].isDirectory);
    EXPECT_EQ(entries[2].name, "link");
    // A link to a folder carries both flags, so a caller can treat it as a folder and still tell
    // it from a real one, such as "sub" below.
    EXPECT_TRUE(entries[2].isDirectory);
    EXPECT_TRUE(entries[2].isLink);
    EXPECT_EQ(entries[3].name, "sub");
    EXPECT_TRUE(entries[3].isDirectory);
    EXPECT_FALSE(entries[3].isLink);
    std::vector<ok::DirEntry> none;
    // An unreadable folder gives false, which keeps it apart from an empty one.
    EXPECT_FALSE(Fs().ListDirectory(P("missing"), none));
}

TEST_F(FileSystemTest, ForceDirectories) {
    Fs().ForceDirectories(P("a/b/c/"));
    EXPECT_TRUE(Fs().DirectoryExists(P("a/b/c")));
    Fs().ForceDirectories(P("a/b/c"));  // existing: nothing to do
    oktest::WriteAll(P("file"), std::string("x"));
    // A regular file stands where a folder is needed, so the path cannot be made; this is thrown,
    // whereas CreateDirectory answers with a bool.
    EXPECT_THROW(Fs().ForceDirectories(P("file/sub")), ok::EInOutError);
}

TEST_F(FileSystemTest, FreeSpaceOfAPathThatDoesNotExistYet) {
    const int64_t here = Fs().FreeSpace(dir.path());
    ASSERT_GT(here, 0);
    // Only checked to be positive, because other programs can change the free space between two
    // calls. The capacity is steady enough to be compared exactly below.
    EXPECT_GT(Fs().FreeSpace(P("not/yet/made/file.txt")), 0);
    EXPECT_GE(Fs().DiskSize(dir.path()), here);
    // The capacity too is that of the nearest existing folder (the destination's Disk Size).
    EXPECT_EQ(Fs().DiskSize(P("not/yet/made")), Fs().DiskSize(dir.path()));
}

TEST_F(FileSystemTest, DeleteRenameExists) {
    oktest::WriteAll(P("a"), std::string("1"));
    oktest::WriteAll(P("b"), std::string("2"));
    EXPECT_TRUE(Fs().FileExists(P("a")));
    // FileExists is false for a folder, while Exists accepts any kind of entry.
    EXPECT_FALSE(Fs().FileExists(dir.path()));
    EXPECT_TRUE(Fs().Exists(dir.path()));
    EXPECT_TRUE(Fs().Rename(P("a"), P("b")));  // replaces in one step
    EXPECT_EQ(oktest::ReadAll(P("b")), oktest::Bytes("1"));
    EXPECT_FALSE(Fs().Exists(P("a")));
    EXPECT_TRUE(Fs().Delete(P("b")));
    EXPECT_FALSE(Fs().Delete(P("b")));
    EXPECT_FALSE(Fs().Rename(P("b"), P("c")));
}

TEST(FileSystemScope, ScopedOverrideIsRestored) {
    ok::FileSystem& native = ok::NativeFileSystem();
    EXPECT_EQ(&Fs(), &native);
    // Its answers are fixed and touch no disk. Exists is the one query that says yes, which makes
    // it easy to tell from the native file system.
    struct Dummy : ok::FileSystem {
        std::unique_ptr<ok::FileStream> OpenRead(const std::string&, ok::ShareMode) override { return nullptr; }
        std::unique_ptr<ok::FileStream> Create(const std::string&) override { return nullptr; }
        std::unique_ptr<ok::FileStream> OpenReadWrite(const std::string&, ok::ShareMode) override { return nullptr; }
        bool Delete(const std::string&) override { return false; }
        bool Rename(const std::string&, const std::string&) override { return false; }
        bool Exists(const std::string&) override { return true; }
        bool FileExists(const std::string&) override { return false; }
        bool DirectoryExists(const std::string&) override { return false; }
        bool CreateDirectory(const std::string&) override { return false; }
        bool RemoveDirectory(const std::string&) override { return false; }
        bool ListDirectory(const std::string&, std::vector<ok::DirEntry>&) override { return false; }
        int64_t FileSize(const std::string&) override { return -1; }
        int32_t FileDate(const std::string&) override { return -1; }
        bool SetFileDate(const std::string&, int32_t) override { return false; }
        int32_t FileAttributes(const std::string&) override { return -1; }
        bool SetFileAttributes(const std::string&, uint16_t) override { return false; }
        int64_t FreeSpace(const std::string&) override { return -1; }
        int64_t DiskSize(const std::string&) override { return -1; }
    } dummy;
    {
        // The dummy is declared outside this block, so it outlives the scope that points Fs() at
        // it.
        ok::ScopedFileSystem scope(dummy);
        EXPECT_EQ(&Fs(), &dummy);
        // The native file system would say no to this path, so a yes shows that the call really
        // reached the dummy.
        EXPECT_TRUE(Fs().Exists("/definitely/not/there"));
    }
    EXPECT_EQ(&Fs(), &native);
}

}  // namespace
