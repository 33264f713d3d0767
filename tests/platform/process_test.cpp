// Starting other programs: the PATH lookup, arguments that reach the program unchanged, exit
// status and output, the time limit, and detached starts.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include "platform/process_info.h"
#include "tests/support/stub_programs.h"

namespace {

// The bare name resolves to the stub's folder, so that folder is on PATH while the stubs exist.
TEST(FindProgramOnPath, LooksThroughPathForExecutableFiles) {
    oktest::StubPrograms stubs;
    stubs.Add("tool");
    oktest::WriteAll(stubs.Dir() + "/plain", std::string("not executable"));
    EXPECT_EQ(ok::FindProgramOnPath("tool"), stubs.Dir() + "/tool");
    EXPECT_EQ(ok::FindProgramOnPath("plain"), "");
    EXPECT_EQ(ok::FindProgramOnPath("missing"), "");
    EXPECT_EQ(ok::FindProgramOnPath(""), "");
    // A name that already holds a path is returned as it is when it can be run.
    EXPECT_EQ(ok::FindProgramOnPath(stubs.Dir() + "/tool"), stubs.Dir() + "/tool");
}

TEST(RunAndCapture, PassesEveryArgumentUnchangedAndReturnsStatusAndOutput) {
    oktest::StubPrograms stubs;
    stubs.Add("tool", 3, "printed");
    // Each argument would be changed, split, dropped or run if a shell saw it: spaces, quotes,
    // command substitution, an empty string and a leading dash.
    const std::vector<std::string> argv{"tool", "a b", "\"quoted\"", "'single'", "$(touch x); rm -rf y", "`z`", "",
                                        "-r"};
    std::string out;
    EXPECT_EQ(ok::RunAndCapture(argv, 10000, &out), 3);
    EXPECT_EQ(out, "printed");
    ASSERT_EQ(stubs.Calls().size(), 1u);
    // The recorded call includes the program name as its first element, so the whole vector can be
    // compared.
    EXPECT_EQ(stubs.Calls()[0], argv);
    // The file "x" would appear if the touch inside the argument had been run.
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(RunAndCapture, ReportsAProgramThatIsMissingOrTooSlow) {
    oktest::StubPrograms stubs;
    EXPECT_EQ(ok::RunAndCapture({"missing"}, 1000), -1);
    // An empty argument list names no program and gives the same -1 as a missing one.
    EXPECT_EQ(ok::RunAndCapture({}, 1000), -1);
    const std::string slow = stubs.Dir() + "/slow";
    {
        std::ofstream s(slow);
        // The exec replaces the shell with sleep, so the time limit acts on the sleeping process
        // itself and no child of a shell is left behind. It would run 30 seconds against a limit
        // of 200 milliseconds.
        s << "#!/bin/sh\nexec /bin/sleep 30\n";
    }
    chmod(slow.c_str(), 0755);
    EXPECT_EQ(ok::RunAndCapture({"slow"}, 200), -1);
}

TEST(SpawnDetached, StartsTheProgramAndReportsWhatCannotStart) {
    oktest::StubPrograms stubs;
    stubs.Add("tool");
    EXPECT_TRUE(ok::SpawnDetached({"tool", "one arg", "two"}));
    // A detached start returns without waiting for the program, so the test waits for the call to
    // be recorded before reading it.
    ASSERT_TRUE(stubs.WaitForCalls(1));
    EXPECT_EQ(stubs.Calls()[0], (std::vector<std::string>{"tool", "one arg", "two"}));
    EXPECT_FALSE(ok::SpawnDetached({"missing"}));
    EXPECT_FALSE(ok::SpawnDetached({}));
    // An executable file the system cannot run.
    const std::string broken = stubs.Dir() + "/broken";
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // "ELF" is one.
    oktest::WriteAll(broken, std::string("\x7f" "ELF not really"));
    chmod(broken.c_str(), 0755);
    EXPECT_FALSE(ok::SpawnDetached({"broken"}));
}

// A stand-in that records the descriptors it was started with.
std::vector<std::string> DescriptorsOfAStartedProgram(oktest::StubPrograms& stubs, bool detached) {
    const std::string record = stubs.Dir() + "/fds.txt";
    const std::string tool = stubs.Dir() + "/fds";
    {
        std::ofstream s(tool);
        // The script lists the entries of its own descriptor folder, one number a line, and
        // creates the .done file only after the list is complete.
        s << "#!/bin/sh\nfor f in /proc/$$/fd/*; do printf '%s\\n' \"${f##*/}\"; done > '" << record
          << ".part'\nprintf done > '" << record << ".done'\n";
    }
    chmod(tool.c_str(), 0755);
    if (detached) {
        EXPECT_TRUE(ok::SpawnDetached({"fds"}));
        // Waits at most 1000 * 10 ms = 10 seconds. It looks for .done, not .part, because .part
        // exists before it is fully written.
        for (int i = 0; i < 1000 && !std::filesystem::exists(record + ".done"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else {
        EXPECT_EQ(ok::RunAndCapture({"fds"}, 10000), 0);
    }
    std::vector<std::string> fds;
    std::ifstream in(record + ".part");
    for (std::string line; std::getline(in, line);) fds.push_back(line);
    // Removed so that a later call with the same folder waits for its own run and does not take
    // this one's marker.
    std::filesystem::remove(record + ".done");
    return fds;
}

TEST(StartedPrograms, InheritNoOpenFileOfOurs) {
    oktest::StubPrograms stubs;
    oktest::TempDir tmp;
    oktest::WriteAll(tmp / "held", std::string("x"));
    const int held = open((tmp / "held").c_str(), O_RDONLY);  // inheritable on purpose
    // Numbers 0 to 2 are the standard streams, which a started program has anyway; finding one of
    // those would prove nothing about this file.
    ASSERT_GE(held, 3);
    for (bool detached : {false, true}) {
        const auto fds = DescriptorsOfAStartedProgram(stubs, detached);
        // An empty list would pass the next check without testing anything, so the script must
        // have recorded something.
        ASSERT_FALSE(fds.empty()) << detached;
        EXPECT_EQ(std::count(fds.begin(), fds.end(), std::to_string(held)), 0) << detached;
    }
    close(held);
}

TEST(ProcessInfo, KnowsTheExecutableAndTheEnvironment) {
    const std::string exe = ok::RunningExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_NE(exe.find("process_test"), std::string::npos);
    setenv("OK_PROCESS_TEST_VAR", "", 1);
    // A variable set to an empty string is reported as present, unlike one that is not set.
    EXPECT_EQ(ok::EnvironmentVariable("OK_PROCESS_TEST_VAR"), std::optional<std::string>(""));
    unsetenv("OK_PROCESS_TEST_VAR");
    EXPECT_EQ(ok::EnvironmentVariable("OK_PROCESS_TEST_VAR"), std::nullopt);
    EXPECT_FALSE(ok::UserHomeFolder().empty());
    oktest::TempDir tmp;
    EXPECT_TRUE(ok::FolderIsWritable(tmp.path()));
    EXPECT_FALSE(ok::FolderIsWritable(tmp / "missing"));
    oktest::WriteAll(tmp / "file", std::string("x"));
    // An existing writable file is still no folder, so the answer is false.
    EXPECT_FALSE(ok::FolderIsWritable(tmp / "file"));
}

}  // namespace
