#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>

namespace ok {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The argument vector as exec wants it. Built before fork: the child of a threaded process may
// only make async-signal-safe calls, so nothing is allocated after the fork.
struct ExecArgs {
    std::string file;
    std::vector<char*> argv;
    int maxFd = 1024;  // the highest descriptor number that may be open
};

bool PrepareExec(const std::vector<std::string>& args, ExecArgs& out) {
    if (args.empty() || args[0].empty()) return false;
    out.file = FindProgramOnPath(args[0]);
    if (out.file.empty()) return false;
    out.argv.clear();
    for (const auto& a : args) out.argv.push_back(const_cast<char*>(a.c_str()));
    out.argv.push_back(nullptr);
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        out.maxFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    return true;
}

// In a child: closes every descriptor from `from` up, except keep (-1: none), so that the
// program started inherits no open file of ours, and with it none of the locks that mark our
// files as in use.
void CloseDescriptorsFrom(int from, int keep, int maxFd) {
    auto closeRange = [maxFd](int lo, int hi) {
        if (lo > hi) return;
        if (close_range(static_cast<unsigned>(lo), static_cast<unsigned>(hi), 0) == 0) return;
        for (int fd = lo; fd <= hi && fd <= maxFd; ++fd) close(fd);
    };
    if (keep >= from) {
        closeRange(from, keep - 1);
        closeRange(keep + 1, INT_MAX);
    } else {
        closeRange(from, INT_MAX);
    }
}

// In a child: the signal mask and the handling of SIGPIPE back to their defaults, which the
// program started expects (this process may block signals in its threads or ignore SIGPIPE).
void ResetSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
}

// In a child: standard input and error to /dev/null; standard output to stdoutFd, or to
// /dev/null when it is -1.
void RedirectToDevNull(int stdoutFd) {
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(stdoutFd >= 0 ? stdoutFd : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO) close(null);
    }
}

}  // namespace

std::string FindProgramOnPath(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
    const char* env = std::getenv("PATH");
    const std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (IsExecutableFile(candidate)) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

bool SpawnDetached(const std::vector<std::string>& args) {
    ExecArgs ex;
    if (!PrepareExec(args, ex)) return false;
    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) _exit(grandchild < 0 ? 1 : 0);
        ResetSignals();
        RedirectToDevNull(-1);
        CloseDescriptorsFrom(3, report[1], ex.maxFd);
        execv(ex.file.c_str(), ex.argv.data());
        const int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return n == 0;  // end of file without a report: the exec succeeded
}

int RunAndCapture(const std::vector<std::string>& args, int timeoutMs, std::string* output) {
    ExecArgs ex;
    if (!PrepareExec(args, ex)) return -1;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    if (child == 0) {
        setpgid(0, 0);
        ResetSignals();
        RedirectToDevNull(out[1]);
        CloseDescriptorsFrom(3, -1, ex.maxFd);
        execv(ex.file.c_str(), ex.argv.data());
        _exit(127);
    }
    setpgid(child, child);
    close(out[1]);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    bool timedOut = false;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            timedOut = true;
            break;
        }
        if (r == 0) continue;
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (n == 0) break;  // the program closed its output (it ended, as a rule)
        if (output) output->append(buf, static_cast<size_t>(n));
    }
    close(out[0]);

    int status = 0;
    if (!timedOut) {
        // The output is closed; give the program the rest of the time to end.
        for (;;) {
            const pid_t w = waitpid(child, &status, WNOHANG);
            if (w == child) break;
            if (w < 0 && errno != EINTR) return -1;
            if (Clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            usleep(2000);
        }
    }
    if (timedOut) {
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return -1;
    }
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace ok
