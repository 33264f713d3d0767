#pragma once
// Small helpers shared by the tests: a temporary folder that removes itself, whole-file reads and
// writes, and a deterministic byte generator for corpora.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oktest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // The folder's path, without a trailing separator.
    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes);
void WriteAll(const std::string& path, const std::string& text);
std::vector<uint8_t> Bytes(const std::string& text);
// Pseudo-random bytes, the same for the same seed on every machine.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);

// Runs work in a child process without root's privileges (user and group 65534 when the tests
// run as root, as CI does), so that file permissions hold there as they do for a user. Returns
// what work returned, or nullopt when the child could not run it. Make the files work needs
// reachable first (ShareWithEveryone).
std::optional<std::string> RunUnprivileged(const std::function<std::string()>& work);
// Gives every user access to the folder and everything below it (folders 0777, files 0666).
void ShareWithEveryone(const std::string& path);

}  // namespace oktest
