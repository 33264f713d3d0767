#pragma once
// What a Linux file is beyond its bytes: its kind, permission bits, owner and group (numbers and
// names), modification time to the nanosecond, a link's target, and which inode it is (for hard
// links). Read without following a link; applied through an open file or relative to a held
// folder, never through a link, so that a restore sets them before a file takes its name.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace ok {

// The kinds a backup keeps. The numbers are those the archive extension stores.
enum class MetaKind : uint8_t { None = 0, File = 1, Folder = 2, Link = 3, Fifo = 4, Socket = 5, CharDevice = 6, BlockDevice = 7 };

// "a regular file", "a folder", "a symbolic link", ...
const char* MetaKindText(MetaKind kind);
// One letter for listings: '-', 'd', 'l', 'p', 's', 'c', 'b' ('?' for None).
char MetaKindLetter(MetaKind kind);

struct FileMeta {
    MetaKind kind = MetaKind::None;
    uint32_t mode = 0;  // permission, set-uid, set-gid and sticky bits (07777)
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string user;   // the owner's name, "" when the system has none for uid
    std::string group;  // the group's name, "" when the system has none for gid
    int64_t mtimeSec = 0;
    uint32_t mtimeNsec = 0;
    std::string linkTarget;  // Link: where it points, as stored in the link
    // Extended attributes of a file or folder (POSIX ACLs among them, as system.posix_acl_access
    // and system.posix_acl_default), name and value.
    std::vector<std::pair<std::string, std::string>> xattrs;
    // Not stored: which file it is, for finding hard links within one backup.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t links = 0;
};

// Looks at path itself (a symbolic link is not followed; its target is read). False, with why
// set to the system's reason, when it cannot be looked at.
bool ReadFileMeta(const std::string& path, FileMeta& meta, std::string* why = nullptr);

// True when the process may give files away and set the set-id bits (its effective uid is 0).
bool RunningAsRoot();
// The process's umask, read without changing it.
uint32_t CurrentUmask();
// The permission bits a restore gives a file of mode when it restores as root or not: without
// root the set-uid, set-gid and sticky bits are dropped, as tar does without -p.
inline uint32_t RestoredMode(uint32_t mode, bool asRoot) { return mode & (asRoot ? 07777u : 0777u); }

// Applies owner and group (only asRoot; a name known here wins over the stored number, as tar
// does), then the permission bits (RestoredMode), then the extended attributes (without root only
// those of the user namespace and the ACLs of one's own files), then the modification time,
// through the open file. "" when all went, else the first failure's reason. A stream that holds no descriptor
// (a test's file system) takes nothing and answers "".
std::string ApplyFileMeta(FileStream& file, const FileMeta& meta, bool asRoot);
// The same for the entry name in folder, never following a link (a link gets owner and time;
// Linux keeps no mode of its own for a link).
std::string ApplyMetaAt(FolderHandle& folder, const std::string& name, const FileMeta& meta, bool asRoot);
// Gives an open file that no one else can see yet (a restore's temporary) the permission bits
// 0600 before anything is written to it, so that its bytes are never readable by others.
bool RestrictToOwner(FileStream& file);
// Sets the permission bits of the open file; true when done (or the stream has no descriptor).
bool SetFileMode(FileStream& file, uint32_t mode);
// Makes the symbolic link name -> target in folder. "" when made; else why, with exists set when
// something of that name is there.
std::string MakeLinkAt(FolderHandle& folder, const std::string& name, const std::string& target, bool& exists);
// Makes to (in toFolder) a second name of from (in fromFolder), replacing what is at to in one
// step through the free name temp. "" when made, else why.
std::string MakeHardLinkAt(FolderHandle& fromFolder, const std::string& from, FolderHandle& toFolder,
                           const std::string& to, const std::string& temp);
// Reads up to count bytes of the open file at offset without moving its position; the bytes
// read (0 at the end). Throws EReadError when the read fails; -1 when the stream holds no
// descriptor.
int64_t ReadFileAt(FileStream& file, int64_t offset, void* buffer, size_t count);

}  // namespace ok
