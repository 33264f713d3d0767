// Starting other programs: the PATH lookup, arguments that reach the program unchanged, exit
// status and output, the time limit, and detached starts.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/process_info.h"
#include "tests/support/stub_programs.h"

namespace {

TEST(FindProgramOnPath, LooksThroughPathForExecutableFiles) {
    oktest::StubPrograms stubs;
    stubs.Add("tool");
    oktest::WriteAll(stubs.Dir() + "/plain", std::string("not executable"));
    EXPECT_EQ(ok::FindProgramOnPath("tool"), stubs.Dir() + "/tool");
    EXPECT_EQ(ok::FindProgramOnPath("plain"), "");
    EXPECT_EQ(ok::FindProgramOnPath("missing"), "");
    EXPECT_EQ(ok::FindProgramOnPath(""), "");
    EXPECT_EQ(ok::FindProgramOnPath(stubs.Dir() + "/tool"), stubs.Dir() + "/tool");
}

TEST(RunAndCapture, PassesEveryArgumentUnchangedAndReturnsStatusAndOutput) {
    oktest::StubPrograms stubs;
    stubs.Add("tool", 3, "printed");
    const std::vector<std::string> argv{"tool", "a b", "\"quoted\"", "'single'", "$(touch x); rm -rf y", "`z`", "",
                                        "-r"};
    std::string out;
    EXPECT_EQ(ok::RunAndCapture(argv, 10000, &out), 3);
    EXPECT_EQ(out, "printed");
    ASSERT_EQ(stubs.Calls().size(), 1u);
    EXPECT_EQ(stubs.Calls()[0], argv);
    EXPECT_FALSE(std::filesystem::exists("x"));
}

TEST(RunAndCapture, ReportsAProgramThatIsMissingOrTooSlow) {
    oktest::StubPrograms stubs;
    EXPECT_EQ(ok::RunAndCapture({"missing"}, 1000), -1);
    EXPECT_EQ(ok::RunAndCapture({}, 1000), -1);
    const std::string slow = stubs.Dir() + "/slow";
    {
        std::ofstream s(slow);
        s << "#!/bin/sh\nexec /bin/sleep 30\n";
    }
    chmod(slow.c_str(), 0755);
    EXPECT_EQ(ok::RunAndCapture({"slow"}, 200), -1);
}

TEST(SpawnDetached, StartsTheProgramAndReportsWhatCannotStart) {
    oktest::StubPrograms stubs;
    stubs.Add("tool");
    EXPECT_TRUE(ok::SpawnDetached({"tool", "one arg", "two"}));
    ASSERT_TRUE(stubs.WaitForCalls(1));
    EXPECT_EQ(stubs.Calls()[0], (std::vector<std::string>{"tool", "one arg", "two"}));
    EXPECT_FALSE(ok::SpawnDetached({"missing"}));
    EXPECT_FALSE(ok::SpawnDetached({}));
    // An executable file the system cannot run.
    const std::string broken = stubs.Dir() + "/broken";
    oktest::WriteAll(broken, std::string("\x7f" "ELF not really"));
    chmod(broken.c_str(), 0755);
    EXPECT_FALSE(ok::SpawnDetached({"broken"}));
}

TEST(ProcessInfo, KnowsTheExecutableAndTheEnvironment) {
    const std::string exe = ok::RunningExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_NE(exe.find("process_test"), std::string::npos);
    setenv("OK_PROCESS_TEST_VAR", "", 1);
    EXPECT_EQ(ok::EnvironmentVariable("OK_PROCESS_TEST_VAR"), std::optional<std::string>(""));
    unsetenv("OK_PROCESS_TEST_VAR");
    EXPECT_EQ(ok::EnvironmentVariable("OK_PROCESS_TEST_VAR"), std::nullopt);
    EXPECT_FALSE(ok::UserHomeFolder().empty());
    oktest::TempDir tmp;
    EXPECT_TRUE(ok::FolderIsWritable(tmp.path()));
    EXPECT_FALSE(ok::FolderIsWritable(tmp / "missing"));
    oktest::WriteAll(tmp / "file", std::string("x"));
    EXPECT_FALSE(ok::FolderIsWritable(tmp / "file"));
}

}  // namespace
