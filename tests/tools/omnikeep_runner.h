#pragma once
// Runs the built omnikeep binary as a process, with a program folder and a temporary folder of
// the test's own, and collects its exit status and output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace oktest {

struct CommandResult {
    int status = -1;
    std::string out, err;
};

inline std::string TextOf(const std::string& path) {
    if (!std::filesystem::exists(path)) return "";
    const auto b = ReadAll(path);
    return std::string(b.begin(), b.end());
}

// A started omnikeep process; its standard output and error go to files in outDir.
class OmnikeepProcess {
public:
    // home: OMNIKEEP_HOME; tmpDir: TMPDIR and the folder of the output files. When password is
    // given, it is readable as one line on file descriptor 5. inChild, when given, runs in the
    // child just before the program starts (a limit, another standard output).
    OmnikeepProcess(const std::vector<std::string>& args, const std::string& home, const std::string& tmpDir,
                    const std::string* password = nullptr, const std::function<void()>& inChild = nullptr)
        : outPath_(tmpDir + "/stdout.txt"), errPath_(tmpDir + "/stderr.txt") {
        int pipeFds[2] = {-1, -1};
        if (password) {
            EXPECT_EQ(::pipe(pipeFds), 0);
            const std::string line = *password + "\n";
            EXPECT_EQ(::write(pipeFds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
            ::close(pipeFds[1]);
        }
        std::vector<std::string> argv{OMNIKEEP_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            const int o = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int e = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(o, 1);
            ::dup2(e, 2);
            ::dup2(in, 0);
            if (password) ::dup2(pipeFds[0], 5);
            ::setenv("OMNIKEEP_HOME", home.c_str(), 1);
            ::setenv("TMPDIR", tmpDir.c_str(), 1);
            if (inChild) inChild();
            std::vector<char*> cargs;
            for (auto& a : argv) cargs.push_back(a.data());
            cargs.push_back(nullptr);
            ::execv(cargs[0], cargs.data());
            ::_exit(127);
        }
        if (password) ::close(pipeFds[0]);
    }
    OmnikeepProcess(const OmnikeepProcess&) = delete;
    OmnikeepProcess& operator=(const OmnikeepProcess&) = delete;
    ~OmnikeepProcess() {
        if (pid_ > 0) Kill();
    }

    pid_t Pid() const { return pid_; }
    // True while the process has not ended.
    bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    CommandResult Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        CommandResult r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = TextOf(outPath_);
        r.err = TextOf(errPath_);
        // Never a crash or an uncaught exception's trace.
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        EXPECT_LT(r.status, 128) << r.err;
        return r;
    }

private:
    std::string outPath_, errPath_;
    pid_t pid_ = -1;
};

inline CommandResult RunOmnikeep(const std::vector<std::string>& args, const std::string& home,
                                 const std::string& tmpDir, const std::string* password = nullptr) {
    OmnikeepProcess p(args, home, tmpDir, password);
    return p.Wait();
}

// omnikeep on a pseudo-terminal of 100 columns, its standard input, output and error.
struct TerminalRun {
    int status = -1;
    std::string screen;  // every byte the terminal got, as it got them
    double seconds = 0;  // from the start to the end
};

struct TerminalOptions {
    // Told of the screen so far each time more came; what it returns is typed (once, the first
    // time it returns text).
    std::function<std::string(const std::string& screen)> type;
    // When set, the process runs in stretches of this many milliseconds, stopped for 40 ms in
    // between, as on a machine slowed down: a quick run lasts long enough for its progress to
    // be seen.
    int runningMs = 0;
};

inline TerminalRun RunOmnikeepOnTerminal(const std::vector<std::string>& args, const std::string& home,
                                         const std::string& tmpDir, const TerminalOptions& options = {}) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    std::vector<std::string> argv{OMNIKEEP_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    winsize size{};
    size.ws_row = 30;
    size.ws_col = 100;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    EXPECT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("OMNIKEEP_HOME", home.c_str(), 1);
        ::setenv("TMPDIR", tmpDir.c_str(), 1);
        ::setenv("TERM", "xterm", 1);
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
    TerminalRun r;
    bool typed = false, stopped = false;
    Clock::time_point switchAt = Clock::now() + std::chrono::milliseconds(options.runningMs);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
    for (;;) {
        if (options.runningMs > 0 && Clock::now() >= switchAt) {
            stopped = !stopped;
            ::kill(pid, stopped ? SIGSTOP : SIGCONT);
            switchAt = Clock::now() + std::chrono::milliseconds(stopped ? 40 : options.runningMs);
        }
        pollfd p{master, POLLIN, 0};
        const int ready = ::poll(&p, 1, options.runningMs > 0 ? 1 : 10);
        if (Clock::now() > deadline) break;
        if (ready == 0) continue;
        char buf[4096];
        const ssize_t n = ready < 0 ? -1 : ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program and its terminal are gone
        r.screen.append(buf, static_cast<size_t>(n));
        if (!typed && options.type) {
            const std::string text = options.type(r.screen);
            if (!text.empty()) {
                typed = true;
                EXPECT_EQ(::write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            }
        }
    }
    if (stopped) ::kill(pid, SIGCONT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return r;
}

// What a terminal shows of screen, line by line: a carriage return goes back to the line's
// start, ESC [ K erases to its end, and other bytes are written over what stood there. The line
// not ended by a line feed is the last one.
inline std::vector<std::string> ShownLines(const std::string& screen) {
    std::vector<std::string> lines;
    std::string line;
    size_t column = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
        const char c = screen[i];
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
            column = 0;
        } else if (c == '\x1b' && screen.compare(i, 3, "\x1b[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else {
            if (column < line.size()) line[column] = c;
            else line.push_back(c);
            ++column;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace oktest
