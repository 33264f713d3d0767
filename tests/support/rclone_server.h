#pragma once
// A WebDAV server of rclone's on loopback (rclone serve webdav on 127.0.0.1, a port of its own,
// a folder of the test's as its store, a user and password), and an rclone configuration file
// naming it as the remote "t" (and rclone's local file system as "l"). Tests skip with the reason when rclone is not installed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace oktest {

class RcloneServer {
public:
    static constexpr const char* kUser = "ann";
    static constexpr const char* kPassword = "Pa55-word-of-the-test";

    static bool Installed() { return !ok::FindProgramOnPath("rclone").empty(); }

    // store: the served folder; config: the configuration file written. readOnly: the server
    // refuses every write.
    RcloneServer(std::string store, std::string config, bool readOnly = false)
        : store_(std::move(store)), config_(std::move(config)), readOnly_(readOnly) {
        std::filesystem::create_directories(store_);
        Start();
    }
    ~RcloneServer() { Stop(); }

    // Starts the server (again, on the same store; the configuration names the new port).
    void Start() {
        const std::string log = config_ + ".serve.log";
        std::filesystem::remove(log);
        // Made before the fork: the child of a process with threads only execs.
        std::vector<std::string> args{"rclone", "serve", "webdav", "--addr", "127.0.0.1:0", "--user", kUser,
                                      "--pass", kPassword, "--config", "/dev/null", store_};
        if (readOnly_) args.insert(args.end() - 1, "--read-only");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::execvp("rclone", argv.data());
            ::_exit(127);
        }
        // "WebDav Server started on http://127.0.0.1:PORT/"
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string url;
        while (url.empty() && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const size_t at = text.find("http://127.0.0.1:");
            if (at != std::string::npos) {
                const size_t end = text.find('/', at + 7);
                if (end != std::string::npos) url = text.substr(at, end - at + 1);
            }
            if (url.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(url.empty()) << "rclone serve webdav did not start";
        url_ = url;
        WriteConfig();
    }

    // Ends the server at once, as a dead machine or a dropped connection would.
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    void Stop() { Kill(); }

    const std::string& Url() const { return url_; }
    const std::string& Store() const { return store_; }
    const std::string& Config() const { return config_; }
    // The password as rclone's configuration keeps it (obscured, not encrypted): it must not
    // reach a log either.
    const std::string& ObscuredPassword() const { return obscured_; }

private:
    void WriteConfig() {
        if (obscured_.empty()) {
            std::string out;
            ok::RunAndCapture({"rclone", "obscure", kPassword}, 10000, &out);
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
            obscured_ = out;
        }
        // Whole or not at all: rclone may be reading it meanwhile.
        {
            std::ofstream c(config_ + ".new", std::ios::trunc);
            c << "[t]\ntype = webdav\nurl = " << url_ << "\nvendor = other\nuser = " << kUser
              << "\npass = " << obscured_ << "\n[l]\ntype = local\n";
        }
        std::filesystem::rename(config_ + ".new", config_);
    }

    std::string store_, config_;
    bool readOnly_;
    pid_t pid_ = -1;
    std::string url_;
    std::string obscured_;
};

}  // namespace oktest
