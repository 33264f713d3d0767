#include "platform/file_system.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/errors.h"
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

ScopedFileSystem::~ScopedFileSystem() { g_current.store(previous_); }

void FileSystem::ForceDirectories(const std::string& path) {
    const std::string dir = ExcludeTrailingPathDelimiter(path);
    if (dir.empty() || dir == "/" || DirectoryExists(dir)) return;
    const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(dir));
    if (!parent.empty() && parent != dir) ForceDirectories(parent);
    errno = 0;
    if (!CreateDirectory(dir)) {
        const int err = errno;
        if (DirectoryExists(dir)) return;
        // The system's reason, so that a user can act on it.
        const std::string why = Exists(dir) ? std::string("a file of that name is in the way")
                                : err != 0  ? std::string(std::strerror(err))
                                            : std::string();
        throw EInOutError("Unable to create directory \"" + dir + "\"" + (why.empty() ? "" : ": " + why));
    }
}

bool FileStream::Info(FileInfo& info) {
    info.size = Size();
    info.fileDate = GetFileDate();
    info.changeStamp = ChangeStamp();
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
    if (failure && Exists(ExcludeTrailingPathDelimiter(dir))) *failure = "it cannot be listed";
    return false;
}

OpenProbe FileSystem::ProbeExclusiveOpen(const std::string& path, FileInfo* info, std::string* failure) {
    try {
        auto f = OpenRead(path, ShareMode::Exclusive);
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
