// The omnikeep command, run as a process: backup, list, verify and restore round trips, damage,
// passwords through a file descriptor, and bad arguments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "segment/seg_archiver.h"
#include "tests/tools/omnikeep_fixture.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/restore/restore_fixture.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using Result = oktest::CommandResult;
using oktest::OmnikeepCommand;

// The snapshot taken before the backup is the measure for all that follows: its size gives the
// counts the commands must print, and its content must come back from the restore.
TEST_F(OmnikeepCommand, BackupListVerifyAndRestoreRoundTripAFolder) {
    const auto before = oktest::TreeSnapshot(src);
    const Result b = Backup({"--method", "lzh5"});
    ASSERT_EQ(b.status, 0) << b.err;
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the count.
    EXPECT_EQ(b.out.rfind(std::to_string(before.size()) + " files, ", 0), 0u) << b.out;
    ASSERT_TRUE(fs::exists(dest + "home.001"));
    EXPECT_TRUE(fs::exists(home + "HOME.log"));

    const Result l = Run({"list", dest + "home.001"});
    ASSERT_EQ(l.status, 0) << l.err;
    for (const auto& [rel, snap] : before) {
        SCOPED_TRACE(rel);
        // The path is the last column. The two spaces before it and the line end behind it keep a
        // path from matching as a part of a longer one.
        const size_t at = l.out.find("  " + src + rel + "\n");
        ASSERT_NE(at, std::string::npos) << l.out;
        // The line starts behind the previous line end, or at 0 when the file is on the first
        // line. The size is read from its first 12 characters; stol skips the padding in front.
        const size_t lineStart = l.out.rfind('\n', at) == std::string::npos ? 0 : l.out.rfind('\n', at) + 1;
        EXPECT_EQ(std::stol(l.out.substr(lineStart, 12)), static_cast<long>(snap.bytes.size()));
    }
    EXPECT_NE(l.out.find("12/31/1999 23:58:30"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find(" lzh5 "), std::string::npos);

    // The archive was written as home.001; asking for HOME.001 checks that the name is found
    // whatever its case.
    const Result v = Run({"verify", dest + "HOME.001"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, std::to_string(before.size()) + " files sound, 0 not sound\n");

    // With the source moved away, the restore must create each file at its original path. Were it
    // still there, the files would be left as they are and the comparison below would prove
    // nothing.
    fs::rename(src, tmp / "moved");
    const Result r = Run({"restore", dest + "home.001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(before.size()) + " files restored\n");
    EXPECT_EQ(oktest::TreeSnapshot(src), before);

    // Again without --overwrite: nothing is replaced, and that is no failure.
    oktest::WriteAll(src + "notes.txt", "mine");
    const Result again = Run({"restore", dest + "home.001"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "0 files restored\n" + std::to_string(before.size()) +
                             " files were there already and were left as they are (--overwrite replaces them)\n");
    EXPECT_EQ(Text(src + "notes.txt"), "mine");
    // The path behind --overwrite limits the run to that one file, which also brings out the
    // singular "1 file" in the message.
    const Result over = Run({"restore", dest + "home.001", "--overwrite", src + "notes.txt"});
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(over.out, "1 file restored\n");
    EXPECT_EQ(Text(src + "notes.txt"), std::string(3000, 'n') + " end");
}

TEST_F(OmnikeepCommand, RestoreToAFolderTakesTheChosenPaths) {
    ASSERT_EQ(Backup().status, 0);
    const std::string out = tmp / "out";
    // A folder is chosen by its path with a slash at the end and brings all that is below it, here
    // two files at different depths; README is chosen by its own path.
    const Result r = Run({"restore", dest + "home.001", "--to", out, src + "sub/", src + "README"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The tree below the folder the chosen files share (src) is kept.
    std::vector<std::string> names;
    for (const auto& [name, snap] : oktest::TreeSnapshot(out + "/")) names.push_back(name);
    // The order is that of the bytes: the capital R comes before the small s. Files that were not
    // chosen, such as notes.txt, must not appear.
    EXPECT_EQ(names, (std::vector<std::string>{"README", "sub/deeper/one.txt", "sub/two words.txt"}));
    // A restored file gets back its archived date, not the time of the restore.
    EXPECT_EQ(ok::Fs().FileDate(out + "/README"), ok::Fs().FileDate(src + "README"));
    EXPECT_EQ(r.out, "3 files restored\n");
}

TEST_F(OmnikeepCommand, VerifyNamesADamagedFile) {
    // The marker gives the patch below a place to find, and must be in the file before the backup
    // runs.
    Write("damaged.txt", "MARKER-" + std::string(2000, 'd'));
    // Without compression the text stands in the archive as it is, so it can be found and changed
    // there.
    ASSERT_EQ(Backup({"--method", "none"}).status, 0);
    // One letter changes and the length stays the same, so the archive's structure still holds and
    // only the checksum of this file can tell the damage.
    ASSERT_TRUE(oktest::PatchFile(dest + "home.001", "MARKER-ddd", "MARKER-dXd", 0));
    const Result v = Run({"verify", dest + "home.001"});
    EXPECT_EQ(v.status, 1);
    // Counted while the source is still in place; the count includes damaged.txt, hence the files
    // - 1 for the sound ones.
    const size_t files = oktest::TreeSnapshot(src).size();
    EXPECT_EQ(v.out, "DAMAGED " + src + "damaged.txt: Bad checksum during expansion -- data may be invalid\n" +
                         std::to_string(files - 1) + " files sound, 1 not sound\n");
    // The damaged file is not restored, and the restore names it with the same reason; every
    // other file is restored.
    fs::rename(src, tmp / "moved");
    const Result r = Run({"restore", dest + "home.001"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "omnikeep: Left out " + src + "damaged.txt: Bad checksum during expansion -- data may be invalid\n");
    EXPECT_EQ(r.out, std::to_string(files - 1) + " files restored, 1 could not be restored\n");
    EXPECT_FALSE(fs::exists(src + "damaged.txt"));
    // Read after the restore has made src anew, so this counts just what it wrote.
    EXPECT_EQ(oktest::TreeSnapshot(src).size(), files - 1);
}

TEST_F(OmnikeepCommand, APasswordComesThroughAFileDescriptor) {
    const std::string secret = "Correct Horse";
    const std::string wrong = "incorrect";
    // The arguments hold only the descriptor's number; the password goes to the helper apart from
    // them.
    ASSERT_EQ(Backup({"--password-fd", "5"}, &secret).status, 0);

    // No password is given at all here, whereas the next run gives a wrong one. Both must fail
    // with status 1, since the call itself is well formed.
    const Result none = Run({"list", dest + "home.001"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("File locked -- valid key required"), std::string::npos) << none.err;
    const Result bad = Run({"verify", dest + "home.001", "--password-fd", "5"}, &wrong);
    EXPECT_EQ(bad.status, 1);
    // Without its password, or with a wrong one, each command says how to give it.
    const std::string how = "give its password with --password-prompt, --password-fd N, --password-command CMD or "
                            "OMNIKEEP_PASSWORD";
    for (const Result* r : {&none, &bad}) EXPECT_NE(r->err.find(how), std::string::npos) << r->err;
    // Goes to a folder of its own, so that the source stays untouched for the snapshot taken
    // further down.
    const Result restoreWrong = Run({"restore", dest + "home.001", "--to", tmp / "o", "--password-fd", "5"}, &wrong);
    EXPECT_EQ(restoreWrong.status, 1);
    EXPECT_NE(restoreWrong.err.find(how), std::string::npos) << restoreWrong.err;

    const Result v = Run({"verify", dest + "home.001", "--password-fd", "5"}, &secret);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    // Taken after the failed runs and before the move, so the comparison shows the right password
    // bringing back every file.
    const auto before = oktest::TreeSnapshot(src);
    fs::rename(src, tmp / "moved");
    const Result r = Run({"restore", dest + "home.001", "--password-fd", "5"}, &secret);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(oktest::TreeSnapshot(src), before);

    // The password itself is in no file the runs wrote.
    for (const std::string& dir : {dest, home})
        for (const auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) {
                // Looks through both the folder with the archive and the one with the log. Only
                // the password in plain form would be found by this search.
                EXPECT_EQ(Text(e.path().string()).find(secret), std::string::npos) << e.path();
            }
}

TEST_F(OmnikeepCommand, AMissingSegmentEndsTheRestoreWithItsPromptAnsweredCancel) {
    // An archive in small segments, as on floppy disks.
    oktest::WriteAll(src + "big.bin", oktest::RandomBytes(100000, 2));
    ok::TSegBuilder b;
    b.SegPopUp = false;
    b.SegMultiArc = true;
    b.SetSegDir(dest);
    b.SetSegBaseName("home");
    b.SetSegTmpDir(tmp.path());
    b.SetSegSize(16384);
    b.SegSource = {src + "*"};
    b.SegBuild();
    // A segment behind the one removed next must exist: then the archive has a gap in its middle
    // and does not simply end early.
    ASSERT_TRUE(fs::exists(dest + "home.004"));
    fs::remove(dest + "home.003");
    fs::rename(src, tmp / "moved");
    const Result r = Run({"restore", dest + "home.001"});
    EXPECT_EQ(r.status, 1);
    // The cancelled volume message is told as what it means.
    EXPECT_EQ(r.err, "omnikeep: Error: the archive is incomplete: segment home.003 is missing from " + dest + "\n");
    // The run fails while files may already be under way, and must still clear its temporaries
    // from the folder it restores to.
    EXPECT_TRUE(oktest::TemporaryLeftovers(src).empty());
    const Result l = Run({"list", dest + "home.001"});
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.err, "omnikeep: the archive is incomplete: segment home.003 is missing from " + dest + "\n");

    // A segment cut short: the one before the gap is shorter than the segment size.
    fs::resize_file(dest + "home.002", 5000);
    const Result v = Run({"verify", dest + "home.001"});
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.err, "omnikeep: the archive is incomplete: home.002 is cut short (5000 bytes, segments of 16384) or "
                     "segment home.003 is missing from " + dest + "\n");
}

TEST_F(OmnikeepCommand, APasswordPromptReadsFromTheTerminalWithoutEcho) {
    const std::string secret = "Correct Horse";
    ASSERT_EQ(Backup({"--password-fd", "5"}, &secret).status, 0);
    // Set by the callback, so a run that never asks for the password fails by name instead of only
    // by its status.
    bool answered = false;
    oktest::TerminalOptions answer;
    // Gets the screen as it stands and returns what to type. The empty string types nothing, so
    // the password is not sent before the prompt is there, when echo could still be on.
    answer.type = [&](const std::string& screen) {
        if (screen.find("Password: ") == std::string::npos) return std::string();
        answered = true;
        return secret + "\n";
    };
    const oktest::TerminalRun run =
        oktest::RunOmnikeepOnTerminal({"verify", dest + "home.001", "--password-prompt"}, home, tmp.path(), answer);
    const std::string& screen = run.screen;
    EXPECT_TRUE(answered) << screen;
    EXPECT_EQ(run.status, 0) << screen;
    EXPECT_NE(screen.find("files sound, 0 not sound"), std::string::npos) << screen;
    // The screen holds what the terminal shows, so an echoed password would appear in it.
    EXPECT_EQ(screen.find(secret), std::string::npos) << "the typed password is not echoed: " << screen;
}

TEST_F(OmnikeepCommand, BackupWithoutSubfoldersAndOfChangedFilesOnly) {
    const Result flat = Backup({"--no-subdirs"});
    ASSERT_EQ(flat.status, 0) << flat.err;
    const Result l = Run({"list", dest + "home.001"});
    // The list must lack every path below sub/ and still hold a file at the top; the second check
    // keeps an empty list from passing.
    EXPECT_EQ(l.out.find(src + "sub/"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find(src + "notes.txt"), std::string::npos) << l.out;

    // Everything but README (dated 1999) is newer than the last backup's log.
    ok::FatDateFields f{2000, 6, 1, 12, 0, 0};
    ASSERT_TRUE(ok::Fs().SetFileDate(home + "HOME.log", ok::PackFileDate(f)));
    const Result changed = Backup({"--changed"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    const size_t all = oktest::TreeSnapshot(src).size();
    // All files but README are counted, hence all - 1.
    EXPECT_EQ(changed.out.rfind(std::to_string(all - 1) + " files, ", 0), 0u) << changed.out;
    // The archive of changed files takes a dated name beside the first one.
    size_t archives = 0;
    // Each archive has one first segment, so counting the .001 files counts the archives. Two
    // means that the full backup was not replaced.
    for (const auto& e : fs::directory_iterator(dest)) archives += e.path().extension() == ".001" ? 1 : 0;
    EXPECT_EQ(archives, 2u);
}

// The options file's method applies when --method is not given; a word that is none of the
// methods is said, and the default method used.
TEST_F(OmnikeepCommand, AnUnknownMethodInTheOptionsFileIsToldAndLzh5Used) {
    oktest::WriteAll(home + "options64.ini", std::string("lzh9\r\nsame\r\nsubdir\r\n"));
    const Result r = Backup();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("options64.ini line 1: \"lzh9\" is no compression; \"lzh5\" is used"), std::string::npos)
        << r.err;
    const Result l = Run({"list", "-v", dest + "home.001"});
    EXPECT_NE(l.out.find("lzh5"), std::string::npos) << l.out;

    // The counterpart: a known method must bring no message about the file, or the check above
    // would also pass for a program that always complains.
    oktest::WriteAll(home + "options64.ini", std::string("rle\r\nsame\r\nsubdir\r\n"));
    const Result rle = Backup();
    ASSERT_EQ(rle.status, 0) << rle.err;
    EXPECT_EQ(rle.err.find("options64.ini"), std::string::npos) << rle.err;
}

// One wrong call and what must come of it. An @ in an argument stands for the test's temporary
// folder, whose path is not known when the table is built.
struct BadCall {
    const char* label;
    std::vector<std::string> args;
    // 2 when the call itself is wrong, 1 when the call is well formed but the work cannot be done.
    int status;
    const char* says;  // in standard error
};

// Takes the fixture's folders and runner from one base and the table's row from the other, so each
// case is a test of its own.
class BadArguments : public OmnikeepCommand, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadArguments, GiveAClearMessageAndANonZeroStatus) {
    const BadCall& c = GetParam();
    // The length is given because the text ends in a zero byte, at which the plain constructor
    // would stop; the eighth byte would be lost.
    oktest::WriteAll(tmp / "damaged.001", std::string("SSeg\xF5\x01\x01\x00", 8) + "and then nothing that makes sense");
    oktest::WriteAll(tmp / "text.001", "plain text, no archive");
    fs::create_directories(tmp / "folder");
    oktest::WriteAll(tmp / "later.002", std::string("SSeg\xF5\x01\x02\x00", 8) + "the rest");
    std::vector<std::string> args;
    for (const auto& a : c.args) {
        std::string x = a;
        // Only the first @ of an argument is replaced. An argument of @ alone becomes the
        // temporary folder itself, with a slash at its end.
        const size_t at = x.find("@");
        if (at != std::string::npos) x.replace(at, 1, tmp.path() + "/");
        args.push_back(x);
    }
    const Result r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Each message starts with the program's name, at the very beginning of standard error, so
    // nothing may be printed before it.
    EXPECT_EQ(r.err.rfind("omnikeep: ", 0), 0u) << r.err;
}

// Many rows name a.001, which this test does not write: the expected complaint is about the
// option, so arguments must be checked before the archive is looked for. Rows that need an
// existing file use home.set or one written above. In SegmentSizeTooLarge M counts 1,048,576
// bytes, and 4700 of them make 4,928,307,200. In UnknownShortOption the letters of -qx are read
// one by one, so only x is named. The labels become test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadArguments,
    ::testing::Values(
        BadCall{"NoCommand", {}, 2, "a command is needed"},
        BadCall{"UnknownCommand", {"frobnicate"}, 2, "unknown command \"frobnicate\""},
        BadCall{"MissingArchive", {"list"}, 2, "missing arguments"},
        BadCall{"TooMany", {"verify", "@a.001", "@b.001"}, 2, "too many arguments"},
        BadCall{"UnknownOption", {"restore", "@a.001", "--bogus"}, 2, "unknown option --bogus"},
        BadCall{"OptionOfAnotherCommand", {"list", "@a.001", "--overwrite"}, 2, "unknown option --overwrite"},
        BadCall{"PasswordOnTheCommandLine", {"list", "@a.001", "--password", "pw"}, 2, "never taken from the command line"},
        BadCall{"PasswordEquals", {"list", "@a.001", "--password=pw"}, 2, "never taken from the command line"},
        BadCall{"FdWithoutNumber", {"list", "@a.001", "--password-fd"}, 2, "needs a file descriptor"},
        BadCall{"FdNotANumber", {"list", "@a.001", "--password-fd", "x"}, 2, "needs a file descriptor"},
        BadCall{"FdNotOpen", {"list", "@home.set", "--password-fd", "200"}, 1, "cannot read the password"},
        BadCall{"UnknownMethod", {"backup", "@home.set", "@", "--method", "zip"}, 2, "unknown method \"zip\""},
        BadCall{"NoSuchArchive", {"list", "@missing.001"}, 1, "no such file"},
        BadCall{"ListAFolder", {"list", "@folder"}, 1, "folder: it is a folder; give the first segment of an archive (NAME.001)"},
        BadCall{"VerifyAFolder", {"verify", "@folder/"}, 1, "it is a folder; give the first segment of an archive (NAME.001)"},
        BadCall{"RestoreAFolder", {"restore", "@folder"}, 1, "it is a folder; give the first segment of an archive (NAME.001)"},
        BadCall{"DamagedArchive", {"verify", "@damaged.001"}, 1, "(TSegArchiver) Invalid Segment Header ID"},
        BadCall{"NotAnArchive", {"restore", "@text.001"}, 1, "text.001: it is not an Omni-Keep archive"},
        BadCall{"LaterSegment", {"list", "@later.002"}, 1, "it is segment 2 of an archive; give its first segment"},
        BadCall{"NoSuchSet", {"backup", "@nothing.set", "@"}, 1, "no such file"},
        BadCall{"DestinationNotAFolder", {"backup", "@home.set", "@home.set"}, 1, "not an existing folder"},
        BadCall{"EmptyFolderAfterEquals", {"restore", "@a.001", "--to="}, 2, "--to needs a folder"},
        BadCall{"SegmentSizeWithoutSize", {"backup", "@home.set", "@", "--segment-size"}, 2, "--segment-size needs a size"},
        BadCall{"SegmentSizeTooLarge", {"backup", "@home.set", "@", "--segment-size", "4700M"}, 2,
                "--segment-size: the segment size 4700M (4,928,307,200 bytes) is larger than a segment can be"},
        BadCall{"SegmentSizeNotASize", {"backup", "@home.set", "@", "--segment-size=1.44M"}, 2,
                "--segment-size: \"1.44M\" is not a segment size"},
        BadCall{"SegmentSizeForList", {"list", "@a.001", "--segment-size", "650M"}, 2, "unknown option --segment-size for list"},
        BadCall{"UnknownMethodAfterEquals", {"backup", "@home.set", "@", "--method=zip"}, 2, "unknown method \"zip\""},
        BadCall{"FdAfterEqualsNotANumber", {"list", "@a.001", "--password-fd=x"}, 2, "needs a file descriptor"},
        BadCall{"FlagWithAValue", {"restore", "@a.001", "--overwrite=yes"}, 2, "--overwrite takes no value"},
        BadCall{"UnknownShortOption", {"list", "@a.001", "-qx"}, 2, "unknown option -x"},
        BadCall{"QuietAndVerbose", {"verify", "@a.001", "-qv"}, 2, "either --quiet or --verbose"},
        BadCall{"JsonAndQuiet", {"list", "@a.001", "--json", "--quiet"}, 2, "give one of them"},
        BadCall{"JsonForMount", {"mount", "@a", "@b", "--json"}, 2, "unknown option --json for mount"},
        BadCall{"DryRunForList", {"list", "@a.001", "--dry-run"}, 2, "unknown option --dry-run for list"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(OmnikeepCommand, HelpExplainsEachCommand) {
    const Result general = Run({"--help"});
    EXPECT_EQ(general.status, 0);
    for (const char* word : {"list ARCHIVE.001", "verify ARCHIVE.001", "restore ARCHIVE.001", "backup SETFILE DEST",
                             "--password-fd", "--password-prompt", "-q, --quiet", "-v, --verbose", "--json",
                             "--dry-run", "--to=DIR", "progress line",
                             "Exit status: 0 done; 1 failed or incomplete"})
        EXPECT_NE(general.out.find(word), std::string::npos) << word;
    // For each command a word that belongs in its own help, so a general text given for all of
    // them would fail.
    struct {
        const char* command;
        const char* word;
    } each[] = {{"list", "\"state\":\"archived\""}, {"verify", "DAMAGED"}, {"restore", "--overwrite"},
                {"backup", "--dry-run"}};
    for (const auto& e : each) {
        const Result r = Run({e.command, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(e.word), std::string::npos) << e.command;
        // Both ways to ask must print the same text, byte for byte.
        EXPECT_EQ(Run({"help", e.command}).out, r.out);
    }
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole output is compared, so this must change together with the program's version.
    EXPECT_EQ(version.out, "6.4\n");
}

// A PATH the archive does not hold is named, without the whole help, and nothing is restored.
TEST_F(OmnikeepCommand, APathThatMatchesNothingIsNamedAndFails) {
    ASSERT_EQ(Backup().status, 0);
    const Result r = Run({"restore", dest + "home.001", "--to", tmp / "out", src + "not-archived.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no archived file matches " + src + "not-archived.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
    // The folder itself must be missing: the paths have to be matched before anything is created.
    EXPECT_FALSE(fs::exists(tmp / "out"));
}

// Results that cannot be written (standard output on a full disk) make the command fail: a
// script must not take a cut listing for the whole.
TEST_F(OmnikeepCommand, ResultsThatCannotBeWrittenFailTheCommand) {
    ASSERT_EQ(Backup().status, 0);
    // /dev/full can be opened, but each write to it fails with ENOSPC, as on a disk without space.
    // Descriptor 1 is standard output; errors still go to standard error, where the message is
    // looked for.
    const auto toFullDisk = [] { ::dup2(::open("/dev/full", O_WRONLY), 1); };
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", dest + "home.001"},
                                                 std::vector<std::string>{"list", dest + "home.001", "--json"},
                                                 std::vector<std::string>{"verify", dest + "home.001"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
        oktest::OmnikeepProcess p(args, home, tmp.path(), nullptr, toFullDisk);
        const Result r = p.Wait();
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write to standard output"), std::string::npos) << r.err;
    }
}

// A write that fails ends the run with the path of the file it stopped, never a temporary's.
TEST_F(OmnikeepCommand, AFailedWriteNamesTheFileItStopped) {
    ASSERT_EQ(Backup({"--method", "none"}).status, 0);
    const std::string out = tmp / "out/";
    // No file larger than 20 KiB can be written: the noise file (50,000 bytes) fails.
    const auto limited = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20 << 10, 20 << 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    oktest::OmnikeepProcess p({"restore", dest + "home.001", "--to", out}, home, tmp.path(), nullptr, limited);
    const Result r = p.Wait();
    EXPECT_EQ(r.status, 1);
    // The message must hold the final path. The two checks below rule out a nameless file and the
    // name of the temporary.
    EXPECT_NE(r.err.find("Write error on \"" + out + "noise.bin\""), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("(unnamed)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(".okrestore"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out + "noise.bin"));
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
}

}  // namespace

namespace {

// The restore's working folders in a temporary folder.
std::vector<std::string> WorkingFolders(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory() && e.path().filename().string().rfind("omnikeep-", 0) == 0) out.push_back(e.path());
    return out;
}

}  // namespace

// A restore killed while it writes a file leaves its temporaries (the file's hidden temporary in
// its folder, the archive's copy in the temporary folder); the next run removes them, also when
// it restores something else somewhere else.
TEST_F(OmnikeepCommand, TheTemporariesOfAKilledRestoreAreRemovedByTheNextRun) {
    // 48 << 20 is 50,331,648 bytes: enough writing for the loop below to catch the restore in the
    // middle of it.
    oktest::WriteAll(src + "huge.bin", oktest::RandomBytes(48 << 20, 11));
    ASSERT_EQ(Backup({"--method", "none"}).status, 0);
    const std::string out = tmp / "out/";
    // The run is stopped while a temporary is there, then killed (a few tries: a run may finish
    // its file between the look and the stop).
    for (int attempt = 0; attempt < 10 && oktest::TemporaryLeftovers(out).empty(); ++attempt) {
        // Clears what an earlier try restored, so that each run has all files to write again.
        fs::remove_all(out);
        oktest::OmnikeepProcess p({"restore", dest + "home.001", "--to", out}, home, tmp.path());
        // A limit of 60 seconds, so that a run that hangs without a temporary cannot hold the test
        // for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Looks every 100 microseconds and stops at the first temporary, at the end of the run or
        // at the deadline, whichever comes first.
        while (oktest::TemporaryLeftovers(out).empty() && p.Running() && std::chrono::steady_clock::now() < deadline)
            ::usleep(100);
        ::kill(p.Pid(), SIGSTOP);
        // The process is frozen first, so it cannot finish the file and remove its temporary
        // before the kill. The loop's condition then looks again at what is really left.
        p.Kill();
    }
    ASSERT_FALSE(oktest::TemporaryLeftovers(out).empty()) << "no run could be stopped while it wrote a file";
    // Both kinds of remains must be there, or the checks after the next run would pass without
    // anything having been removed.
    ASSERT_FALSE(WorkingFolders(tmp.path()).empty());

    // Restores one small file to another folder: the cleanup has to find the old temporaries in
    // out though this run has nothing to do there.
    const Result r = Run({"restore", dest + "home.001", "--to", tmp / "other", src + "README"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
    EXPECT_TRUE(WorkingFolders(tmp.path()).empty());
    EXPECT_FALSE(fs::exists(home + "restoring")) << "no run's journal is left";
}

// Ctrl-C (SIGINT) stops a backup as its Abort does: the previous archive stays byte for byte, and
// no partial segment, lock or working folder is left; a restore stopped so leaves no half-written
// file. The status says it failed, and why.
TEST_F(OmnikeepCommand, AnInterruptStopsTheRunAndLeavesNothingBegun) {
    ASSERT_EQ(Backup({"--method", "none"}).status, 0);
    const std::vector<uint8_t> previous = oktest::ReadAll(dest + "home.001");
    // Added after the first backup: the second one now has 33,554,432 random bytes to compress,
    // which leaves time to interrupt it.
    oktest::WriteAll(src + "huge.bin", oktest::RandomBytes(32 << 20, 12));
    // The partial segment is the sign that the backup has begun to write, and so the moment at
    // which a signal could do damage.
    auto partial = [&] { return fs::exists(dest + "home.001.omnikeep-partial"); };

    // A few tries: a run may end between the look and the signal.
    Result stopped;
    for (int attempt = 0; attempt < 5; ++attempt) {
        oktest::OmnikeepProcess p({"backup", tmp / "home.set", dest, "--method", "lzh5"}, home, tmp.path());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!partial() && std::chrono::steady_clock::now() < deadline) ::usleep(100);
        ::kill(p.Pid(), SIGINT);
        stopped = p.Wait();
        // A status other than 0 means that the signal arrived in time. If no try gets there, the
        // check for status 1 below fails.
        if (stopped.status != 0) break;
        ASSERT_EQ(Backup({"--method", "none"}).status, 0);  // it finished: the next try starts the same
    }
    EXPECT_EQ(stopped.status, 1) << stopped.err;
    EXPECT_NE(stopped.err.find("interrupted by SIGINT"), std::string::npos) << stopped.err;
    EXPECT_EQ(oktest::ReadAll(dest + "home.001"), previous) << "the previous backup is kept";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dest)) names.push_back(e.path().filename());
    // The whole content of the folder is compared, so a leftover of whatever name is noticed.
    EXPECT_EQ(names, std::vector<std::string>{"home.001"}) << "no partial segment or lock";
    EXPECT_TRUE(WorkingFolders(tmp.path()).empty());

    // This backup runs to its end and takes in huge.bin, so the restore that follows has enough to
    // write.
    ASSERT_EQ(Backup({"--method", "none"}).status, 0);
    const std::string out = tmp / "out/";
    oktest::OmnikeepProcess r({"restore", dest + "home.001", "--to", out}, home, tmp.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline) ::usleep(100);
    ::kill(r.Pid(), SIGINT);
    const Result restore = r.Wait();
    // Here a run that was too quick is no failure: there was nothing to interrupt, so the test is
    // skipped.
    if (restore.status == 0) GTEST_SKIP() << "the restore ended before the signal";
    EXPECT_NE(restore.err.find("interrupted by SIGINT"), std::string::npos) << restore.err;
    EXPECT_TRUE(oktest::TemporaryLeftovers(out).empty());
    // How many files were done by then is open, but each one present under its final name must
    // equal its source. The source was not moved in this test, so it can be read for comparison.
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), out).string();
        EXPECT_EQ(oktest::ReadAll(e.path().string()), oktest::ReadAll(src + rel)) << rel << " is whole";
    }
}

