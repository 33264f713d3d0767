// The unattended auto mode started as a process with no display: it backs up every file of the
// set, writes SETNAME.log and SETNAME.tim in the program folder, writes no settings file, and
// tells by its exit status whether every file was written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/text_file.h"
#include "segment/seg_archiver.h"
#include "tests/support/test_support.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

struct Launch {
    std::string program = OK_TESMOL;
    // Set: the program folder comes from OMNIKEEP_HOME = home/prog; else from XDG_CONFIG_HOME =
    // home/config (or the executable's folder for a portable install).
    bool programFolderGiven = true;
    std::string* out = nullptr;  // standard output, when wanted
};

// Runs the program with the given arguments in an environment without a display, whose home and
// program folder lie in home. Returns the exit status.
int RunTesmol(const std::vector<std::string>& args, const std::string& home, std::string* errors,
              const Launch& launch = {}) {
    auto replaced = [](const std::string& v) {
        for (const char* name :
             {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=", "HOME=", "OMNIKEEP_HOME=", "XDG_CONFIG_HOME="})
            if (v.rfind(name, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.push_back(*e);
    env.push_back("HOME=" + home);
    if (launch.programFolderGiven) env.push_back("OMNIKEEP_HOME=" + home + "/prog");
    else env.push_back("XDG_CONFIG_HOME=" + home + "/config");
    std::vector<char*> envp, argv;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = launch.program;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string errFile = home + "/stderr.txt";
    const std::string outFile = home + "/stdout.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (errors) {
        std::ifstream in(errFile);
        errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (launch.out) {
        std::ifstream in(outFile);
        launch.out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class AutoMode : public ::testing::Test {
protected:
    AutoMode() {
        src = tmp / "my files/";
        dest = tmp / "backup disk/";
        fs::create_directories(src + "sub");
        fs::create_directories(dest);
        fs::create_directories(tmp / "prog");
        oktest::WriteAll(src + "a.txt", std::string(3000, 'a'));
        oktest::WriteAll(src + "sub/b.doc", std::string("bee"));
        oktest::WriteAll(src + "README", std::string("no dot"));
        setFile = tmp / "week.set";
        ok::WriteTextLines(setFile, {src + "*"});
    }
    oktest::TempDir tmp;
    std::string src, dest, setFile;
};

}  // namespace

TEST_F(AutoMode, BacksUpTheSetWithoutADisplayAndEnds) {
    std::string errors;
    const int status = RunTesmol({"auto", "lzh5", "same", "subdir", dest, setFile}, tmp.path(), &errors);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(fs::exists(dest + "week.001")) << errors;
    const std::string prog = tmp / "prog/";
    ASSERT_TRUE(fs::exists(prog + "WEEK.log"));
    EXPECT_TRUE(fs::exists(prog + "WEEK.tim"));
    const auto log = ok::ReadTextLines(prog + "WEEK.log");
    EXPECT_EQ(log.size(), 3u) << "three Compressing lines and no summary";
    for (const auto& line : log) EXPECT_EQ(line.rfind("Compressing ", 0), 0u) << line;
    EXPECT_FALSE(fs::exists(prog + "tesmol64.ini")) << "an auto run writes no settings file";
    EXPECT_FALSE(fs::exists(prog + "options64.ini"));
}

TEST_F(AutoMode, AFileLeftOutGivesANonZeroStatus) {
    const std::string held = src + "a.txt";
    const int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::string errors;
    const int status = RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, tmp.path(), &errors);
    ::close(fd);
    EXPECT_EQ(status, 3) << "written, with files left out";
    const auto log = ok::ReadTextLines(tmp / "prog/WEEK.log");
    bool said = false;
    for (const auto& line : log) said |= line.find("Left out " + held) == 0;
    EXPECT_TRUE(said) << "the log says which file was left out and why";
}

TEST_F(AutoMode, AMissingSetRunsEmptyAndOtherWordsSelectNothing) {
    std::string errors;
    EXPECT_EQ(RunTesmol({"auto", "rle", "maybe", "subdir", dest, setFile}, tmp.path(), &errors), 0) << errors;
    EXPECT_FALSE(fs::exists(dest + "week.001")) << "\"maybe\" selects no file";
    EXPECT_TRUE(ok::ReadTextLines(tmp / "prog/WEEK.log").empty());
    EXPECT_TRUE(fs::exists(tmp / "prog/WEEK.tim"));
}

// An installed program never writes beside itself, even where it could (root, a writable
// folder): its files go to the configuration folder. A folder marked portable keeps them.
TEST_F(AutoMode, AnInstalledProgramKeepsItsFilesInTheConfigFolder) {
    const std::string bin = tmp / "bin/";
    fs::create_directories(bin);
    fs::copy_file(OK_TESMOL, bin + "tesmol");
    fs::permissions(bin + "tesmol", fs::perms::owner_all, fs::perm_options::add);
    Launch installed;
    installed.program = bin + "tesmol";
    installed.programFolderGiven = false;
    std::string errors;
    EXPECT_EQ(RunTesmol({"auto", "lzh5", "same", "subdir", dest, setFile}, tmp.path(), &errors, installed), 0) << errors;
    EXPECT_TRUE(fs::exists(tmp / "config/omni-keep/WEEK.log")) << errors;
    std::vector<std::string> beside;
    for (const auto& e : fs::directory_iterator(bin)) beside.push_back(e.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"tesmol"}) << "nothing written beside the executable";

    oktest::WriteAll(bin + "portable", std::string());
    EXPECT_EQ(RunTesmol({"auto", "lzh5", "same", "subdir", dest, setFile}, tmp.path(), &errors, installed), 0) << errors;
    EXPECT_TRUE(fs::exists(bin + "WEEK.log")) << "a portable install keeps its files beside it";
}

// Without a display the program never aborts: a wrong number of auto parameters, or any start
// that needs the window, prints why and exits 2. --help and --version need no display, open no
// window and are never taken for a file.
TEST_F(AutoMode, WithoutADisplayItSaysWhyAndEndsWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"auto", "lzh5", "same", "subdir", "/mnt/my", "disk", setFile}, 2,
         "tesmol: 1 or 6 parameters needed (example) -> auto compress changed subdir destination .set-name/location\n"},
        {{"auto"}, 2,
         "tesmol: 1 or 6 parameters needed (example) -> auto compress changed subdir destination .set-name/location\n"},
        {{setFile}, 2, "tesmol: there is no display for the window (see tesmol --help)\n"},
        {{}, 2, "tesmol: there is no display for the window (see tesmol --help)\n"},
    };
    for (const auto& c : cases) {
        std::string errors;
        EXPECT_EQ(RunTesmol(c.args, tmp.path(), &errors), c.status) << c.args.size();
        EXPECT_EQ(errors, c.err) << c.args.size();
    }
    EXPECT_FALSE(fs::exists(dest + "week.001"));
    EXPECT_FALSE(fs::exists(tmp / "prog/WEEK.log"));
}

TEST_F(AutoMode, HelpAndVersionPrintAndEnd) {
    std::string out, errors;
    Launch printed;
    printed.out = &out;
    EXPECT_EQ(RunTesmol({"--version"}, tmp.path(), &errors, printed), 0) << errors;
    EXPECT_EQ(out, "6.4\n");
    EXPECT_EQ(RunTesmol({"--help"}, tmp.path(), &errors, printed), 0) << errors;
    EXPECT_EQ(out.rfind("usage: tesmol", 0), 0u) << out;
    EXPECT_NE(out.find("tesmol auto METHOD WHICH SUBFOLDERS DESTINATION SETFILE"), std::string::npos) << out;
    EXPECT_TRUE(errors.empty()) << errors;
    EXPECT_FALSE(fs::exists(tmp / "--help")) << "never taken for a file";
}

// An unknown compression word keeps the component's method (LZH), and says so on standard error
// and in the log.
TEST_F(AutoMode, AnUnknownCompressionWordIsToldAndLZHIsUsed) {
    std::string errors;
    EXPECT_EQ(RunTesmol({"auto", "zip", "same", "subdir", dest, setFile}, tmp.path(), &errors), 0) << errors;
    const std::string text = "Unknown compression \"zip\": the archive is written with lzh";
    EXPECT_NE(errors.find(text), std::string::npos) << errors;
    const auto log = ok::ReadTextLines(tmp / "prog/WEEK.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), text), 1) << "the log says so too";
    ok::TSegArchiver reader;
    reader.SegPopUp = false;
    reader.SetSegDir(dest);
    reader.SetSegBaseName("week");
    reader.SetSegTmpDir(tmp.path());
    ok::TSegArcList arcs;
    ok::TSegHeader header;
    reader.SegReadArcList(arcs, header);
    EXPECT_EQ(header.Method, ok::coLZH);
}
