// The unattended auto mode started as a process with no display: it backs up every file of the
// set, writes SETNAME.log and SETNAME.tim in the program folder, writes no settings file, and
// tells by its exit status whether every file was written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/unattended_backup.h"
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
    std::string tmpdir;          // TMPDIR of the program, when set
    pid_t* started = nullptr;    // set: the program is started and not waited for
    std::string display;         // QT_QPA_PLATFORM of the program ("offscreen": a display nobody sees)
};

// Runs the program with the given arguments in an environment without a display (unless
// launch.display names one), whose home and
// program folder lie in home. Returns the exit status (0 when only started).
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
    if (!launch.display.empty()) env.push_back("QT_QPA_PLATFORM=" + launch.display);
    if (!launch.tmpdir.empty()) {
        env.erase(std::remove_if(env.begin(), env.end(), [](const std::string& v) { return v.rfind("TMPDIR=", 0) == 0; }),
                  env.end());
        env.push_back("TMPDIR=" + launch.tmpdir);
    }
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
    if (launch.started) {
        *launch.started = pid;
        return 0;
    }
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
    // The archive, the set's log of three Compressing lines and its elapsed time, no settings files.
    void ExpectTheSetBackedUp(const std::string& errors);
    oktest::TempDir tmp;
    std::string src, dest, setFile;
};

}  // namespace

// A seventh parameter sets the bytes of each segment; one that is no size runs nothing.
TEST_F(AutoMode, ASeventhParameterIsTheSegmentSize) {
    oktest::WriteAll(src + "noise.bin", oktest::RandomBytes(40000, 9));
    std::string errors;
    EXPECT_EQ(RunTesmol({"auto", "none", "same", "subdir", dest, setFile, "16K"}, tmp.path(), &errors), 0) << errors;
    ASSERT_TRUE(fs::exists(dest + "week.003")) << errors;
    EXPECT_EQ(fs::file_size(dest + "week.001"), 16384u);
    EXPECT_EQ(fs::file_size(dest + "week.002"), 16384u);

    fs::remove_all(dest);
    fs::create_directories(dest);
    EXPECT_EQ(RunTesmol({"auto", "none", "same", "subdir", dest, setFile, "16 K"}, tmp.path(), &errors), 2);
    EXPECT_EQ(errors.rfind("tesmol: error: auto: \"16 K\" is not a segment size", 0), 0u) << errors;
    EXPECT_TRUE(fs::is_empty(dest));
}

TEST_F(AutoMode, BacksUpTheSetWithoutADisplayAndEnds) {
    std::string errors;
    const int status = RunTesmol({"auto", "lzh5", "same", "subdir", dest, setFile}, tmp.path(), &errors);
    EXPECT_EQ(status, 0) << errors;
    ExpectTheSetBackedUp(errors);
}

// With a display the run is the same, shown in its transfer window only.
TEST_F(AutoMode, BacksUpTheSetWithADisplayAndEnds) {
    std::string errors;
    Launch shown;
    shown.display = "offscreen";
    const int status = RunTesmol({"auto", "lzh5", "same", "subdir", dest, setFile}, tmp.path(), &errors, shown);
    EXPECT_EQ(status, 0) << errors;
    ExpectTheSetBackedUp(errors);
}

void AutoMode::ExpectTheSetBackedUp(const std::string& errors) {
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

// A word other than "changed" or "same" would select no file, and an empty run would move the
// changed-files mark past every change not yet backed up: the run is refused, and the previous
// log and its date stay as they were.
TEST_F(AutoMode, AnUnknownChangedFilesWordIsRefusedAndMovesNoMark) {
    const std::string prog = tmp / "prog/";
    fs::create_directories(prog);
    oktest::WriteAll(prog + "WEEK.log", std::string("Compressing earlier.txt\r\n"));
    const auto before = fs::last_write_time(prog + "WEEK.log");
    std::string errors;
    EXPECT_EQ(RunTesmol({"auto", "rle", "maybe", "subdir", dest, setFile}, tmp.path(), &errors), 1);
    EXPECT_NE(errors.find("Unknown changed-files word \"maybe\""), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(dest + "week.001"));
    EXPECT_EQ(ok::ReadTextLines(prog + "WEEK.log"), std::vector<std::string>{"Compressing earlier.txt"});
    EXPECT_EQ(fs::last_write_time(prog + "WEEK.log"), before);
    EXPECT_FALSE(fs::exists(prog + "WEEK.tim"));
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
    // What one file alone does, and the form that opens a file without the message.
    EXPECT_NE(out.find("  --open FILE.set  the window, with the backup set open"), std::string::npos) << out;
    EXPECT_NE(out.find("one file alone first shows the message \"1 or 6 parameters needed"), std::string::npos) << out;
    EXPECT_NE(out.find("open a file with --open FILE, which shows no message"), std::string::npos) << out;
    // The exit statuses as the auto run gives them.
    static_assert(ok::kExitDone == 0 && ok::kExitFailed == 1 && ok::kExitUsage == 2 && ok::kExitLeftOut == 3);
    for (const char* status : {"\n  0  every file was written", "\n  1  the backup failed", "\n  2  without a display: wrong parameters of auto",
                               "\n  3  the archive was written, but files were left out"})
        EXPECT_NE(out.find(status), std::string::npos) << status;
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

namespace {

// Every file of a folder (not below it) with its bytes.
std::map<std::string, std::vector<uint8_t>> FolderFiles(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = oktest::ReadAll(e.path().string());
    return out;
}

// The set "week" in dest restored below out: every file's bytes by its path relative to out.
std::map<std::string, std::vector<uint8_t>> RestoreWeek(const std::string& dest, const std::string& out,
                                                        const std::string& work) {
    fs::remove_all(out);
    ok::TSegBuilder r;
    r.SegPopUp = false;
    r.SetSegDir(dest);
    r.SetSegBaseName("week");
    r.SetSegTmpDir(work);
    r.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
        for (auto& a : list) a.BaseDir = out;
    };
    r.SegRestore();
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) files[e.path().string().substr(out.size())] = oktest::ReadAll(e.path().string());
    return files;
}

// Waits (up to a minute) until a run's partial segment holds more than 10 MiB; false when it never
// does.
bool Midway(const std::string& partial) {
    for (int waited = 0; waited < 60000; ++waited) {
        std::error_code ec;
        if (fs::file_size(partial, ec) > (10u << 20) && !ec) return true;
        ::usleep(1000);
    }
    return false;
}

}  // namespace

// A backup killed in the middle (SIGKILL: no handler runs) costs nothing: the previous archive
// is there byte for byte and restores the files it held, the set's log and its date (the
// changed-files mark) are as they were, and the next run removes what the killed one left and
// writes the new archive. Files the backup cannot take (a FIFO) are named, and the exit status
// says so.
TEST_F(AutoMode, AKilledRunKeepsThePreviousArchiveAndTheNextRunCleansUp) {
    const std::string work = tmp / "work";
    fs::create_directories(work);
    for (int i = 0; i < 40; ++i) oktest::WriteAll(src + "f" + std::to_string(i) + ".bin", oktest::RandomBytes(1 << 20, i));
    ASSERT_EQ(::mkfifo((src + "pipe").c_str(), 0644), 0);
    Launch launch;
    launch.tmpdir = work;
    std::string errors;
    ASSERT_EQ(RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, tmp.path(), &errors, launch), 3) << errors;
    EXPECT_NE(errors.find("Left out " + src + "pipe: it is a FIFO, not a regular file"), std::string::npos) << errors;
    const auto archive = FolderFiles(dest);
    ASSERT_EQ(archive.size(), 1u);
    const std::string log = tmp / "prog/WEEK.log";
    const auto logBytes = oktest::ReadAll(log);
    const auto logTime = fs::last_write_time(log);
    const auto firstTree = RestoreWeek(dest, tmp / "out/", work);
    ASSERT_EQ(firstTree.size(), 43u);

    // The files change; the next run is killed while it writes its segment.
    for (int i = 0; i < 40; ++i) oktest::WriteAll(src + "f" + std::to_string(i) + ".bin", oktest::RandomBytes(1 << 20, 100 + i));
    pid_t pid = 0;
    launch.started = &pid;
    RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, tmp.path(), &errors, launch);
    ASSERT_GT(pid, 0);
    const bool midway = Midway(dest + "week.001.omnikeep-partial");
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(midway) << "the run ended before it could be killed midway";
    ASSERT_TRUE(WIFSIGNALED(status));

    auto left = FolderFiles(dest);
    EXPECT_TRUE(left.count("week.001.omnikeep-partial")) << "a killed run cannot clean up: the next one does";
    left.erase("week.001.omnikeep-partial");
    left.erase("week.omnikeep-lock");
    EXPECT_EQ(left, archive) << "the previous archive is there byte for byte";
    EXPECT_EQ(RestoreWeek(dest, tmp / "out/", work), firstTree);
    EXPECT_EQ(oktest::ReadAll(log), logBytes);
    EXPECT_EQ(fs::last_write_time(log), logTime) << "the changed-files mark stays";

    // The next run: the killed one's leftovers go, the new archive is written.
    launch.started = nullptr;
    EXPECT_EQ(RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, tmp.path(), &errors, launch), 3) << errors;
    EXPECT_EQ(FolderFiles(dest).size(), 1u);
    EXPECT_TRUE(fs::exists(dest + "week.001"));
    for (const auto& e : fs::directory_iterator(work)) ADD_FAILURE() << "left in the temporary folder: " << e.path();
    const auto secondTree = RestoreWeek(dest, tmp / "out/", work);
    ASSERT_EQ(secondTree.size(), 43u);
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        EXPECT_EQ(secondTree.at(name), oktest::RandomBytes(1 << 20, 100 + i)) << name;
    }
}

// Ctrl-C (SIGINT) in the middle stops the run as Abort does: status 1, the previous archive
// byte for byte and nothing of the run left (no partial segment, lock or temporary), the set's
// log and its date as they were.
TEST_F(AutoMode, AnInterruptedRunStopsAsAbortDoesAndLeavesNothing) {
    const std::string work = tmp / "work";
    fs::create_directories(work);
    for (int i = 0; i < 40; ++i) oktest::WriteAll(src + "f" + std::to_string(i) + ".bin", oktest::RandomBytes(1 << 20, i));
    Launch launch;
    launch.tmpdir = work;
    std::string errors;
    ASSERT_EQ(RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, tmp.path(), &errors, launch), 0) << errors;
    const auto archive = FolderFiles(dest);
    const std::string log = tmp / "prog/WEEK.log";
    const auto logBytes = oktest::ReadAll(log);
    const auto logTime = fs::last_write_time(log);

    pid_t pid = 0;
    launch.started = &pid;
    RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, tmp.path(), &errors, launch);
    ASSERT_GT(pid, 0);
    const bool midway = Midway(dest + "week.001.omnikeep-partial");
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(midway) << "the run ended before it could be stopped midway";
    ASSERT_TRUE(WIFEXITED(status)) << "stopped, not killed";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(FolderFiles(dest), archive) << "the previous archive alone, byte for byte";
    for (const auto& e : fs::directory_iterator(work)) ADD_FAILURE() << "left in the temporary folder: " << e.path();
    EXPECT_EQ(oktest::ReadAll(log), logBytes);
    EXPECT_EQ(fs::last_write_time(log), logTime) << "the changed-files mark stays";
}

// A set file that is not there (a disk not mounted) is an error: it is named, the status is 1,
// no archive is written and the changed-files mark stays where it was.
TEST_F(AutoMode, AMissingSetFileIsAnErrorAndMovesNoMark) {
    std::string errors;
    ASSERT_EQ(RunTesmol({"auto", "lzh", "changed", "subdir", dest, setFile}, tmp.path(), &errors), 0) << errors;
    const std::string log = tmp / "prog/WEEK.log";
    const auto logBytes = oktest::ReadAll(log);
    const auto logTime = fs::last_write_time(log);
    const auto archive = FolderFiles(dest);
    const std::string missing = tmp / "unmounted/week.set";
    EXPECT_EQ(RunTesmol({"auto", "lzh", "changed", "subdir", dest, missing}, tmp.path(), &errors), 1);
    EXPECT_NE(errors.find("Cannot open the backup set " + missing + ": no such file"), std::string::npos) << errors;
    // The terminal's "error: " says it once (the window's box reads "Error: ").
    EXPECT_NE(errors.find("tesmol: error: "), std::string::npos) << errors;
    EXPECT_EQ(errors.find("rror: Error"), std::string::npos) << errors;
    EXPECT_EQ(FolderFiles(dest), archive);
    EXPECT_EQ(oktest::ReadAll(log), logBytes);
    EXPECT_EQ(fs::last_write_time(log), logTime);
}

// Two backups of one set into one folder at the same time: the second is refused with a clear
// message and writes nothing; the first completes, and its archive restores.
TEST_F(AutoMode, TwoRunsOfOneSetIntoOneFolderDoNotMeet) {
    const std::string work = tmp / "work";
    fs::create_directories(work);
    for (int i = 0; i < 30; ++i) oktest::WriteAll(src + "f" + std::to_string(i) + ".bin", oktest::RandomBytes(1 << 20, i));
    Launch first;
    first.tmpdir = work;
    pid_t pid = 0;
    first.started = &pid;
    std::string errors;
    RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, tmp.path(), &errors, first);
    ASSERT_GT(pid, 0);
    bool running = false;
    for (int waited = 0; waited < 60000 && !running; ++waited) {
        running = fs::exists(dest + "week.001.omnikeep-partial");
        if (!running) ::usleep(1000);
    }
    const std::string home2 = tmp / "second";
    fs::create_directories(home2 + "/prog");
    Launch second;
    second.tmpdir = work;
    std::string errors2;
    const int status2 = RunTesmol({"auto", "lzh", "same", "subdir", dest, setFile}, home2, &errors2, second);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(running) << "the first run ended before the second began";
    EXPECT_EQ(status2, 1);
    EXPECT_NE(errors2.find("Another backup of the set WEEK into " + dest + " is running; this one was not made"),
              std::string::npos)
        << errors2;
    EXPECT_FALSE(fs::exists(home2 + "/prog/WEEK.log"));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FolderFiles(dest).size(), 1u);
    const auto tree = RestoreWeek(dest, tmp / "out/", work);
    EXPECT_EQ(tree.size(), 33u);
    EXPECT_EQ(tree.at("f7.bin"), oktest::RandomBytes(1 << 20, 7));
}
