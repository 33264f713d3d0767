/*
 * Keeps one process-wide pointer to the file system in force and builds the general forms of
 * operations that a FileSystem or FileStream need not override. They are composed from simpler
 * virtual calls, so a subclass that supplies those gets parent creation, look-ups and trial opens
 * as well. OpenFolder hands out a folder object that calls back into the file system that made it,
 * which must therefore outlive it.
 */
#include "platform/file_system.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/file_sync.h"
#include "platform/paths.h"

namespace ok {

namespace {
std::atomic<FileSystem*> g_current{nullptr};
}  // namespace

FileSystem& Fs() {
    FileSystem* fs = g_current.load(std::memory_order_acquire);
    return fs ? *fs : NativeFileSystem();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(g_current.exchange(&fs)) {}

// Puts back what the constructor found, so nested scopes must end in the reverse order of their
// making.
ScopedFileSystem::~ScopedFileSystem() { g_current.store(previous_); }

void FileSystem::ForceDirectories(const std::string& path) {
    const std::string dir = ExcludeTrailingPathDelimiter(path);
    if (dir.empty() || dir == "/" || DirectoryExists(dir)) return;
    const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(dir));
    // Parents come first: for "a/b/c" the calls go down to "a", whose own parent is empty, and the
    // folders are then made from "a" outward.
    if (!parent.empty() && parent != dir) ForceDirectories(parent);
    // Cleared because CreateDirectory may fail without setting it, and an older error would then
    // be given as the reason.
    errno = 0;
    if (!CreateDirectory(dir)) {
        const int err = errno;
        // Another process may have made the folder since the first test, which counts as success.
        if (DirectoryExists(dir)) return;
        // The system's reason, so that a user can act on it.
        const std::string why = Exists(dir) ? std::string("a file of that name is in the way")
                                : err != 0  ? std::string(std::strerror(err))
                                            : std::string();
        throw EInOutError("Unable to create directory \"" + dir + "\"" + (why.empty() ? "" : ": " + why));
    }
}

void FileSystem::SyncFolder(const std::string& dir) {
    if (!SyncDirectory(dir)) throw EWriteError("Could not flush the folder \"" + dir + "\" to its device");
}

bool FileStream::Info(FileInfo& info) {
    info.size = Size();
    info.fileDate = GetFileDate();
    info.changeStamp = ChangeStamp();
    // Attributes are asked for by path from the file system in force, not through the stream. A
    // failure there gives 0; only a negative size fails the call.
    const int32_t a = Fs().FileAttributes(Path());
    info.attributes = a < 0 ? uint16_t{0} : static_cast<uint16_t>(a);
    return info.size >= 0;
}

bool FileSystem::StatFile(const std::string& path, FileInfo& info) {
    if (!FileExists(path)) return false;
    info.size = FileSize(path);
    info.fileDate = FileDate(path);
    info.changeStamp = info.fileDate;
    const int32_t a = FileAttributes(path);
    info.attributes = a < 0 ? uint16_t{0} : static_cast<uint16_t>(a);
    return info.size >= 0;
}

bool FileSystem::ListDirectoryKinds(const std::string& dir, std::vector<DirEntry>& out, std::string* failure) {
    if (ListDirectory(dir, out)) return true;
    // Written only when the folder exists, so the caller must pass failure in empty.
    if (failure && Exists(ExcludeTrailingPathDelimiter(dir))) *failure = "it cannot be listed";
    return false;
}


namespace {

// A folder of a file system that has no descriptors to hold: every call goes by path through
// that file system (tests put in their own, which then see each call).
class PathFolder final : public FolderHandle {
public:
    PathFolder(FileSystem& fs, std::string path) : fs_(fs), path_(IncludeTrailingPathDelimiter(std::move(path))) {}
    const std::string& Path() const override { return path_; }

    std::unique_ptr<FolderHandle> OpenChild(const std::string& name, bool make, std::string& why) override {
        const std::string path = path_ + name;
        // The link test comes first, because a folder test may follow the link and accept its
        // target.
        if (fs_.IsSymbolicLink(path)) {
            why = path + " is a symbolic link";
            return nullptr;
        }
        if (!fs_.DirectoryExists(path)) {
            if (fs_.Exists(path)) {
                why = path + " is not a folder";
                return nullptr;
            }
            errno = 0;
            if (!make || !fs_.CreateDirectory(path)) {
                const int err = make ? errno : ENOENT;
                // A failed creation is accepted when a real folder has turned up meanwhile, but
                // not when a link has.
                if (!fs_.DirectoryExists(path) || fs_.IsSymbolicLink(path)) {
                    why = "the folder " + path + " could not be made: " +
                          (err != 0 ? std::string(std::strerror(err)) : std::string("the system refused it"));
                    return nullptr;
                }
            }
        }
        return std::make_unique<PathFolder>(fs_, path);
    }

    std::unique_ptr<FileStream> CreateNew(const std::string& name, bool& exists) override {
        const std::string path = path_ + name;
        // Create replaces an existing file, so this test is what refuses one. If Create itself
        // throws, exists is already false, which tells the two failures apart.
        exists = fs_.ExistsOrLink(path);
        if (exists) throw EFCreateError("Cannot create file \"" + path + "\". It exists already");
        return fs_.Create(path);
    }

    NameInfo Look(const std::string& name) override {
        const std::string path = path_ + name;
        NameInfo info;
        if (fs_.IsSymbolicLink(path)) {
            info.kind = NameKind::Link;
            return info;
        }
        const int32_t a = fs_.FileAttributes(path);
        if (a < 0) return info;
        info.attributes = static_cast<uint16_t>(a);
        info.kind = fs_.DirectoryExists(path) ? NameKind::Folder : NameKind::File;
        return info;
    }

    bool InUse(const std::string& name) override { return !fs_.CanOpenExclusive(path_ + name); }

    // With replace the target is not looked at and exists stays false; otherwise a false result
    // without exists means the rename itself failed.
    bool Rename(const std::string& from, const std::string& to, bool replace, bool& exists) override {
        exists = !replace && fs_.ExistsOrLink(path_ + to);
        return !exists && fs_.Rename(path_ + from, path_ + to);
    }

    bool Delete(const std::string& name) override { return fs_.Delete(path_ + name); }
    int64_t FreeSpace() override { return fs_.FreeSpace(path_); }

private:
    FileSystem& fs_;
    std::string path_;
};

}  // namespace

std::unique_ptr<FolderHandle> FileSystem::OpenFolder(const std::string& path, std::string& why) {
    if (!DirectoryExists(path)) {
        why = "Unable to open folder \"" + path + "\"";
        return nullptr;
    }
    return std::make_unique<PathFolder>(*this, path);
}

OpenProbe FileSystem::ProbeExclusiveOpen(const std::string& path, FileInfo* info, std::string* failure) {
    try {
        auto f = OpenRead(path, ShareMode::Exclusive);
        // A file that opened but could not be queried is still Readable; size -1 marks info as
        // unusable.
        if (info && !f->Info(*info)) info->size = -1;
        f->Close();
        return OpenProbe::Readable;
    } catch (const EFileInUse&) {
        return OpenProbe::InUse;
    } catch (const Exception& e) {
        if (failure) *failure = e.Message();
        return OpenProbe::Unreadable;
    }
}

}  // namespace ok
