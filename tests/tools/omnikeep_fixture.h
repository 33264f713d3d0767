#pragma once
// A source folder of a few files, a backup set naming it, a destination and a program folder,
// for the tests that run the omnikeep binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/support/test_support.h"

namespace oktest {

class OmnikeepCommand : public ::testing::Test {
protected:
    OmnikeepCommand() {
        src = tmp / "src/";
        dest = tmp / "dest/";
        home = tmp / "home/";
        std::filesystem::create_directories(dest);
        std::filesystem::create_directories(home);
        Write("notes.txt", std::string(3000, 'n') + " end");
        Write("README", "no extension\n");
        Write("empty.dat", "");
        WriteAll(src + "noise.bin", RandomBytes(50000, 7));
        Write("sub/deeper/one.txt", "one");
        Write("sub/two words.txt", "two words");
        // An old date survives the round trip.
        ok::FatDateFields f{1999, 12, 31, 23, 58, 30};
        ok::Fs().SetFileDate(src + "README", ok::PackFileDate(f));
        WriteAll(tmp / "home.set", std::string(src + "*\r\n"));
    }

    void Write(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(src + rel).parent_path());
        WriteAll(src + rel, text);
    }

    // Runs omnikeep with its own program folder; password, when given, is readable on fd 5.
    CommandResult Run(const std::vector<std::string>& args, const std::string* password = nullptr) {
        return RunOmnikeep(args, home, tmp.path(), password);
    }

    static std::string Text(const std::string& path) { return TextOf(path); }

    CommandResult Backup(const std::vector<std::string>& extra = {}, const std::string* password = nullptr) {
        std::vector<std::string> args{"backup", tmp / "home.set", dest};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args, password);
    }

    TempDir tmp;
    std::string src, dest, home;
};

}  // namespace oktest
