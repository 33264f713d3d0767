#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ok {

namespace {

bool SyncPath(const std::string& path, int flags) {
    if (path.empty()) return false;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    // Some file systems (and special files) cannot be flushed at all: nothing more can be done.
    if (!ok && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP || errno == EROFS)) ok = true;
    if (::close(fd) != 0 && errno != EINTR) ok = false;
    return ok;
}

}  // namespace

bool SyncFile(const std::string& path) { return SyncPath(path, O_RDONLY); }

bool SyncDirectory(const std::string& path) {
    return SyncPath(path.empty() ? std::string(".") : path, O_RDONLY | O_DIRECTORY);
}

}  // namespace ok
