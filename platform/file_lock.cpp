#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"

namespace ok {

std::unique_ptr<FileLock> FileLock::TryAcquire(const std::string& path) {
    // A holder that removes the file as it lets go leaves a lock on a file without a name: the
    // lock taken counts only when the file is still the one at path.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Read access is enough for flock, so another user may take the lock on a shared folder.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT, 0644);
        if (fd < 0) {
            throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EWOULDBLOCK || err == EINTR) return nullptr;
            throw EFCreateError("Cannot lock file \"" + path + "\". " + std::strerror(err));
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return std::unique_ptr<FileLock>(new FileLock(fd, path));
        ::close(fd);
    }
    return nullptr;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

void FileLock::RemoveAndRelease() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace ok
