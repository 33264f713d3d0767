// The file system of a POSIX system (Linux).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/errors.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

namespace {

// Carries out file, folder and path operations through POSIX calls, with helpers shared by three
// classes. One works on paths and hands out the other two: streams that own an open descriptor,
// and folder handles whose calls take names relative to a held folder descriptor. Opening an
// existing path goes in a fixed order: open without blocking or truncating, check that it is a
// regular file, try the locks, and only then change it or hand it out. A flock belongs to the open
// file, so it lasts until the stream closes its descriptor. Stream reads and writes report failure
// by exception, while path queries return false, -1, 0 or an empty value.
std::string ErrorText(int err) { return std::strerror(err); }

// The owner's write bit alone decides faReadOnly, whoever runs the process: a regular file of mode
// 0444 gives faArchive | faReadOnly, one of mode 0664 just faArchive. Devices, sockets and FIFOs
// get neither faArchive nor faDirectory.
uint16_t AttributesOf(const struct stat& st) {
    uint16_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= faDirectory;
    if (S_ISREG(st.st_mode)) a |= faArchive;
    if (!(st.st_mode & S_IWUSR)) a |= faReadOnly;
    return a;
}

void FillInfo(const struct stat& st, FileInfo& info) {
    info.size = st.st_size;
    info.fileDate = DateTimeToFileDate(st.st_mtime);
    // Nanoseconds since 1970 in one number: 1.5 s gives 1500000000. The seconds are widened before
    // the multiplication so that it is done in 64 bits. ChangeStamp uses the same formula; the two
    // must stay alike for their values to be comparable.
    info.changeStamp = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    info.attributes = AttributesOf(st);
}

// What an entry that is neither a regular file nor a folder is ("" for those two).
std::string KindOf(mode_t mode) {
    if (S_ISREG(mode) || S_ISDIR(mode)) return "";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    // Reached when a link's target could not be looked up, because List then keeps the link's own
    // mode.
    if (S_ISLNK(mode)) return "a symbolic link to nothing";
    return "a special file";
}

// True when some other open file description holds a POSIX record lock on any part of the file.
bool RecordLocked(int fd) {
    // Zeroed as a whole because the F_OFD_GETLK query demands l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;  // asks about any lock that would conflict with a write lock
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    // Length 0 means up to the end of the file however far it grows, so with start 0 the whole
    // file is asked about.
    fl.l_len = 0;
#ifdef F_OFD_GETLK
    // This form also sees record locks taken through other descriptors of this same process, which
    // plain F_GETLK leaves out. A query that fails counts as not locked.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
#else
    if (::fcntl(fd, F_GETLK, &fl) != 0) return false;
#endif
    // The kernel overwrites l_type: F_UNLCK when nothing conflicts, otherwise the type of the lock
    // in the way.
    return fl.l_type != F_UNLCK;
}

// True when another holder has the file locked, with flock or a record lock. When nobody has,
// this descriptor holds an exclusive flock from now on.
bool LockedByAnother(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) != 0 || RecordLocked(fd); }

// True when another holder keeps readers out: an exclusive flock, or a record lock. A shared
// flock (another reader, another backup's test) does not count. When nobody does, this
// descriptor holds a shared flock from now on, which no other shared holder conflicts with.
bool ReadersLockedOut(int fd) { return ::flock(fd, LOCK_SH | LOCK_NB) != 0 || RecordLocked(fd); }

// The permission bits a file made with mode 0666 gets in this process (its umask), read once
// without changing it.
mode_t NewFileMode() {
    // Worked out on the first call, which is safe with several threads; a umask changed later is
    // not noticed. umask() itself can only tell the mask by setting a new one, which other threads
    // creating files would feel.
    static const mode_t mode = [] {
        // Stands when the status file cannot be opened or has no "Umask:" line.
        mode_t mask = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "Umask:", 6) == 0) mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
            std::fclose(f);
        }
        // A mask of 022 gives 0644, a mask of 077 gives 0600.
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// The permission bits for the read-only bit of attributes, from the current ones.
mode_t ModeFor(mode_t mode, uint16_t attributes) {
    // Read-only takes the write bit from owner, group and others: 0664 becomes 0444. The way back
    // restores the owner's bit alone, so under a umask of 022 the 0444 becomes 0644, not 0664.
    if (attributes & faReadOnly) return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    // Never wider than the umask lets a new file be: an owner the umask denies writing stays so.
    return mode | (NewFileMode() & S_IWUSR);
}

// Owns fd_ until Close or destruction. After Close fd_ is -1: reading, writing, seeking,
// truncating and syncing throw, while Identity, GetFileDate and ChangeStamp return their failure
// values.
class PosixFileStream final : public FileStream {
public:
    PosixFileStream(int fd, std::string path, bool writable) : fd_(fd), path_(std::move(path)), writable_(writable) {}
    // With what the open saw of the file, for Info until the file is first used.
    PosixFileStream(int fd, std::string path, bool writable, const struct stat& opened)
        : fd_(fd), path_(std::move(path)), writable_(writable), opened_(opened), fresh_(true) {}
    ~PosixFileStream() override {
        // An error here is dropped, since a destructor must not throw. A writer that needs to know
        // whether the data arrived calls Close first.
        if (fd_ >= 0) ::close(fd_);
    }

    size_t Read(void* buffer, size_t count) override {
        // From the first read on, Info asks the system again, so a file that grows while it is
        // read is not reported with the size it had at the open.
        fresh_ = false;
        if (fd_ < 0) throw EReadError("Read error on closed file \"" + path_ + "\"");
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, count);
            // May be fewer bytes than asked for, and 0 means end of file; a caller that needs the
            // full count has to loop. Only an interrupted call is repeated here.
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) throw EReadError("Read error on \"" + path_ + "\": " + ErrorText(errno));
        }
    }

    void Write(const void* buffer, size_t count) override {
        fresh_ = false;
        if (fd_ < 0 || !writable_) throw EWriteError("Write error on \"" + path_ + "\": not open for writing");
        const auto* p = static_cast<const uint8_t*>(buffer);
        size_t written = 0;
        // The system may take part of the buffer, so the rest is offered again: of 10000 bytes
        // with 4096 taken, p moves on by 4096 and 5904 remain. A count of 0 makes no call at all.
        while (count > 0) {
            const ssize_t n = ::write(fd_, p, count);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that takes nothing without an error sets no errno. It is treated as a
                // full disk, because trying again could loop forever.
                const int err = n < 0 ? errno : ENOSPC;
                const std::string text = "Write error on \"" + path_ + "\": " + ErrorText(err);
                // written tells how much of this buffer reached the file before space or quota ran
                // out: 4096 if the first 4096 of 10000 bytes went in and the next call failed.
                if (err == ENOSPC || err == EDQUOT) throw EDiskFull(text, written);
                throw EWriteError(text);
            }
            p += n;
            count -= static_cast<size_t>(n);
            written += static_cast<size_t>(n);
        }
    }

    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        if (fd_ < 0) throw EInOutError("Seek error on closed file \"" + path_ + "\"");
        const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
        // Returns the new position from the start, so Seek(0, SeekOrigin::Current) just asks where
        // the stream is. A position past the end is accepted and does not lengthen the file until
        // something is written there.
        const off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (r < 0) throw EInOutError("Seek error on \"" + path_ + "\": " + ErrorText(errno));
        return r;
    }

    void Close() override {
        if (fd_ < 0) return;
        const int fd = fd_;
        // Cleared before the close, so that the destructor does not close again when this throws.
        // Linux frees the number even if close fails, and by then another thread may have been
        // given it. An EINTR is taken as closed for the same reason.
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            const std::string text = "Error closing \"" + path_ + "\": " + ErrorText(errno);
            // Some file systems report a failed delayed write only at close, so for a writable
            // file this counts as a write error.
            if (writable_) throw EWriteError(text);
            throw EInOutError(text);
        }
    }

    void Truncate() override {
        if (fd_ < 0 || !writable_) throw EWriteError("Write error on \"" + path_ + "\": not open for writing");
        // The cut is made at the current position, so callers seek first: at position 100 of a 250
        // byte file, 100 bytes remain.
        const off_t here = ::lseek(fd_, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(fd_, here) != 0)
            throw EWriteError("Write error on \"" + path_ + "\": " + ErrorText(errno));
    }

    void Sync() override {
        if (fd_ < 0) throw EWriteError("Could not flush closed file \"" + path_ + "\"");
        if (::fsync(fd_) == 0) return;
        // Kept at once, because building the message below may change errno.
        const int err = errno;
        // Some file systems (and special files) cannot be flushed at all.
        if (err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EROFS) return;
        const std::string text = "Could not flush \"" + path_ + "\" to its device: " + ErrorText(err);
        // Space can run out as late as the flush, when the system allocates blocks for data it had
        // already accepted. The count is 0 because a flush takes no bytes of its own.
        if (err == ENOSPC || err == EDQUOT) throw EDiskFull(text, 0);
        throw EWriteError(text);
    }

    FileIdentity Identity() override {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return {};
        // Device and inode together name the file whatever path led to it; a link count above 1
        // means it has further hard links.
        return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_nlink)};
    }

    int32_t GetFileDate() override {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
        return DateTimeToFileDate(st.st_mtime);
    }

    int64_t ChangeStamp() override {
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
        return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }

    bool SetFileDate(int32_t fileDate) override {
        std::time_t t;
        if (fd_ < 0 || !FileDateToDateTime(fileDate, t)) return false;
        struct timespec times[2];
        times[0].tv_sec = 0;
        // Leaves the access time alone; only the modification time is set, to a whole second.
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = t;
        times[1].tv_nsec = 0;
        return ::futimens(fd_, times) == 0;
    }

    const std::string& Path() const override { return path_; }

    // A file this process has just made knows its permission bits without a look-up.
    void SetKnownMode(mode_t mode) { mode_ = mode; }
    int Descriptor() const { return fd_; }
    int NativeHandle() const override { return fd_; }

    bool SetAttributes(uint16_t attributes) override {
        if (fd_ < 0) return false;
        mode_t mode;
        // Saves the look-up. It relies on the permissions being changed through this stream only,
        // once they are known.
        if (mode_) {
            mode = *mode_;
        } else {
            struct stat st {};
            if (::fstat(fd_, &st) != 0) return false;
            // 07777 cuts off the file type but keeps the set-user, set-group and sticky bits, so
            // the fchmod below does not lose them.
            mode = st.st_mode & 07777;
        }
        const mode_t wanted = ModeFor(mode, attributes);
        if (wanted == mode) return true;
        if (::fchmod(fd_, wanted) != 0) return false;
        // Remembered only after fchmod succeeded, so a failed change leaves the earlier knowledge
        // standing.
        mode_ = wanted;
        return true;
    }

    bool Info(FileInfo& info) override {
        struct stat st {};
        // Good for one call: the flag is dropped, and the next Info goes to fstat.
        if (fresh_) {
            // Looked up by the open a moment ago, and nothing read or written since.
            fresh_ = false;
            st = opened_;
        } else if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            return false;
        }
        FillInfo(st, info);
        return true;
    }

private:
    int fd_;
    std::string path_;
    bool writable_;
    // Meaningful only while fresh_ is true.
    struct stat opened_ {};
    bool fresh_ = false;
    // Empty until SetKnownMode or a successful change in SetAttributes fills it.
    std::optional<mode_t> mode_;
};

// A folder held by its descriptor.
class PosixFolder final : public FolderHandle {
public:
    // Takes over an open descriptor. The path ends in '/' so that names can be appended directly;
    // an empty path, opened as the current folder, stays empty and leaves the names relative.
    PosixFolder(int fd, std::string path) : fd_(fd), path_(IncludeTrailingPathDelimiter(std::move(path))) {}
    ~PosixFolder() override { ::close(fd_); }
    PosixFolder(const PosixFolder&) = delete;
    PosixFolder& operator=(const PosixFolder&) = delete;

    const std::string& Path() const override { return path_; }
    int NativeHandle() const override { return fd_; }

    std::unique_ptr<FolderHandle> OpenChild(const std::string& name, bool make, std::string& why) override {
        const std::string path = path_ + name;
        // O_NOFOLLOW refuses a link as the child. It guards just the last component, so name must
        // be a single name; links in the middle of a longer path would be followed.
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // A folder that exists is opened in the first round. If it is missing and make is set, the
        // first round ends with mkdirat and the second opens the result.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = ::openat(fd_, name.c_str(), flags);
            if (fd >= 0) return std::make_unique<PosixFolder>(fd, path);
            const int err = errno;
            if (err == ELOOP || err == ENOTDIR) {
                struct stat st {};
                // The error code does not reliably tell a link from a plain file here, so the name
                // itself is looked at to give the right reason.
                const bool link = ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                why = path + (link ? " is a symbolic link" : " is not a folder");
                return nullptr;
            }
            // Also ends the second round if the folder has vanished again after it was made.
            if (err != ENOENT || !make || attempt > 0) {
                why = "the folder " + path + " could not be made: " + ErrorText(err);
                return nullptr;
            }
            // Missing: made, then opened (one made by someone else meanwhile is taken as well).
            if (::mkdirat(fd_, name.c_str(), 0777) != 0 && errno != EEXIST) {
                why = "the folder " + path + " could not be made: " + ErrorText(errno);
                return nullptr;
            }
        }
        why = "the folder " + path + " could not be made: " + ErrorText(ENOENT);
        return nullptr;
    }

    std::unique_ptr<FileStream> CreateNew(const std::string& name, bool& exists) override {
        const std::string path = path_ + name;
        // O_EXCL makes the check and the creation one step: an existing file is never opened, and
        // even a link to nothing counts as taken.
        const int fd = ::openat(fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Set before the throw, so a caller that catches the error can tell a taken name from
        // other failures.
        exists = fd < 0 && errno == EEXIST;
        if (fd < 0) throw EFCreateError("Cannot create file \"" + path + "\". " + ErrorText(errno));
        auto stream = std::make_unique<PosixFileStream>(fd, path, true);
        // Lets the first SetAttributes do without fstat. In a folder with a default ACL the mode
        // is left unknown and looked up when needed.
        if (NewFilesTakeUmask()) stream->SetKnownMode(NewFileMode());
        return stream;
    }

    NameInfo Look(const std::string& name) override {
        NameInfo info;
        struct stat st {};
        if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return info;
        // The name itself was looked at, not a link's target, so a link to a folder is reported as
        // Link.
        info.kind = S_ISLNK(st.st_mode)  ? NameKind::Link
                    : S_ISDIR(st.st_mode) ? NameKind::Folder
                    : S_ISREG(st.st_mode) ? NameKind::File
                                          : NameKind::Other;
        info.attributes = AttributesOf(st);
        return info;
    }

    bool InUse(const std::string& name) override {
        const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        // Whatever cannot be opened counts as in use: a missing name, a link, or a file without
        // read permission.
        if (fd < 0) return true;
        struct stat st {};
        // The lock taken by the test goes away with the close below, so the answer describes this
        // moment only.
        const bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !LockedByAnother(fd);
        ::close(fd);
        return !free;
    }

    bool Rename(const std::string& from, const std::string& to, bool replace, bool& exists) override {
        exists = false;
        // renameat swaps the new file in as one step, so the target name never goes missing in
        // between. exists stays false here, even on failure.
        if (replace) return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
#ifdef RENAME_NOREPLACE
        if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) {
            exists = true;
            return false;
        }
        // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the
        // call; both go on to the plain way below. Other errors are final.
        if (errno != EINVAL && errno != ENOSYS) return false;
#endif
        // A file system that cannot refuse in the same step: looked at first.
        struct stat st {};
        // Links are not followed, so a link to nothing also counts as a taken name.
        if (::fstatat(fd_, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            exists = true;
            return false;
        }
        return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0;
    }

    // Flag 0 makes unlinkat refuse folders; a symbolic link is removed itself, not its target.
    bool Delete(const std::string& name) override { return ::unlinkat(fd_, name.c_str(), 0) == 0; }

    int64_t FreeSpace() override {
        struct statvfs sv {};
        if (::fstatvfs(fd_, &sv) != 0) return -1;
        // f_bavail leaves out the blocks reserved for the superuser. It counts in units of
        // f_frsize: 1000 blocks of 4096 bytes give 4096000.
        return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
    }

    std::unique_ptr<FileStream> CreateUnnamed() override {
#ifdef O_TMPFILE
        // An unnamed file is named through /proc/self/fd; without it there is no way to.
        static const bool named = ::access("/proc/self/fd", X_OK) == 0;
        if (!named || unnamedRefused_) return nullptr;
        // The file has no entry in the folder until Name links it, so one that is closed or
        // abandoned before that leaves nothing behind.
        const int fd = ::openat(fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Remembered for this handle: after one refusal, for whatever reason, later calls
            // return null without asking the system.
            unnamedRefused_ = true;  // the file system cannot (or the folder will not)
            return nullptr;
        }
        auto stream = std::make_unique<PosixFileStream>(fd, path_ + "(unnamed)", true);
        if (NewFilesTakeUmask()) stream->SetKnownMode(NewFileMode());
        return stream;
#else
        return nullptr;
#endif
    }

    bool Name(FileStream& file, const std::string& to, bool& exists) override {
        exists = false;
        // Only this file's own stream type has a descriptor that can be linked; other streams, and
        // closed ones, get false.
        auto* f = dynamic_cast<PosixFileStream*>(&file);
        if (!f || f->Descriptor() < 0) return false;
#ifdef AT_EMPTY_PATH
        // Through the descriptor itself where the system lets this process (no path to walk),
        // else through its name in /proc.
        static std::atomic<bool> emptyPathRefused{false};
        if (!emptyPathRefused.load(std::memory_order_relaxed)) {
            if (::linkat(f->Descriptor(), "", fd_, to.c_str(), AT_EMPTY_PATH) == 0) return true;
            if (errno == EEXIST) {
                exists = true;
                return false;
            }
            // Linux answers ENOENT when the process lacks the privilege for an empty path. These
            // three errors turn the direct way off for the whole process; after others it is tried
            // again next time. Either way this call goes on to /proc.
            if (errno == EPERM || errno == ENOENT || errno == EINVAL) emptyPathRefused = true;
        }
#endif
        // Room enough: 14 characters of prefix, at most 10 digits of a 32-bit number and the
        // closing zero.
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", f->Descriptor());
        // AT_SYMLINK_FOLLOW is needed because the /proc entry is a link; without it the link
        // itself, not the open file, would be the one to be named.
        if (::linkat(AT_FDCWD, proc, fd_, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
        exists = errno == EEXIST;
        return false;
    }

private:
    // True when a file made here gets the permissions of NewFileMode: the folder has no default
    // ACL, which would give them in place of the umask. Asked once per folder.
    bool NewFilesTakeUmask() {
        // Two threads may both find -1 and both ask; they store an answer to the same question and
        // no other data hangs on it, so relaxed order is enough.
        int known = umaskModes_.load(std::memory_order_relaxed);
        if (known < 0) {
            // A null buffer of size 0 asks only whether the attribute is there. ENODATA and
            // ENOTSUP mean no default ACL; any other error counts as one, which costs a later
            // look-up but assumes no mode.
            const bool none = ::fgetxattr(fd_, "system.posix_acl_default", nullptr, 0) < 0 &&
                              (errno == ENODATA || errno == ENOTSUP);
            known = none ? 1 : 0;
            umaskModes_.store(known, std::memory_order_relaxed);
        }
        return known == 1;
    }

    int fd_;
    std::string path_;
    std::atomic<bool> unnamedRefused_{false};  // asked from several threads
    std::atomic<int> umaskModes_{-1};  // -1 not asked yet, else NewFilesTakeUmask's answer
};

// Has no fields, so calls from several threads share nothing within the object. Queries made with
// stat follow a link to its target, those with lstat see the link itself. An empty path mostly
// fails, but opening or listing a folder and the space queries take it as the current folder.
class PosixFileSystem final : public FileSystem {
public:
    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) override {
        return OpenExisting(path, O_RDONLY, share);
    }

    std::unique_ptr<FileStream> OpenReadWrite(const std::string& path, ShareMode share) override {
        return OpenExisting(path, O_RDWR, share);
    }

    std::unique_ptr<FileStream> Create(const std::string& path) override {
        // Always throws; the return type only lets the callers below write it as a return
        // statement.
        auto fail = [&](int err) -> std::unique_ptr<FileStream> {
            throw EFCreateError("Cannot create file \"" + path + "\". " + ErrorText(err));
        };
        if (path.empty()) return fail(ENOENT);
        // Open without truncating first: a file someone else holds must keep its contents.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
        if (fd < 0) return fail(errno);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            ::close(fd);
            return fail(err);
        }
        // Must come before ftruncate, or a file in use would lose its contents before the refusal.
        // On success the exclusive flock stays with the descriptor, so the new stream holds the
        // file until it closes.
        if (LockedByAnother(fd)) {
            ::close(fd);
            throw EFCreateError("Cannot create file \"" + path + "\". The file is in use");
        }
        if (::ftruncate(fd, 0) != 0) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
        ClearNonBlocking(fd);
        // Built without the stat data from above, which the truncation has outdated, so Info looks
        // the file up anew.
        return std::make_unique<PosixFileStream>(fd, path, true);
    }

    bool Delete(const std::string& path) override { return !path.empty() && ::unlink(path.c_str()) == 0; }

    bool Rename(const std::string& from, const std::string& to) override {
        // An existing target file is replaced without notice, and a move to another file system
        // fails.
        return !from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0;
    }

    bool Exists(const std::string& path) override {
        struct stat st {};
        return !path.empty() && ::stat(path.c_str(), &st) == 0;
    }

    bool FileExists(const std::string& path) override {
        struct stat st {};
        // Anything that is not a folder counts, devices and FIFOs included. A link to nothing does
        // not, since stat follows it.
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
    }

    bool DirectoryExists(const std::string& path) override {
        struct stat st {};
        return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    bool IsSymbolicLink(const std::string& path) override {
        struct stat st {};
        return !path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }

    bool CreateDirectory(const std::string& path) override {
        // Makes the last component only: the parent must exist, and a folder that is already there
        // gives false.
        return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
    }

    bool RemoveDirectory(const std::string& path) override { return !path.empty() && ::rmdir(path.c_str()) == 0; }

    bool ListDirectory(const std::string& dir, std::vector<DirEntry>& out) override {
        return List(dir, out, false, nullptr);
    }

    bool ListDirectoryKinds(const std::string& dir, std::vector<DirEntry>& out, std::string* failure) override {
        return List(dir, out, true, failure);
    }

    bool ThreadSafe() const override { return true; }

    bool ExistsOrLink(const std::string& path) override {
        struct stat st {};
        // True for a link to nothing as well, where Exists says false.
        return !path.empty() && ::lstat(path.c_str(), &st) == 0;
    }

    std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, std::string& why) override {
        // Unlike OpenChild, this follows a link given as the path.
        const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            why = "Unable to open folder \"" + path + "\": " + ErrorText(errno);
            return nullptr;
        }
        return std::make_unique<PosixFolder>(fd, path);
    }

    uint64_t DeviceOf(const std::string& path) override {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0;
        return static_cast<uint64_t>(st.st_dev);
    }

    FileIdentity IdentityOf(const std::string& path) override {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
        return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_nlink)};
    }

    int64_t FileSize(const std::string& path) override {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
        return st.st_size;
    }

    int32_t FileDate(const std::string& path) override {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
        return DateTimeToFileDate(st.st_mtime);
    }

    bool SetFileDate(const std::string& path, int32_t fileDate) override {
        std::time_t t;
        if (path.empty() || !FileDateToDateTime(fileDate, t)) return false;
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = t;
        times[1].tv_nsec = 0;
        // Flag 0 follows a link, so the date is set on the same target that FileDate reads.
        return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
    }

    int32_t FileAttributes(const std::string& path) override {
        struct stat st {};
        // Cannot be mistaken for attributes, which are 16 bits wide and so never negative here.
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return -1;
        return AttributesOf(st);
    }

    bool SetFileAttributes(const std::string& path, uint16_t attributes) override {
        struct stat st {};
        if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
        const mode_t mode = ModeFor(st.st_mode & 07777, attributes);
        // No call when nothing changes. chmod fails for a file of another owner even if the mode
        // stays the same, and this spares that failure.
        if (mode == (st.st_mode & 07777)) return true;
        return ::chmod(path.c_str(), mode) == 0;
    }

    bool StatFile(const std::string& path, FileInfo& info) override {
        struct stat st {};
        // Folders are refused, but devices and FIFOs pass, unlike in Probe.
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
        FillInfo(st, info);
        return true;
    }

    OpenProbe ProbeExclusiveOpen(const std::string& path, FileInfo* info, std::string* failure) override {
        return Probe(path, info, failure, LockedByAnother);
    }

    OpenProbe ProbeForReading(const std::string& path, FileInfo* info, std::string* failure) override {
        return Probe(path, info, failure, ReadersLockedOut);
    }

    // locked chooses how strict the test is: LockedByAnother objects even to a shared flock,
    // ReadersLockedOut lets other readers be. info is filled only for Readable and failure only
    // for Unreadable. The test's own lock ends with the close, so the result describes one moment.
    static OpenProbe Probe(const std::string& path, FileInfo* info, std::string* failure, bool (*locked)(int)) {
        auto unreadable = [&](const std::string& why) {
            if (failure) *failure = "Cannot open file \"" + path + "\". " + why;
            return OpenProbe::Unreadable;
        };
        if (path.empty()) return unreadable(ErrorText(ENOENT));
        // The test opens, looks, locks and closes: nothing is read, so the descriptor may stay
        // non-blocking.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return unreadable(ErrorText(errno));
        struct stat st {};
        OpenProbe probe = OpenProbe::Readable;
        // The kind is checked before the locks, so a folder or device is reported as unreadable
        // and not as in use.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            probe = unreadable(S_ISDIR(st.st_mode) ? ErrorText(EISDIR) : "Not a regular file");
        } else if (locked(fd)) {
            probe = OpenProbe::InUse;
        } else if (info) {
            FillInfo(st, *info);
        }
        ::close(fd);
        return probe;
    }

    int64_t FreeSpace(const std::string& path) override {
        struct statvfs sv {};
        // Falls back to the nearest existing parent, so the space can be asked for a folder that
        // is yet to be made.
        if (!StatNearest(path, sv)) return -1;
        return static_cast<int64_t>(sv.f_bavail) * static_cast<int64_t>(sv.f_frsize);
    }

    int64_t DiskSize(const std::string& path) override {
        struct statvfs sv {};
        if (!StatNearest(path, sv)) return -1;
        // Counts every block, also the used and the reserved ones that FreeSpace leaves out.
        return static_cast<int64_t>(sv.f_blocks) * static_cast<int64_t>(sv.f_frsize);
    }

private:
    // One look-up per entry (none for a regular file when only kinds are asked and the folder
    // tells them); a symbolic link is looked up twice, for itself and for what it points to.
    // A folder that is there but cannot be read gives the reason in failure; an entry that cannot
    // be looked at comes with its problem.
    static bool List(const std::string& dir, std::vector<DirEntry>& out, bool kindsOnly, std::string* failure) {
        const std::string name = dir.empty() ? std::string(".") : dir;
        DIR* d = ::opendir(name.c_str());
        if (!d) {
            // A folder that does not exist gives false with failure untouched, which sets it apart
            // from one that cannot be read.
            if (failure && errno != ENOENT) *failure = ErrorText(errno);
            return false;
        }
        // Belongs to d and is closed by closedir; it must not be closed separately. Looking
        // entries up through it keeps them tied to this folder even if its path is renamed
        // meanwhile.
        const int dfd = ::dirfd(d);
        while (struct dirent* e = ::readdir(d)) {
            const char* n = e->d_name;
            // Skips exactly "." and ".."; names such as ".profile" or "..x" are listed.
            if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
            DirEntry entry;
            entry.name = n;
            // The short way: size, mtime, device and faReadOnly are not filled in. A file system
            // that does not tell the type gives another value here, and the entry goes through the
            // full look-up.
            if (kindsOnly && e->d_type == DT_REG) {
                entry.isRegular = true;
                entry.attributes = faArchive;
                out.push_back(std::move(entry));
                continue;
            }
            struct stat st {};
            if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // vanished meanwhile
                // Such an entry carries only its name and the problem, and the listing goes on.
                entry.problem = "it cannot be looked at: " + ErrorText(errno);
                out.push_back(std::move(entry));
                continue;
            }
            if (S_ISLNK(st.st_mode)) {
                entry.isLink = true;
                struct stat target {};
                // A dangling link stays what it is: neither file nor folder.
                if (::fstatat(dfd, n, &target, 0) == 0) st = target;
            }
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.isRegular = S_ISREG(st.st_mode);
            entry.kind = KindOf(st.st_mode);
            entry.attributes = AttributesOf(st);
            entry.size = st.st_size;
            entry.mtime = st.st_mtime;
            entry.device = static_cast<uint64_t>(st.st_dev);
            out.push_back(std::move(entry));
        }
        ::closedir(d);
        return true;
    }

    static void ClearNonBlocking(int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        // F_SETFL replaces the whole set of status flags, so the current ones are read first and
        // just this one is taken out.
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }

    static std::unique_ptr<FileStream> OpenExisting(const std::string& path, int access, ShareMode share) {
        auto fail = [&](const std::string& why) -> std::unique_ptr<FileStream> {
            throw EFOpenError("Cannot open file \"" + path + "\". " + why);
        };
        if (path.empty()) return fail(ErrorText(ENOENT));
        // O_NONBLOCK keeps a FIFO from hanging the open; only regular files are accepted.
        const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return fail(ErrorText(errno));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const bool dir = S_ISDIR(st.st_mode);
            ::close(fd);
            return fail(dir ? ErrorText(EISDIR) : "Not a regular file");
        }
        // An exclusive open is refused when anyone else holds a lock, and otherwise keeps its
        // flock until the stream closes. A shared open goes on even if its flock is refused, and
        // any other mode takes no lock.
        if (share == ShareMode::Exclusive) {
            if (LockedByAnother(fd)) {
                ::close(fd);
                throw EFileInUse("Cannot open file \"" + path + "\". The file is in use");
            }
        } else if (share == ShareMode::Shared) {
            // Best effort: lets an exclusive opener see the file as in use while it is read.
            (void)::flock(fd, LOCK_SH | LOCK_NB);
        }
        // A regular file reads the same with or without O_NONBLOCK: only a descriptor that may
        // be written is made blocking again.
        if (access != O_RDONLY) ClearNonBlocking(fd);
        // Hands on the stat data from above, so the first Info on an untouched stream costs no
        // further call.
        return std::make_unique<PosixFileStream>(fd, path, access != O_RDONLY, st);
    }

    static bool StatNearest(const std::string& path, struct statvfs& sv) {
        std::string p = path.empty() ? std::string(".") : path;
        // Climbs until a path answers. With only "/data" present, "/data/new/sub/" fails, then
        // "/data/new" fails, then "/data" gives the figures. The bound keeps the loop finite in
        // any case.
        for (int guard = 0; guard < 4096; ++guard) {
            if (::statvfs(p.c_str(), &sv) == 0) return true;
            // Only a missing part, or a file where a folder was expected, is a reason to climb; an
            // error such as denied access ends the search.
            if (errno != ENOENT && errno != ENOTDIR) return false;
            const std::string trimmed = ExcludeTrailingPathDelimiter(p);
            std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(trimmed));
            // A bare name such as "new" has no folder part, so the current folder is asked next.
            if (parent.empty()) parent = IsAbsolutePath(trimmed) ? "/" : ".";
            // "/" and "." are their own parents here, so when one of them fails there is nothing
            // left to try.
            if (parent == p) return false;
            p = parent;
        }
        return false;
    }
};

}  // namespace

// Made on the first call and kept until the program ends. Callers share the one object and must
// not delete it.
FileSystem& NativeFileSystem() {
    static PosixFileSystem fs;
    return fs;
}

}  // namespace ok
