#pragma once
// A scratch session for the desktop tests: HOME, XDG_CONFIG_HOME and XDG_DATA_HOME point into a
// fresh temporary folder for one test (with a Desktop folder in it), and every variable changed
// is put back afterwards, so tests do not see each other's files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "app/app_core.h"
#include "desktop/desktop_places.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"

namespace oktest {

// Sets environment variables for its lifetime and restores the old values.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, old] : saved_) {
            if (old) {
                ::setenv(name.c_str(), old->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        ::unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name) {
        if (saved_.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

class DesktopSession : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("HOME", home.path());
        env.Set("XDG_CONFIG_HOME", home / "config");
        env.Set("XDG_DATA_HOME", home / "data");
        env.Unset("XDG_DESKTOP_DIR");
        std::filesystem::create_directories(DesktopDir());
        places = ok::CurrentDesktopPlaces();
        // A program path that needs quoting itself; the optional tools stay off unless a test
        // is about them.
        places.program = home / "opt/omni keep/bin/tesmol";
        places.runTools = false;
    }

    std::string DesktopDir() const { return home / "Desktop"; }
    std::string Text(const std::string& path) const {
        const auto bytes = ReadAll(path);
        return std::string(bytes.begin(), bytes.end());
    }
    static bool IsExecutable(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

    TempDir home;
    ScopedEnv env;
    ok::DesktopPlaces places;
    ScriptedUi ui;
    ok::AppCore core{ui};
};

// Waits up to 10 seconds for a file that a started program writes.
inline bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        if (std::filesystem::exists(path)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it finish writing
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace oktest
