// The desktop session on a freedesktop.org system (Linux and the BSDs).
#include "platform/desktop_env.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace ok {

namespace {

std::string EnvAbsolute(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') return ExcludeTrailingPathDelimiter(v);
    return "";
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The argument vector of a child as the C calls need it; built before fork, since the child may
// only make async-signal-safe calls until it executes the program.
class CArgv {
public:
    explicit CArgv(const std::vector<std::string>& argv) : store_(argv) {
        for (auto& s : store_) ptrs_.push_back(s.data());
        ptrs_.push_back(nullptr);
    }
    char* const* get() { return ptrs_.data(); }

private:
    std::vector<std::string> store_;
    std::vector<char*> ptrs_;
};

// In the child, between fork and exec: a clean signal state and standard input from /dev/null.
void PrepareChild(int devNull) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    if (devNull >= 0) dup2(devNull, STDIN_FILENO);
}

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int WaitChild(pid_t pid, int* status, int options) {
    for (;;) {
        const pid_t r = ::waitpid(pid, status, options);
        if (r >= 0 || errno != EINTR) return static_cast<int>(r);
    }
}

bool LooksLikeUrl(const std::string& text) {
    // scheme ":" with a scheme of a letter followed by letters, digits, "+", "-" or ".".
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

}  // namespace

std::string HomeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return ExcludeTrailingPathDelimiter(h);
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return ExcludeTrailingPathDelimiter(found->pw_dir);
    return "";
}

std::string UserConfigDir() {
    std::string dir = EnvAbsolute("XDG_CONFIG_HOME");
    return dir.empty() ? HomeDir() + "/.config" : dir;
}

std::string UserDataDir() {
    std::string dir = EnvAbsolute("XDG_DATA_HOME");
    return dir.empty() ? HomeDir() + "/.local/share" : dir;
}

std::vector<std::string> SystemDataDirs() {
    std::vector<std::string> out;
    if (const char* v = std::getenv("XDG_DATA_DIRS"); v && *v) {
        std::string all = v;
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            std::string part = all.substr(start, end - start);
            if (!part.empty() && part[0] == '/') out.push_back(ExcludeTrailingPathDelimiter(part));
            start = end + 1;
        }
    }
    if (out.empty()) out = {"/usr/local/share", "/usr/share"};
    return out;
}

std::string DesktopDirFromUserDirs(const std::string& fileText, const std::string& home) {
    std::string result;
    size_t pos = 0;
    while (pos < fileText.size()) {
        size_t end = fileText.find('\n', pos);
        if (end == std::string::npos) end = fileText.size();
        std::string line = fileText.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        static const std::string key = "XDG_DESKTOP_DIR=";
        if (line.compare(i, key.size(), key) != 0) continue;
        i += key.size();
        if (i >= line.size() || line[i] != '"') continue;
        // The value in double quotes, with the shell's backslash escapes inside them.
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            char c = line[i];
            if (c == '\\' && i + 1 < line.size()) {
                value += line[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (!closed) continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            result = ExcludeTrailingPathDelimiter(home + value.substr(5));
        } else if (!value.empty() && value[0] == '/') {
            result = ExcludeTrailingPathDelimiter(value);
        } else {
            result.clear();  // a form the file format does not allow
        }
    }
    return result;
}

std::string UserDesktopDir() {
    if (!FindProgram("xdg-user-dir").empty()) {
        std::string out;
        if (RunDesktopTool({"xdg-user-dir", "DESKTOP"}, &out, 5000) == 0) {
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
            if (!out.empty() && out[0] == '/' && out.find('\n') == std::string::npos)
                return ExcludeTrailingPathDelimiter(out);
        }
    }
    const std::string home = HomeDir();
    const std::string file = UserConfigDir() + "/user-dirs.dirs";
    if (int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        std::string text;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || text.size() > (1u << 20)) break;
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        std::string dir = DesktopDirFromUserDirs(text, home);
        if (!dir.empty()) return dir;
    }
    return home + "/Desktop";
}

std::string ExecutablePath() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < buf.size()) {
            buf.resize(static_cast<size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    static const std::string deleted = " (deleted)";
    if (buf.size() > deleted.size() && buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0)
        buf.resize(buf.size() - deleted.size());
    return buf;
}

std::string FindProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
    const char* p = std::getenv("PATH");
    const std::string path = p && *p ? p : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;  // never the current folder
        const std::string candidate = IncludeTrailingPathDelimiter(dir) + name;
        if (IsExecutableFile(candidate)) return candidate;
    }
    return "";
}

int RunDesktopTool(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
    if (argv.empty()) return -1;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return -1;
    CArgv args(argv);
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int out[2] = {-1, -1};
    if (output && ::pipe2(out, O_CLOEXEC) != 0) {
        CloseFd(devNull);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        CloseFd(devNull);
        CloseFd(out[0]);
        CloseFd(out[1]);
        return -1;
    }
    if (pid == 0) {
        ::setpgid(0, 0);  // its own group, so that a timeout ends the tool with its helpers
        PrepareChild(devNull);
        if (out[1] >= 0) {
            dup2(out[1], STDOUT_FILENO);
        } else if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
        }
        if (devNull >= 0) dup2(devNull, STDERR_FILENO);
        ::execve(program.c_str(), args.get(), environ);
        _exit(127);
    }
    ::setpgid(pid, pid);
    CloseFd(devNull);
    CloseFd(out[1]);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    auto remainingMs = [&]() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    };
    bool timedOut = false;
    if (out[0] >= 0) {
        char buf[4096];
        for (;;) {
            struct pollfd pfd {out[0], POLLIN, 0};
            const int r = ::poll(&pfd, 1, remainingMs());
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                timedOut = r == 0;
                break;
            }
            const ssize_t n = ::read(out[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (output->size() < (1u << 20)) output->append(buf, static_cast<size_t>(n));
        }
        CloseFd(out[0]);
    }
    int status = 0;
    for (;;) {
        const int r = timedOut ? 0 : WaitChild(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0) return -1;
        if (timedOut || remainingMs() == 0) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);  // also when it had not yet made its own group
            WaitChild(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool StartDesktopProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    const std::string program = FindProgram(argv[0]);
    if (program.empty()) return false;
    CArgv args(argv);
    int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // The started program reports a failed exec through this pipe; a successful exec closes it.
    int err[2] = {-1, -1};
    if (::pipe2(err, O_CLOEXEC) != 0) {
        CloseFd(devNull);
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        CloseFd(devNull);
        CloseFd(err[0]);
        CloseFd(err[1]);
        return false;
    }
    if (pid == 0) {
        // The middle child leaves at once, so the program is adopted by init and reaped there.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            const int e = errno;
            (void)!::write(err[1], &e, sizeof e);
            _exit(1);
        }
        if (grandchild == 0) {
            PrepareChild(devNull);
            ::execve(program.c_str(), args.get(), environ);
            const int e = errno;
            (void)!::write(err[1], &e, sizeof e);
            _exit(127);
        }
        _exit(0);
    }
    CloseFd(devNull);
    CloseFd(err[1]);
    int status = 0;
    WaitChild(pid, &status, 0);
    int childErrno = 0;
    ssize_t n;
    do {
        n = ::read(err[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    CloseFd(err[0]);
    return n == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool OpenWithDefaultApp(const std::string& fileOrUrl) {
    if (fileOrUrl.empty()) return false;
    // A file is passed as an absolute path, so that it can never be read as an option.
    const std::string target = LooksLikeUrl(fileOrUrl) ? fileOrUrl : ExpandFileName(fileOrUrl);
    if (!FindProgram("xdg-open").empty()) return StartDesktopProgram({"xdg-open", target});
    if (!FindProgram("gio").empty()) return StartDesktopProgram({"gio", "open", target});
    return false;
}

bool MakeExecutable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    const mode_t withExec = mode | ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
    return ::chmod(path.c_str(), withExec) == 0;
}

void MarkLauncherTrusted(const std::string& path) {
    if (FindProgram("gio").empty()) return;
    RunDesktopTool({"gio", "set", ExpandFileName(path), "metadata::trusted", "true"}, nullptr, 5000);
}

void RefreshMimeDatabase(const std::string& dataDir) {
    if (FindProgram("update-mime-database").empty()) return;
    RunDesktopTool({"update-mime-database", ExpandFileName(dataDir + "/mime")}, nullptr, 60000);
}

void RefreshDesktopDatabase(const std::string& dataDir) {
    if (FindProgram("update-desktop-database").empty()) return;
    RunDesktopTool({"update-desktop-database", ExpandFileName(dataDir + "/applications")}, nullptr, 60000);
}

std::string ResolveLinks(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace ok
