#pragma once
// Runs the built omnikeep binary as a process, with a program folder and a temporary folder of
// the test's own, and collects its exit status and output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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
    // given, it is readable as one line on file descriptor 5.
    OmnikeepProcess(const std::vector<std::string>& args, const std::string& home, const std::string& tmpDir,
                    const std::string* password = nullptr)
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

}  // namespace oktest
