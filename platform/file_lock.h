#pragma once
// Advisory locks held on a file for a while (flock). A backup holds one on its set's name at the
// destination, so that two runs of one set into one folder cannot meet; an archive operation
// holds one in its folder of temporary files, so that a later run can tell that folder from one a
// killed run left behind.
#include <memory>
#include <string>

namespace ok {

class FileLock {
public:
    // Takes an exclusive lock on the file at path, making it (empty) when it is missing. nullptr
    // when another holder has it. Throws EFCreateError when the file cannot be made or opened.
    static std::unique_ptr<FileLock> TryAcquire(const std::string& path);

    // Releases the lock; the file stays.
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Removes the file while the lock is still held (so nobody can take a lock on a file that is
    // about to go), then releases it.
    void RemoveAndRelease();
    const std::string& Path() const { return path_; }

private:
    FileLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_;
    std::string path_;
};

}  // namespace ok
