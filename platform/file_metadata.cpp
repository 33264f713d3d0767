// Linux metadata of files: read with lstat/readlink, applied with fchown/fchmod/futimens on an
// open file or fchownat/fchmodat/utimensat relative to a held folder (never through a link).
#include "platform/file_metadata.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/errors.h"

namespace ok {

namespace {

// Captures a file's owner, mode, time, extended attributes and link target in a FileMeta, and puts
// them back on a restored file. ReadFileMeta fills the record by path; ApplyFileMeta works on an
// open file and ApplyMetaAt on an entry of an open folder. Owners travel as name and number: one
// process-wide cache turns numbers into names when reading and names into this system's numbers
// when restoring. The apply and link-making functions return "" for success, else the reason as
// text. They need the content or the folder's entries finished first, since later changes there
// move the modification time again.
std::string ErrorText(int err) { return std::strerror(err); }

MetaKind KindOfMode(mode_t m) {
    if (S_ISREG(m)) return MetaKind::File;
    if (S_ISDIR(m)) return MetaKind::Folder;
    if (S_ISLNK(m)) return MetaKind::Link;
    if (S_ISFIFO(m)) return MetaKind::Fifo;
    if (S_ISSOCK(m)) return MetaKind::Socket;
    if (S_ISCHR(m)) return MetaKind::CharDevice;
    if (S_ISBLK(m)) return MetaKind::BlockDevice;
    return MetaKind::None;
}

// Names of owners and groups, looked up once per number (a backup of many files of one owner
// asks the system once). Safe on the workers that make blocks.
class NameCache {
public:
    // The lock is held during the system lookup too, so threads asking for the same new number
    // cause one lookup. A number without a name is cached as "" and not asked for again.
    std::string User(uint32_t uid) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = users_.find(uid);
        if (it != users_.end()) return it->second;
        std::string name;
        // The strings of pw point into this buffer, so the name is copied out before it goes. The
        // _r call is used because plain getpwuid shares static storage between threads.
        std::vector<char> buf(16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) name = found->pw_name;
        users_.emplace(uid, name);
        return name;
    }
    // Works as User does, on the group database and its own map.
    std::string Group(uint32_t gid) {
        std::lock_guard<std::mutex> lock(m_);
        auto it = groups_.find(gid);
        if (it != groups_.end()) return it->second;
        std::string name;
        std::vector<char> buf(16384);
        struct group gr {};
        struct group* found = nullptr;
        if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) name = found->gr_name;
        groups_.emplace(gid, name);
        return name;
    }
    // The number this system gives the name, or fallback when it knows no such name.
    uint32_t UserId(const std::string& name, uint32_t fallback) {
        if (name.empty()) return fallback;
        std::lock_guard<std::mutex> lock(m_);
        auto it = userIds_.find(name);
        if (it != userIds_.end()) return it->second < 0 ? fallback : static_cast<uint32_t>(it->second);
        // The fallback is not cached, as it differs between callers; an unknown name is stored as
        // -1. Say a record holds "www-data" with number 33: if this system gives that name 48, the
        // result is 48; if it has no such name, 33.
        std::vector<char> buf(16384);
        struct passwd pw {};
        struct passwd* found = nullptr;
        int64_t id = -1;
        if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) == 0 && found) id = found->pw_uid;
        userIds_.emplace(name, id);
        return id < 0 ? fallback : static_cast<uint32_t>(id);
    }
    // The same rule as UserId, for groups: an empty or unknown name yields the fallback.
    uint32_t GroupId(const std::string& name, uint32_t fallback) {
        if (name.empty()) return fallback;
        std::lock_guard<std::mutex> lock(m_);
        auto it = groupIds_.find(name);
        if (it != groupIds_.end()) return it->second < 0 ? fallback : static_cast<uint32_t>(it->second);
        std::vector<char> buf(16384);
        struct group gr {};
        struct group* found = nullptr;
        int64_t id = -1;
        if (::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) == 0 && found) id = found->gr_gid;
        groupIds_.emplace(name, id);
        return id < 0 ? fallback : static_cast<uint32_t>(id);
    }

private:
    // Guards all four maps; each public method takes it once and calls no other, as the mutex is
    // not recursive.
    std::mutex m_;
    std::unordered_map<uint32_t, std::string> users_, groups_;
    // Signed 64-bit values hold the full range of 32-bit ids and still leave -1 free for "no such
    // name".
    std::unordered_map<std::string, int64_t> userIds_, groupIds_;
};

// Built on first use, which the language makes thread-safe, and kept until the program ends, so an
// account changed meanwhile keeps its first answer.
NameCache& Names() {
    static NameCache cache;
    return cache;
}

// Fills the pair that futimens and utimensat take: the access time is left as it is, the
// modification time comes from meta. The remainder keeps nanoseconds in the range those calls
// accept (1000000005 becomes 5) and away from the special values UTIME_NOW and UTIME_OMIT, which
// lie above it.
struct timespec MtimeOf(const FileMeta& meta, struct timespec times[2]) {
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(meta.mtimeSec);
    times[1].tv_nsec = static_cast<long>(meta.mtimeNsec % 1000000000u);
    return times[1];
}

// The extended attributes of path (not following a link); most files have none, which costs one
// call. An attribute that cannot be read is passed over.
void ReadXattrs(const std::string& path, std::vector<std::pair<std::string, std::string>>& out) {
    out.clear();
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<size_t>(size));
    size = ::llistxattr(path.c_str(), names.data(), names.size());
    if (size <= 0) return;
    // The list is names that each end in a zero byte. For "user.a" and "user.bc" size is 15: the
    // first name moves at from 0 to 7, the second from 7 to 15, which ends the loop.
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name.empty()) continue;
        std::string value;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ssize_t n = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
            if (n < 0) break;
            value.resize(static_cast<size_t>(n));
            const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
            if (got >= 0) {
                // The value may have shrunk since its size was asked, so it is cut to the bytes
                // delivered.
                value.resize(static_cast<size_t>(got));
                out.emplace_back(name, std::move(value));
                break;
            }
            if (errno != ERANGE) break;  // it grew meanwhile: ask its size again
        }
    }
}

// Which attributes a restore sets: all as root; else the user namespace and the ACLs (an owner
// may set those on their own files).
bool MaySetXattr(const std::string& name, bool asRoot) {
    if (asRoot) return true;
    // rfind from position 0 can match only at the start, so "trusted.user.x" does not pass.
    return name.rfind("user.", 0) == 0 || name == "system.posix_acl_access" || name == "system.posix_acl_default";
}

// Tries every permitted attribute even after a failure and returns the first failure. Attributes
// passed over for lack of rights are not reported. Flag 0 creates an attribute or replaces its
// value.
std::string SetXattrs(int fd, const FileMeta& meta, bool asRoot) {
    std::string failure;
    for (const auto& [name, value] : meta.xattrs) {
        if (!MaySetXattr(name, asRoot)) continue;
        if (::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && failure.empty())
            failure = "its extended attribute " + name + " could not be set: " + ErrorText(errno);
    }
    return failure;
}

}  // namespace

const char* MetaKindText(MetaKind kind) {
    switch (kind) {
        case MetaKind::File: return "a regular file";
        case MetaKind::Folder: return "a folder";
        case MetaKind::Link: return "a symbolic link";
        case MetaKind::Fifo: return "a FIFO";
        case MetaKind::Socket: return "a socket";
        case MetaKind::CharDevice: return "a character device";
        case MetaKind::BlockDevice: return "a block device";
        case MetaKind::None: break;
    }
    return "a special file";
}

// The type letters of the first column of ls -l, with '?' for a kind that has none.
char MetaKindLetter(MetaKind kind) {
    switch (kind) {
        case MetaKind::File: return '-';
        case MetaKind::Folder: return 'd';
        case MetaKind::Link: return 'l';
        case MetaKind::Fifo: return 'p';
        case MetaKind::Socket: return 's';
        case MetaKind::CharDevice: return 'c';
        case MetaKind::BlockDevice: return 'b';
        case MetaKind::None: break;
    }
    return '?';
}

bool ReadFileMeta(const std::string& path, FileMeta& meta, std::string* why) {
    struct stat st {};
    std::string p = path;
    // A folder named with its trailing separator is the folder itself, not a link's target.
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // lstat describes a link itself. When it fails, meta is still as the caller passed it; a later
    // readlink failure returns false with meta partly filled.
    if (::lstat(p.c_str(), &st) != 0) {
        if (why) *why = ErrorText(errno);
        return false;
    }
    meta = FileMeta{};
    meta.kind = KindOfMode(st.st_mode);
    // Keeps the permission, set-id and sticky bits and drops the type, which kind holds: 0100644
    // becomes 0644.
    meta.mode = static_cast<uint32_t>(st.st_mode & 07777);
    meta.uid = st.st_uid;
    meta.gid = st.st_gid;
    meta.user = Names().User(st.st_uid);
    meta.group = Names().Group(st.st_gid);
    meta.mtimeSec = st.st_mtim.tv_sec;
    meta.mtimeNsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
    meta.device = st.st_dev;
    meta.inode = st.st_ino;
    meta.links = st.st_nlink;
    if (meta.kind == MetaKind::File || meta.kind == MetaKind::Folder) ReadXattrs(p, meta.xattrs);
    if (meta.kind == MetaKind::Link) {
        // One byte more than the reported length lets a complete read be told from a cut one: a
        // 10-byte target gives a buffer of 11, and 10 < 11 is accepted. Some file systems, /proc
        // among them, report length 0, hence the 4096.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size + 1 : 4096));
        for (;;) {
            const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
            if (n < 0) {
                if (why) *why = ErrorText(errno);
                return false;
            }
            if (static_cast<size_t>(n) < buf.size()) {
                meta.linkTarget.assign(buf.data(), static_cast<size_t>(n));
                break;
            }
            buf.resize(buf.size() * 2);  // the link changed under us: read it again, whole
        }
    }
    return true;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

// Read from /proc because umask() can only tell the mask by changing it, which would affect files
// other threads create at that moment. The value is octal, 022 stands in when the line is not
// found, and the first answer is kept.
uint32_t CurrentUmask() {
    static const uint32_t mask = [] {
        uint32_t m = 022;
        if (FILE* f = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "Umask:", 6) == 0) m = static_cast<uint32_t>(std::strtoul(line + 6, nullptr, 8));
            std::fclose(f);
        }
        return m;
    }();
    return mask;
}

// Each step is tried even when an earlier one failed, and the first failure is returned. A stream
// without a descriptor has nothing to set and gives "".
std::string ApplyFileMeta(FileStream& file, const FileMeta& meta, bool asRoot) {
    const int fd = file.NativeHandle();
    if (fd < 0) return "";
    std::string failure;
    // Reads errno, so it must be called directly after the call that failed.
    auto fail = [&](const char* what) {
        if (failure.empty()) failure = std::string(what) + ": " + ErrorText(errno);
    };
    // The owner first: a change of owner clears the set-id bits, which the mode then sets.
    if (asRoot &&
        ::fchown(fd, Names().UserId(meta.user, meta.uid), Names().GroupId(meta.group, meta.gid)) != 0)
        fail("its owner could not be set");
    if (::fchmod(fd, static_cast<mode_t>(RestoredMode(meta.mode, asRoot))) != 0) fail("its permissions could not be set");
    // After the owner, because Linux drops a file's capabilities, stored as an attribute, when the
    // owner changes.
    if (!meta.xattrs.empty()) {
        const std::string x = SetXattrs(fd, meta, asRoot);
        if (failure.empty()) failure = x;
    }
    struct timespec times[2];
    MtimeOf(meta, times);
    if (::futimens(fd, times) != 0) fail("its time could not be set");
    return failure;
}

// An empty name means the folder itself. Extended attributes are applied only in that case, not to
// a named entry.
std::string ApplyMetaAt(FolderHandle& folder, const std::string& name, const FileMeta& meta, bool asRoot) {
    const int dfd = folder.NativeHandle();
    if (dfd < 0) return "";
    std::string failure;
    auto fail = [&](const char* what) {
        if (failure.empty()) failure = std::string(what) + ": " + ErrorText(errno);
    };
    const char* n = name.empty() ? "." : name.c_str();
    if (asRoot && ::fchownat(dfd, n, Names().UserId(meta.user, meta.uid), Names().GroupId(meta.group, meta.gid),
                             AT_SYMLINK_NOFOLLOW) != 0)
        fail("its owner could not be set");
    // A link has no permissions of its own on Linux, and fchmodat would change its target instead.
    if (meta.kind != MetaKind::Link) {
        // fchmodat follows a link: a name is looked at first, so that a link put there is not
        // followed (a folder is best given as its own handle with the name "").
        struct stat st {};
        if (!name.empty() && (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode))) {
            // Fixed text rather than errno, which says nothing when the look succeeded and found a
            // link.
            if (failure.empty()) failure = "its permissions could not be set: it is not what was made";
        } else if (::fchmodat(dfd, n, static_cast<mode_t>(RestoredMode(meta.mode, asRoot)), 0) != 0) {
            fail("its permissions could not be set");
        }
    }
    // A folder's own attributes (its default ACL among them) through its handle.
    if (name.empty() && !meta.xattrs.empty()) {
        const std::string x = SetXattrs(dfd, meta, asRoot);
        if (failure.empty()) failure = x;
    }
    struct timespec times[2];
    MtimeOf(meta, times);
    // Without following, a link gets its own time and its target keeps its time.
    if (::utimensat(dfd, n, times, AT_SYMLINK_NOFOLLOW) != 0) fail("its time could not be set");
    return failure;
}

bool RestrictToOwner(FileStream& file) {
    const int fd = file.NativeHandle();
    if (fd < 0) return true;
    return ::fchmod(fd, 0600) == 0;
}

// fchmod ignores the umask, so the file gets exactly these bits. True also when the stream has no
// descriptor.
bool SetFileMode(FileStream& file, uint32_t mode) {
    const int fd = file.NativeHandle();
    if (fd < 0) return true;
    return ::fchmod(fd, static_cast<mode_t>(mode & 07777)) == 0;
}

// symlinkat never replaces an entry; exists is set only when the name was taken, so the caller can
// tell that from other failures. The target is stored as text and need not exist.
std::string MakeLinkAt(FolderHandle& folder, const std::string& name, const std::string& target, bool& exists) {
    exists = false;
    const int dfd = folder.NativeHandle();
    if (dfd < 0) return "links cannot be made here";
    if (::symlinkat(target.c_str(), dfd, name.c_str()) == 0) return "";
    exists = errno == EEXIST;
    return ErrorText(errno);
}

// Links under temp first because linkat refuses a name that is taken, while renameat can replace
// one in a single step. temp must be unused in toFolder, and both folders must be on one file
// system.
std::string MakeHardLinkAt(FolderHandle& fromFolder, const std::string& from, FolderHandle& toFolder,
                           const std::string& to, const std::string& temp) {
    const int f = fromFolder.NativeHandle();
    const int t = toFolder.NativeHandle();
    if (f < 0 || t < 0) return "links cannot be made here";
    if (::linkat(f, from.c_str(), t, temp.c_str(), 0) != 0) return ErrorText(errno);
    if (::renameat(t, temp.c_str(), t, to.c_str()) != 0) {
        // Saved first, since unlinkat may overwrite errno.
        const int err = errno;
        ::unlinkat(t, temp.c_str(), 0);
        return ErrorText(err);
    }
    return "";
}

// pread leaves the file position alone, so reads at different offsets do not disturb each other.
// The result may be less than count and is 0 at the end of the file; -1 means the stream has no
// descriptor, while a real read error throws.
int64_t ReadFileAt(FileStream& file, int64_t offset, void* buffer, size_t count) {
    const int fd = file.NativeHandle();
    if (fd < 0) return -1;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) throw EReadError("Read error on \"" + file.Path() + "\": " + ErrorText(errno));
    }
}

}  // namespace ok
