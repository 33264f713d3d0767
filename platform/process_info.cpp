/*
 * Answers questions about the running process from the system itself: the affinity mask,
 * /proc/self/exe, the environment and the password entry. The functions share no state and report
 * failure through their result, never by an exception of their own.
 */
#include "platform/process_info.h"

#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace ok {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // Reached when the mask cannot be read, for instance because the kernel's is larger than
    // cpu_set_t. hardware_concurrency may return 0 for "unknown", hence the 1.
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

std::string RunningExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        // readlink cuts a long target silently and adds no terminator, so a result that fills the
        // buffer may be incomplete and is read again with twice the room, from 4096 bytes up to 1
        // MiB.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() >= (1u << 20)) return "";
        buf.resize(buf.size() * 2);
    }
}

std::optional<std::string> EnvironmentVariable(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

std::string UserHomeFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "";
}

bool FolderIsWritable(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Creating an entry in a folder takes search permission as well as write permission.
    return access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace ok
