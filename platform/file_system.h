#pragma once
// File services. Every file operation of the layers above goes through the current FileSystem,
// Fs(); the native implementation (POSIX here, Win32 later) is one subclass, and tests put in
// their own (for example one that injects faults) with ScopedFileSystem.
//
// Sharing: an Exclusive open takes a lock and fails with EFOpenError while another handle or
// process holds one (a file is "in use" exactly then). A Shared open reads alongside others; it
// takes a shared lock when it can, so that an exclusive opener sees the file as in use while it is
// read, and reads without one when another holder has an exclusive lock (locks are advisory). An
// Unlocked open takes no lock at all: a backup reads each file once, after its in-use test.
//
// Attributes are the archive format's bits: hidden and system never (a dot-file is an ordinary
// file here); read-only = the owner cannot write; archive on every regular file; directory for
// folders.
// Dates are packed FAT date-times in local time (platform/file_date.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace ok {

constexpr uint16_t faReadOnly = 0x01;
constexpr uint16_t faHidden = 0x02;
constexpr uint16_t faSysFile = 0x04;
constexpr uint16_t faVolumeID = 0x08;
constexpr uint16_t faDirectory = 0x10;
constexpr uint16_t faArchive = 0x20;

enum class ShareMode { Exclusive, Shared, Unlocked };

// What one look-up tells of a file.
struct FileInfo {
    int64_t size = 0;
    int32_t fileDate = -1;     // packed FAT date-time; -1 when it cannot be read
    int64_t changeStamp = -1;  // last-write time to the finest step kept (see FileStream::ChangeStamp)
    uint16_t attributes = 0;   // fa* bits
};

// Which file a name or an open file is: its device and inode, and (of an open file) how many
// names it has. All 0 when it cannot be told (a file system of the tests, a failed query).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t links = 0;
    bool Known() const { return device != 0 || inode != 0; }
    bool SameFile(const FileIdentity& o) const { return Known() && device == o.device && inode == o.inode; }
};

// An open file. Every Read/Write/Seek is checked (EReadError / EWriteError / EInOutError).
// Close() must be called on the normal path: it reports a failed close (EWriteError for a file
// that was opened for writing, EInOutError otherwise). The destructor closes without reporting,
// for paths where an exception is already on its way.
class FileStream : public Stream {
public:
    virtual void Close() = 0;
    // Cuts the file at the current position (EWriteError on failure).
    virtual void Truncate() = 0;
    // Flushes what was written to the device (EWriteError when it reports a failure, such as a
    // full disk or an input/output error; a file system that cannot flush counts as flushed).
    virtual void Sync() {}
    // The file this stream has open (FileIdentity's zeros when it cannot be told).
    virtual FileIdentity Identity() { return {}; }
    // Last-write time of the open file as a packed FAT date-time; -1 when it cannot be read.
    virtual int32_t GetFileDate() = 0;
    // The open file's last-write time to the finest step the platform keeps (nanoseconds here),
    // for telling whether it changed while it was read; -1 when it cannot be read.
    virtual int64_t ChangeStamp() { return GetFileDate(); }
    // Sets the last-write time through the handle; false when the packed value or the call fails.
    virtual bool SetFileDate(int32_t fileDate) = 0;
    virtual const std::string& Path() const = 0;
    // Size, date, change stamp and attributes of the open file from one look-up (the native file
    // system makes one call); false when they cannot be read. The position is not moved.
    virtual bool Info(FileInfo& info);
    // Applies the read-only bit through the open file, as FileSystem::SetFileAttributes does by
    // name. False when this stream cannot (the caller then sets them by name after closing).
    virtual bool SetAttributes(uint16_t) { return false; }
    // The system's descriptor of the open file, for the metadata calls of file_metadata.h; -1
    // when this stream has none (a test's file system, a stream that stands for another).
    virtual int NativeHandle() const { return -1; }
};

// What a look at one name in a held folder found: the name itself, a link is not followed.
enum class NameKind { None, File, Folder, Link, Other };
struct NameInfo {
    NameKind kind = NameKind::None;
    uint16_t attributes = 0;  // fa* bits of a file or folder
};

// A folder held open. Files in it are made, looked at and renamed relative to it, so that no path
// is walked again per file, and nothing between the folder and its files can change meanwhile
// (a folder swapped for a symbolic link is not followed).
class FolderHandle {
public:
    virtual ~FolderHandle() = default;
    // The folder's path, ending in '/'.
    virtual const std::string& Path() const = 0;
    // Opens the folder name (one component) in this one, never through a symbolic link; with make
    // a missing one is made first. Null when it cannot be had, with why set: path + " is a
    // symbolic link", path + " is not a folder", or "the folder " + path + " could not be made: "
    // and the system's reason (path without its trailing '/').
    virtual std::unique_ptr<FolderHandle> OpenChild(const std::string& name, bool make, std::string& why) = 0;
    // Creates the new file name for writing. Fails when anything of that name is there (a link
    // is never followed): EFCreateError, with exists set when that was the reason.
    virtual std::unique_ptr<FileStream> CreateNew(const std::string& name, bool& exists) = 0;
    virtual NameInfo Look(const std::string& name) = 0;
    // True when the regular file name cannot be opened exclusively (another holder has it locked,
    // or it cannot be read).
    virtual bool InUse(const std::string& name) = 0;
    // Renames from to to, both in this folder. With replace an existing to is replaced in one
    // step (a link there is replaced, not followed); without, the rename fails with exists set
    // when anything is there.
    virtual bool Rename(const std::string& from, const std::string& to, bool replace, bool& exists) = 0;
    virtual bool Delete(const std::string& name) = 0;
    // Bytes free to this user on the folder's file system; -1 when unknown.
    virtual int64_t FreeSpace() = 0;
    // A new file in this folder that has no name yet: nothing shows in the folder, and it is gone
    // when it is closed without being named (so a run that is killed leaves nothing). Null when
    // the file system cannot make one.
    virtual std::unique_ptr<FileStream> CreateUnnamed() { return nullptr; }
    // Gives a file from CreateUnnamed (still open) the name to in this folder. Fails with exists
    // set when anything is there.
    virtual bool Name(FileStream&, const std::string&, bool& exists) {
        exists = false;
        return false;
    }
    // The system's descriptor of the held folder (file_metadata.h); -1 when it has none.
    virtual int NativeHandle() const { return -1; }
};

struct DirEntry {
    std::string name;
    bool isDirectory = false;  // a folder, or a link to one (see isLink)
    bool isRegular = false;    // a regular file, or a link to one
    bool isLink = false;       // a symbolic link (folders reached through one are not walked)
    uint16_t attributes = 0;
    int64_t size = 0;
    int64_t mtime = 0;  // seconds since the epoch
    uint64_t device = 0;  // the file system it lies on (0 when unknown)
    // For an entry that is neither a regular file nor a folder: what it is ("a FIFO", "a socket",
    // "a character device", "a block device", "a symbolic link to nothing", "a special file").
    std::string kind;
    // Why the entry could not be looked at (its name is known, nothing else); "" when it could.
    std::string problem;
};

// What a trial open tells of a file (FileSystem::ProbeExclusiveOpen).
enum class OpenProbe { Readable, InUse, Unreadable };

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Opens an existing regular file for reading. Throws EFOpenError (missing, not a regular file,
    // no permission, or in use for an Exclusive open).
    virtual std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode share) = 0;
    // Creates the file for reading and writing, replacing an existing one, and holds it
    // exclusively. Throws EFCreateError (also when another holder has it locked: then the old
    // contents are left as they were).
    virtual std::unique_ptr<FileStream> Create(const std::string& path) = 0;
    // Opens an existing regular file for reading and writing. Throws EFOpenError.
    virtual std::unique_ptr<FileStream> OpenReadWrite(const std::string& path, ShareMode share) = 0;

    // These report failure by their result and never throw.
    virtual bool Delete(const std::string& path) = 0;
    // Renames, replacing an existing target in one step.
    virtual bool Rename(const std::string& from, const std::string& to) = 0;
    virtual bool Exists(const std::string& path) = 0;           // anything of that name
    virtual bool FileExists(const std::string& path) = 0;       // a file that is not a folder
    virtual bool DirectoryExists(const std::string& path) = 0;
    virtual bool CreateDirectory(const std::string& path) = 0;
    virtual bool RemoveDirectory(const std::string& path) = 0;
    // Every entry of the folder except "." and "..", in no particular order. False when the
    // folder cannot be read.
    virtual bool ListDirectory(const std::string& dir, std::vector<DirEntry>& out) = 0;
    // As ListDirectory, for walks that only need to know what each entry is: regular files come
    // with their name and kind only (no size, date or read-only bit), which the native file
    // system reads from the folder itself without a look-up per file. With failure, a folder that
    // is there but cannot be read gives the reason (the system's text); it stays "" when there is
    // no such folder.
    virtual bool ListDirectoryKinds(const std::string& dir, std::vector<DirEntry>& out, std::string* failure = nullptr);
    virtual int64_t FileSize(const std::string& path) = 0;      // -1 on failure
    virtual int32_t FileDate(const std::string& path) = 0;      // packed FAT date-time, -1 on failure
    virtual bool SetFileDate(const std::string& path, int32_t fileDate) = 0;
    virtual int32_t FileAttributes(const std::string& path) = 0;  // fa* bits, -1 on failure
    // Size, date and attributes of a file that is not a folder, from one look-up; false when
    // there is none of that name.
    virtual bool StatFile(const std::string& path, FileInfo& info);
    // Applies the read-only bit (clears every write bit, or gives the owner write access back);
    // the other bits have no separate state on this platform.
    virtual bool SetFileAttributes(const std::string& path, uint16_t attributes) = 0;
    // Bytes free to this user, and the total size, of the file system holding path (the nearest
    // existing folder of it counts when path does not exist yet); -1 on failure.
    virtual int64_t FreeSpace(const std::string& path) = 0;
    virtual int64_t DiskSize(const std::string& path) = 0;
    // The file system the path lies on, as DirEntry::device tells it; 0 when unknown.
    virtual uint64_t DeviceOf(const std::string&) { return 0; }
    // True when the path itself is a symbolic link (its target is not looked at; a dangling link
    // counts). A file system without links says false.
    virtual bool IsSymbolicLink(const std::string&) { return false; }
    // The file the path names now (FileIdentity's zeros when there is none or it cannot be told).
    virtual FileIdentity IdentityOf(const std::string&) { return {}; }

    // Creates the folder and any missing parents (one trailing separator is ignored). Throws
    // EInOutError naming the folder that could not be made.
    virtual void ForceDirectories(const std::string& path);
    // True when an Exclusive open of the file succeeds (it exists, is readable and nobody holds a
    // lock on it). The file is closed again at once. With info, a success also tells what the
    // open file is (as FileStream::Info), so that no second look-up is needed.
    bool CanOpenExclusive(const std::string& path, FileInfo* info = nullptr) {
        return ProbeExclusiveOpen(path, info) == OpenProbe::Readable;
    }
    // The same trial, telling a file another holder has locked (InUse) from one that cannot be
    // opened at all (Unreadable, with the error's message in failure when given).
    virtual OpenProbe ProbeExclusiveOpen(const std::string& path, FileInfo* info = nullptr,
                                         std::string* failure = nullptr);
    // The backup's in-use test of a source it is about to read: InUse only when another holder
    // keeps others from reading it alongside (an exclusive flock or a record lock), never for
    // one that reads it too (a shared flock, such as another backup's reading or its own test of
    // the same file at the same moment). The test itself holds only a shared lock, for an
    // instant, so that two backups of overlapping sets do not see each other's test as a holder.
    // The general form is the exclusive trial.
    virtual OpenProbe ProbeForReading(const std::string& path, FileInfo* info = nullptr,
                                      std::string* failure = nullptr) {
        return ProbeExclusiveOpen(path, info, failure);
    }
    // Makes what was just made or renamed in the folder last: the native file system flushes the
    // folder to its device; a remote one waits for its uploads there and checks them. Throws
    // EWriteError when it cannot.
    virtual void SyncFolder(const std::string& dir);
    // True when the file system may be used from several threads at once (the native one).
    virtual bool ThreadSafe() const { return false; }

    // True when anything is there by that name, a dangling symbolic link included (the native
    // file system looks once).
    virtual bool ExistsOrLink(const std::string& path) { return Exists(path) || IsSymbolicLink(path); }
    // Holds an existing folder open (a link naming it is followed: the caller chose that path).
    // Null when it cannot be opened, with why set to the system's reason. The general form works
    // by path through the calls above; the native one holds a descriptor.
    virtual std::unique_ptr<FolderHandle> OpenFolder(const std::string& path, std::string& why);
};

// The native file system of this platform.
FileSystem& NativeFileSystem();

// The file system every layer uses: the native one unless a ScopedFileSystem is in force.
FileSystem& Fs();

// Puts another file system in force for its lifetime (tests). Not for use across threads while
// operations run.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& fs);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* previous_;
};

}  // namespace ok
