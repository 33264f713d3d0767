#pragma once
// Stand-ins for system tools in tests: a folder of small shell scripts that record how they were
// called, put alone on PATH for the stub's lifetime. Every call appends its program name and
// each argument on lines of their own to one record file, so a test sees exactly which argument
// vector a tool would have received.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace oktest {

class StubPrograms {
public:
    StubPrograms() {
        const char* path = std::getenv("PATH");
        if (path) savedPath_ = path;
        setenv("PATH", dir_.path().c_str(), 1);
    }
    ~StubPrograms() {
        if (savedPath_) setenv("PATH", savedPath_->c_str(), 1);
        else unsetenv("PATH");
    }
    StubPrograms(const StubPrograms&) = delete;
    StubPrograms& operator=(const StubPrograms&) = delete;

    const std::string& Dir() const { return dir_.path(); }

    // A tool that records its call, writes output to standard output and ends with status.
    void Add(const std::string& name, int status = 0, const std::string& output = "") {
        const std::string file = dir_ / name;
        std::ofstream script(file, std::ios::trunc);
        script << "#!/bin/sh\n"
               << "{ printf 'CALL %s\\n' \"${0##*/}\"; for a in \"$@\"; do printf 'ARG %s\\n' \"$a\"; done; "
               << "printf 'END\\n'; } >> '" << LogPath() << "'\n";
        if (!output.empty()) script << "printf '%s' '" << output << "'\n";
        script << "exit " << status << "\n";
        script.close();
        chmod(file.c_str(), 0755);
    }

    // Every recorded call: the program name followed by its arguments.
    std::vector<std::vector<std::string>> Calls() const {
        std::vector<std::vector<std::string>> calls;
        std::ifstream in(LogPath());
        std::string line;
        std::vector<std::string> current;
        while (std::getline(in, line)) {
            if (line.rfind("CALL ", 0) == 0) current = {line.substr(5)};
            else if (line.rfind("ARG ", 0) == 0) current.push_back(line.substr(4));
            else if (line == "END") calls.push_back(current);
        }
        return calls;
    }

    // Waits (for a detached tool) until n calls are recorded or timeoutMs passed.
    bool WaitForCalls(size_t n, int timeoutMs = 10000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Calls().size() < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    std::string LogPath() const { return dir_ / "calls.log"; }

    TempDir dir_;
    std::optional<std::string> savedPath_;
};

}  // namespace oktest
