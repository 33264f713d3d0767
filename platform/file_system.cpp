#include "platform/file_system.h"

#include <atomic>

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
    if (!CreateDirectory(dir) && !DirectoryExists(dir))
        throw EInOutError("Unable to create directory \"" + dir + "\"");
}

bool FileSystem::CanOpenExclusive(const std::string& path) {
    try {
        auto f = OpenRead(path, ShareMode::Exclusive);
        f->Close();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace ok
