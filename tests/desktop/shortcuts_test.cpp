/*
 * Checks the two kinds of launcher put on the desktop: one that starts an automatic backup and one
 * that opens a backup set. Most tests set the set name in core.state, create a launcher through
 * AutoBakForm or CreateSetShortcut, then read the file back, split its Exec line and often hand
 * the parameters to DecideStartup, so that writer, launcher rules and startup have to agree. The
 * set name must be there first, since it names the file and nothing is written without it. Other
 * tests make the write fail and check that the desktop stays as it was, and the last has a real
 * launcher start a script.
 */
#include "desktop/shortcuts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "desktop/desktop_entry.h"
#include "platform/desktop_env.h"
#include "platform/process_info.h"
#include "platform/process.h"
#include "platform/paths.h"
#include "tests/desktop/desktop_test_env.h"
#include "tests/support/fault_file_system.h"

namespace {

using Argv = std::vector<std::string>;

// Adds the way back from a launcher file to the startup decision, and one helper that goes through
// the whole dialog.
class ShortcutTest : public oktest::DesktopSession {
protected:
    // The command line the launcher file at path starts, as a launcher splits it.
    Argv ExecOf(const std::string& path) {
        // The file is parsed anew at each call, so the result shows what is on disk and not what
        // the writer meant to put there.
        const ok::DesktopKeys keys = ok::ReadDesktopEntry(Text(path));
        EXPECT_EQ(ok::DesktopValue(keys, "Type"), "Application");
        return ok::ParseExecValue(ok::DesktopValue(keys, "Exec"));
    }
    // What the program started by such a command line does.
    static ok::StartupDecision Decide(const Argv& argv) {
        // Drops the program's name, so argv must hold at least that one element.
        return ok::DecideStartup(Argv(argv.begin() + 1, argv.end()));
    }
    // The " auto" before the ending keeps this file apart from the set's own launcher: "week
    // auto.desktop" beside "week.desktop".
    std::string AutoBakFile(const std::string& setName) { return DesktopDir() + "/" + setName + " auto.desktop"; }
    std::string SetFile(const std::string& setName) { return DesktopDir() + "/" + setName + ".desktop"; }

    // Runs the AutoBak dialog as the window does: open, tick, choose, OK.
    ok::AutoBakForm::OkResult RunDialog(const std::string& compression, bool changed, bool subdir,
                                        const std::string& dest, const std::string& setPath) {
        // Has to come first: this is the step that refuses when no set name is present, before any
        // form is made.
        EXPECT_TRUE(ok::BeginAutoBakShortcut(core));
        ok::AutoBakForm form(core, places);
        form.OpeningView();
        form.CompressionChosen(compression);
        form.ChangedOnlyChosen(changed);
        form.SubfoldersChosen(subdir);
        form.DestinationEdited(dest);
        // Only the set path is handed over here. The other choices went in through the calls
        // above, which must therefore come before it.
        return form.WriteShortcut(setPath);
    }
};

// Follows one shortcut all the way: dialog choices to file, file to command line, command line to
// startup decision. The two ticks become the words "changed" and "subdir".
TEST_F(ShortcutTest, WeekExampleStartsTheAutoRun) {
    core.state.SetName = "week";
    const auto r = RunDialog("lzh", true, true, "/media/a/", "/home/ann/sets/week.set");
    ASSERT_TRUE(r.written);
    EXPECT_TRUE(r.closeDialog);
    EXPECT_EQ(r.path, AutoBakFile("week"));
    EXPECT_TRUE(IsExecutable(r.path));
    EXPECT_EQ(ExecOf(r.path), (Argv{places.program, "auto", "lzh", "changed", "subdir", "/media/a/",
                                    "/home/ann/sets/week.set"}));
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"week AUTOBAK SHORTCUT CREATED ON DESKTOP"}));
    const ok::StartupDecision d = Decide(ExecOf(r.path));
    EXPECT_TRUE(d.runAuto);
    EXPECT_FALSE(d.showUsage);
    EXPECT_EQ(d.compression, "lzh");
    EXPECT_EQ(d.changedFlag, "changed");
    EXPECT_EQ(d.subdirFlag, "subdir");
    EXPECT_EQ(d.destPath, "/media/a/");
    EXPECT_EQ(d.setPath, "/home/ann/sets/week.set");
    EXPECT_EQ(d.setName, "week");
    // The value is stored in escaped form, so it is unescaped before it is compared.
    EXPECT_EQ(ok::UnescapeDesktopString(ok::DesktopValue(ok::ReadDesktopEntry(Text(r.path)), "Name")), "week auto");
    // The dialog's choices are the program's own from now on.
    EXPECT_EQ(core.options.method, ok::coLZH);
    // The set path given on OK is stored as well, not only written into the launcher.
    EXPECT_EQ(core.state.SetPath, "/home/ann/sets/week.set");
}

TEST_F(ShortcutTest, PathsWithBlanksQuotesDollarAndPercentArriveAsSixParameters) {
    struct Case {
        std::string dest;
        std::string set;
    };
    // Each row strains a different layer: quotes, backslashes, dollars and backquotes need quoting
    // in Exec, a percent sign must not turn into a field code, so "%f" in a folder name comes back
    // as those two characters, and line breaks and tabs need the string escapes. Two empty paths
    // must stay two empty parameters and not disappear.
    const Case cases[] = {
        {"/media/ann/My Backup/", "/home/ann/my sets/week.set"},
        {"/media/\"quoted\" dest/", "/home/ann/\"q\".set"},
        {"/media/$HOME/$(reboot)/", "/home/ann/`id`$PATH.set"},
        {"/media/100% full/%f/", "/home/ann/50%%.set"},
        {"/media/a\\b c;d|e&f>g/", "/home/ann/#x (1) ~*?.set"},
        {"/media/line\nbreak/", "/home/ann/tab\there.set"},
        {"", ""},
    };
    core.state.SetName = "week";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest + " | " + c.set);
        // The set name stays "week", so each row writes over the launcher of the row before.
        const auto r = RunDialog("lzh5", false, true, c.dest, c.set);
        ASSERT_TRUE(r.written);
        const Argv argv = ExecOf(r.path);
        // The program and six parameters. A path split at a blank would give more, a lost empty
        // one fewer.
        ASSERT_EQ(argv.size(), 7u);
        EXPECT_EQ(argv, (Argv{places.program, "auto", "lzh5", "same", "subdir", c.dest, c.set}));
        const ok::StartupDecision d = Decide(argv);
        EXPECT_TRUE(d.runAuto);
        EXPECT_FALSE(d.showUsage);
        EXPECT_EQ(d.destPath, c.dest);
        EXPECT_EQ(d.setPath, c.set);
    }
}

TEST_F(ShortcutTest, UntickedSubfoldersWriteNone) {
    core.state.SetName = "home";
    // Starts out true, so the false checked below can only come from the dialog. In the command
    // line it reads "none", which keeps the parameter's place filled.
    core.options.subfolders = true;
    const auto r = RunDialog("rle", false, false, "/b/", "/s/home.set");
    ASSERT_TRUE(r.written);
    EXPECT_EQ(core.options.subfolders, false);
    EXPECT_EQ(ExecOf(r.path), (Argv{places.program, "auto", "rle", "same", "none", "/b/", "/s/home.set"}));
}

// The form opens with what core holds and writes each change back at once. Closing it without OK
// thus keeps the changes but creates no launcher.
TEST_F(ShortcutTest, DialogShowsTheStateAndKeepsChangesWithoutOk) {
    core.state.SetName = "home";
    core.options.method = ok::coLZH5;
    core.options.changedOnly = true;
    core.options.subfolders = false;
    core.state.DestPath = "/dest/";
    core.state.SetPath = "/s/home.set";
    ok::AutoBakForm form(core, places);
    const auto v = form.OpeningView();
    EXPECT_EQ(v.compressionItems, (std::vector<std::string>{"none", "lzh", "lzh5", "rle"}));
    EXPECT_EQ(v.compressionText, "lzh5");
    EXPECT_TRUE(v.changedChecked);
    EXPECT_FALSE(v.subdirChecked);
    EXPECT_EQ(v.edit1, "/dest/");
    EXPECT_EQ(v.edit2, "/s/home.set");
    form.ChangedOnlyChosen(false);
    form.DestinationEdited("/other/");
    EXPECT_EQ(core.options.changedOnly, false);
    EXPECT_EQ(core.state.DestPath, "/other/");
    EXPECT_FALSE(Exists(AutoBakFile("home")));
}

// A slash is added only where the folder does not end in one, and an empty folder becomes "?".
TEST_F(ShortcutTest, ArchiveDestinationOkFillsTheDestination) {
    EXPECT_EQ(ok::DestinationBoxText("/media/usb"), "/media/usb/");
    EXPECT_EQ(ok::DestinationBoxText("/media/usb/"), "/media/usb/");
    EXPECT_EQ(ok::DestinationBoxText(""), "?");
}

TEST_F(ShortcutTest, WithoutASetNothingIsWritten) {
    EXPECT_FALSE(ok::BeginAutoBakShortcut(core));
    // A usable set path does not help: the missing set name alone is enough to refuse.
    const auto s = ok::CreateSetShortcut(core, "/s/x.set", "", places);
    EXPECT_FALSE(s.written);
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{ok::kNoSetMessage, ok::kNoSetMessage}));
    EXPECT_TRUE(std::filesystem::is_empty(DesktopDir()));
}

// The set name is present, so the dialog does open and the failure shows only when the launcher is
// written. The missing desktop folder is not created on the way.
TEST_F(ShortcutTest, NoDesktopFolderKeepsTheDialogOpen) {
    std::filesystem::remove_all(DesktopDir());
    core.state.SetName = "week";
    const auto r = RunDialog("lzh", true, true, "/d/", "/s/week.set");
    EXPECT_FALSE(r.written);
    EXPECT_FALSE(r.closeDialog);
    const auto s = ok::CreateSetShortcut(core, "/s/week.set", "", places);
    EXPECT_FALSE(s.written);
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{ok::kUnableToCreateLink, ok::kUnableToCreateLink}));
    EXPECT_FALSE(Exists(DesktopDir()));
}

// The launcher must be written to a temporary file and renamed into place; writing straight into
// the old one would destroy it at the first fault.
TEST_F(ShortcutTest, AFailedWriteLeavesTheOldShortcutAndSaysSo) {
    core.state.SetName = "week";
    oktest::WriteAll(AutoBakFile("week"), std::string("old launcher\n"));
    struct Fault {
        oktest::FaultFileSystem::Op op;
        bool rename;
    };
    // One fault for each stage of the replacement: open, write, close and rename. In the last one
    // op is not used, since rename takes the other branch.
    for (const Fault f : {Fault{oktest::FaultFileSystem::Op::Open, false}, Fault{oktest::FaultFileSystem::Op::Write, false},
                          Fault{oktest::FaultFileSystem::Op::Close, false}, Fault{oktest::FaultFileSystem::Op::Open, true}}) {
        oktest::FaultFileSystem faults;
        // Declared after faults, so it ends first and the fault object outlives its use. Both last
        // for one round, and the next round starts with no fault left over.
        ok::ScopedFileSystem scope(faults);
        if (f.rename) {
            faults.failRename = true;
        } else {
            faults.FailAt(f.op, 1);
        }
        ui.ClearEvents();
        const auto r = RunDialog("lzh", true, true, "/d/", "/s/week.set");
        EXPECT_FALSE(r.written);
        EXPECT_FALSE(r.closeDialog);
        EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{ok::kUnableToCreateLink}));
        EXPECT_EQ(Text(AutoBakFile("week")), "old launcher\n");
        // No temporary file is left behind on the desktop.
        size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(DesktopDir())) {
            (void)e;
            ++files;
        }
        // The old launcher is the one file allowed, so a temporary file left behind would make it
        // two.
        EXPECT_EQ(files, 1u);
    }
}

TEST_F(ShortcutTest, AnExistingShortcutIsReplaced) {
    core.state.SetName = "week";
    oktest::WriteAll(AutoBakFile("week"), std::string("old launcher\n"));
    ASSERT_TRUE(RunDialog("lzh", true, true, "/d/", "/s/week.set").written);
    // at() throws if the command line is too short, which fails the test instead of reading past
    // the end.
    EXPECT_EQ(ExecOf(AutoBakFile("week")).at(1), "auto");
}

// The name is judged by itself, before the ending is added: ". auto.desktop" would be a possible
// file name, yet the set name "." is refused.
TEST_F(ShortcutTest, ASetNameThatIsNoFileNameWritesNothing) {
    for (const std::string name : {"../escape", "a/b", ".", ".."}) {
        SCOPED_TRACE(name);
        core.state.SetName = name;
        ui.ClearEvents();
        EXPECT_FALSE(RunDialog("lzh", true, true, "/d/", "/s/x.set").written);
        EXPECT_FALSE(ok::CreateSetShortcut(core, "/s/x.set", "", places).written);
        EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{ok::kUnableToCreateLink, ok::kUnableToCreateLink}));
    }
    EXPECT_TRUE(std::filesystem::is_empty(DesktopDir()));
    // This is where "../escape" would have landed, one folder above the desktop.
    EXPECT_FALSE(Exists(home / "escape auto.desktop"));
}

TEST_F(ShortcutTest, SetShortcutOpensTheSetFilePassedTwice) {
    core.state.SetName = "my week";
    const std::string set = "/home/ann/my sets/\"my\" week $1.set";
    // Both a set path and a different first parameter are given, and the set path wins.
    const auto r = ok::CreateSetShortcut(core, set, "/other/first-parameter.set", places);
    ASSERT_TRUE(r.written);
    EXPECT_EQ(r.path, SetFile("my week"));
    EXPECT_EQ(r.target, set);
    EXPECT_TRUE(IsExecutable(r.path));
    // The set stands twice because the two-parameter form is the one that opens a file without the
    // usage text.
    EXPECT_EQ(ExecOf(r.path), (Argv{places.program, set, set}));
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"my week SHORTCUT CREATED ON DESKTOP"}));
    // Two parameters: the set opens silently.
    const ok::StartupDecision d = Decide(ExecOf(r.path));
    EXPECT_FALSE(d.showUsage);
    EXPECT_FALSE(d.autoMode);
    EXPECT_EQ(d.kind, ok::ParameterKind::Set);
    EXPECT_EQ(d.file, set);
    EXPECT_EQ(d.setPath, set);
}

// With no set path the first parameter is used. A relative one would depend on the folder the
// launcher is started from, so it is made absolute before it is written.
TEST_F(ShortcutTest, SetShortcutFallsBackToTheFirstParameterMadeAbsolute) {
    core.state.SetName = "home";
    const auto r = ok::CreateSetShortcut(core, "", "sets/home.set", places);
    ASSERT_TRUE(r.written);
    const std::string absolute = ok::ExpandFileName("sets/home.set");
    EXPECT_EQ(r.target, absolute);
    EXPECT_EQ(ExecOf(r.path), (Argv{places.program, absolute, absolute}));
}

// The reverse of a missing name: the set has a name, but neither source gives a file to open.
TEST_F(ShortcutTest, SetShortcutWithoutAnySetFileWritesNothing) {
    core.state.SetName = "home";
    const auto r = ok::CreateSetShortcut(core, "", "", places);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{ok::kNoSetMessage}));
    EXPECT_TRUE(std::filesystem::is_empty(DesktopDir()));
}

TEST_F(ShortcutTest, BothShortcutsOfASetLiveSideBySide) {
    core.state.SetName = "week";
    ASSERT_TRUE(ok::CreateSetShortcut(core, "/s/week.set", "", places).written);
    ASSERT_TRUE(RunDialog("lzh", true, true, "/d/", "/s/week.set").written);
    EXPECT_TRUE(Exists(SetFile("week")));
    EXPECT_TRUE(Exists(AutoBakFile("week")));
    // Three is the program and the set twice; seven is the program and the six parameters of the
    // automatic run.
    EXPECT_EQ(ExecOf(SetFile("week")).size(), 3u);
    EXPECT_EQ(ExecOf(AutoBakFile("week")).size(), 7u);
}

TEST_F(ShortcutTest, ChoosingASetLoadsItAndNamesIt) {
    core.state.SetName = "old";
    core.state.SetPath = "/s/old.set";
    // Old content in the list, the name and the path, so that each of them can be seen to be
    // replaced.
    core.backupbox.SetLines({"/old/line"});
    const std::string month = home / "my sets/month.set";
    std::filesystem::create_directories(home / "my sets");
    oktest::WriteAll(month, std::string("/home/ann/docs/*.*\r\n/home/ann/b.txt\r\n"));
    ok::AutoBakForm form(core, places);
    EXPECT_EQ(form.SetDialogFolder(), core.state.ProgramDir);
    ASSERT_TRUE(form.SetFileChosen(month));
    // The file names docs first and ends its lines with CR LF; the list comes out sorted, b.txt
    // before docs, and without the CR.
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"/home/ann/b.txt", "/home/ann/docs/*.*"}));
    EXPECT_EQ(core.state.SetPath, month);
    EXPECT_EQ(core.state.SetName, "month");
    EXPECT_EQ(form.OpeningView().edit2, month);
    EXPECT_TRUE(ui.Dialogs().empty());

    // A file that cannot be read changes nothing; its error is shown.
    EXPECT_FALSE(form.SetFileChosen(home / "gone/x.set"));
    EXPECT_EQ(core.state.SetPath, month);
    EXPECT_EQ(core.state.SetName, "month");
    // Still the two lines of month.set: the list is not cleared before the new file has been read.
    EXPECT_EQ(core.backupbox.Count(), 2u);
    EXPECT_EQ(ui.Dialogs().size(), 1u);

    // The chosen set names the AutoBak shortcut.
    const auto r = form.WriteShortcut(month);
    ASSERT_TRUE(r.written);
    // WriteShortcut got only a path. The name comes from the state that choosing the set changed
    // from "old" to "month".
    EXPECT_EQ(r.path, AutoBakFile("month"));
}

TEST_F(ShortcutTest, TheTrustMarkIsOptional) {
    // Where gio is installed it is asked to mark the launcher trusted; without a file manager
    // service that fails, which changes nothing.
    places.runTools = true;
    core.state.SetName = "week";
    EXPECT_TRUE(ok::CreateSetShortcut(core, "/s/week.set", "", places).written);
    EXPECT_TRUE(RunDialog("lzh", true, true, "/d/", "/s/week.set").written);
    // Just the two success messages, so a failed trust mark is not reported to the user either.
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"week SHORTCUT CREATED ON DESKTOP",
                                                      "week AUTOBAK SHORTCUT CREATED ON DESKTOP"}));
}

TEST_F(ShortcutTest, TheLaunchersAreValidDesktopEntries) {
    if (ok::FindProgramOnPath("desktop-file-validate").empty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    core.state.SetName = "week";
    const std::string set = "/home/ann/my \"sets\"/$week\\ 100%.set";
    const auto s = ok::CreateSetShortcut(core, set, "", places);
    const auto a = RunDialog("lzh", true, true, "/media/a b/`x`;y/", set);
    ASSERT_TRUE(s.written);
    ASSERT_TRUE(a.written);
    for (const std::string& path : {s.path, a.path}) {
        std::string out;
        EXPECT_EQ(ok::RunAndCapture({"desktop-file-validate", path}, 10000, &out), 0) << path;
        // The tool can print warnings and still end with 0, so the output has to be empty too.
        EXPECT_EQ(out, "") << path;
    }
}

TEST_F(ShortcutTest, TheUsersDesktopFolderIsFound) {
    // CurrentDesktopPlaces (used by the window) follows the session's folders.
    EXPECT_EQ(ok::CurrentDesktopPlaces().desktopDir, DesktopDir());
    std::filesystem::create_directories(home / "config");
    // The single test of $HOME in this file: it must be replaced by the home folder. The places
    // are worked out again at each call, so the new setting counts at once.
    oktest::WriteAll(home / "config/user-dirs.dirs", std::string("XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"));
    EXPECT_EQ(ok::CurrentDesktopPlaces().desktopDir, home / "Schreibtisch");
}

// A launcher that a real desktop library starts: the GLib launcher (gio launch) runs a stand-in
// program that records the arguments it was given.
TEST_F(ShortcutTest, GioLaunchesTheAutoBakShortcutWithTheSixParameters) {
    if (ok::FindProgramOnPath("gio").empty()) GTEST_SKIP() << "gio is not installed";
    const std::string bin = home / "opt/omni keep/bin";
    std::filesystem::create_directories(bin);
    const std::string record = home / "args.txt";
    {
        // The inner block closes the script before it is started; a file still open for writing
        // could be incomplete and cannot be executed on Linux.
        std::ofstream script(places.program);
        // Each argument is ended by a zero byte, the one byte no argument can contain. The record
        // is written under another name and then moved, so it appears under its own name only when
        // it is complete.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" '"
               << record << "'\n";
    }
    ::chmod(places.program.c_str(), 0755);
    core.state.SetName = "week";
    const std::string dest = "/media/ann/My \"Backup\" $HOME 100%/";
    const std::string set = "/home/ann/my sets/`id` week\\x.set";
    const auto r = RunDialog("lzh", true, false, dest, set);
    ASSERT_TRUE(r.written);
    ASSERT_EQ(ok::RunAndCapture({"gio", "launch", r.path}, 20000, nullptr), 0);
    // gio launch does not wait for the program it starts, so the record may come later than its
    // return.
    ASSERT_TRUE(oktest::WaitForFile(record));
    const std::string got = Text(record);
    Argv args;
    size_t pos = 0;
    // Each argument has its closing zero, so find succeeds in every round: for "auto" and "lzh"
    // pos goes from 0 to 5 to 9. An empty argument would still be kept as an empty string.
    while (pos < got.size()) {
        const size_t end = got.find('\0', pos);
        args.push_back(got.substr(pos, end - pos));
        pos = end + 1;
    }
    // The script records its parameters without its own name, hence six and not seven; the
    // unticked subfolders appear as "none".
    EXPECT_EQ(args, (Argv{"auto", "lzh", "changed", "none", dest, set}));
}

}  // namespace
