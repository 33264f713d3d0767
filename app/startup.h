#pragma once
// The program's start without windows: what the command line asks for, and what the main window's
// FormCreate and FormClose do, as plain functions the window calls (StartProgram, CloseProgram).
//
// Command line (parameter 1 compared exactly, with case):
//   none                   plain start on the first Backup page
//   1                      the usage message, then parameter 1 is opened
//   2                      parameter 1 is opened, silently (the file association passes it twice)
//   6, first "auto"        auto  compression  changed-flag  subfolder-flag  destination  set-file:
//                          the unattended backup, then the program ends
//   7, first "auto"        the same with a segment size last (ParseSegmentSize: 650M, 1440K) when
//                          parameter 7 begins with a digit: a size that cannot be read is told
//                          and nothing is backed up; else as 8 or more
//   6, first not "auto"    parameter 1 is opened, silently
//   3, 4, 5, 7 or more     the usage message, then parameter 1 is opened
// "auto" with a count other than six or seven shows the usage message and opens nothing. Opening
// parameter 1 goes by its last four characters: ".set" or ".SET" a set, ".001" an archive,
// anything else (".Set" included) the first Backup page.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app_core.h"

namespace ok {

inline constexpr const char* kUsageMessage =
    "1 or 6 parameters needed (example) -> auto compress changed subdir destination .set-name/location";
inline constexpr const char* kFirstRunMarker = "firsttime";
// What "tesmol --help" prints: what the program does and its command-line forms.
inline constexpr const char* kCommandLineHelp =
    "usage: tesmol [--open FILE.set | --open FILE.001]\n"
    "       tesmol auto METHOD WHICH SUBFOLDERS DESTINATION SETFILE [SEGMENTSIZE]\n"
    "       tesmol --help | --version\n"
    "\n"
    "Corvane Omni-Keep backs up the files a backup set names into a segmented archive\n"
    "(NAME.001, NAME.002, ... on one or more disks), verifies it and restores from it.\n"
    "\n"
    "  (no parameters)  the window, on its first Backup page\n"
    "  --open FILE.set  the window, with the backup set open on its selection page\n"
    "  --open FILE.001  the window, with the archive open on the Restore page\n"
    "  FILE             one file alone first shows the message \"1 or 6 parameters needed\n"
    "                   (example) -> auto compress changed subdir destination\n"
    "                   .set-name/location\", then opens FILE as --open does; the desktop and\n"
    "                   a script open a file with --open FILE, which shows no message\n"
    "  auto METHOD WHICH SUBFOLDERS DESTINATION SETFILE [SEGMENTSIZE]\n"
    "                   backs up the set without a question, then ends:\n"
    "                   METHOD none, rle, lzh or lzh5; WHICH same (every file) or changed\n"
    "                   (the files changed since the set's last backup); SUBFOLDERS subdir\n"
    "                   (with subfolders) or none; DESTINATION an existing folder, or a folder\n"
    "                   of an rclone remote as rclone:REMOTE:PATH/; SETFILE the .set file;\n"
    "                   SEGMENTSIZE the bytes a segment holds, as 1440K, 650M,\n"
    "                   2000M or plain bytes (K = 1024, M = 1024 * 1024; 16K to 2,100,000,000),\n"
    "                   else as the destination's size gives (100,000,000 on a remote).\n"
    "                   Without a display, messages go to standard error.\n"
    "  --help           this text\n"
    "  --version        the version\n"
    "\n"
    "Exit status:\n"
    "  0  every file was written by auto (or the window was closed)\n"
    "  1  the backup failed; the previous one, its log and its mark are kept\n"
    "  2  without a display: wrong parameters of auto, or a start that needs the window\n"
    "  3  the archive was written, but files were left out (each named in the set's log)\n"
    "\n"
    "For scripts there is also omnikeep (backup, list, verify, restore).\n";

// Splits one command-line string into parameters: blanks (space, tab) separate them; a double
// quote starts or ends a quoted stretch in which blanks belong to the parameter; the quotes
// themselves are dropped ("" alone is an empty parameter). For command lines kept as one string
// (the AutoBak shortcut's); the argv of this process is already split.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// The file association's launcher starts the program as "tesmol --open FILE" (a desktop entry
// may carry only one file field), which stands for the two-parameter form FILE FILE; "--open"
// alone (a start from the menu) is a start without parameters. Other command lines are returned
// as they are.
std::vector<std::string> LauncherParameters(const std::vector<std::string>& argv);

enum class ParameterKind { None, Set, Archive, Other };
// By the last four characters: ".set" or ".SET" Set, ".001" Archive, "" None, anything else
// Other.
ParameterKind KindOfParameter(const std::string& parameter);

// What a start with these parameters does.
struct StartupDecision {
    bool showUsage = false;  // the count is not 0, 2 or 6 (nor 7 after "auto" with a size last)
    bool autoMode = false;   // parameter 1 is exactly "auto"
    bool runAuto = false;    // autoMode with six parameters, or seven whose last is a segment size
    // The auto run's fields (runAuto only).
    std::string compression, changedFlag, subdirFlag, destPath;
    int64_t segmentSize = 0;  // 0: as the destination gives
    // autoMode with seven parameters whose last begins with a digit but is no segment size: why
    // (nothing runs).
    std::string autoError;
    // SetName and SetPath of the start: for the auto run from parameter 6; for every start that
    // is not in auto mode from parameter 1 (both empty without parameters). Not used when
    // autoMode is set without runAuto: the settings file's values stay.
    std::string setName, setPath;
    // Parameter 1 as it is opened (not autoMode).
    ParameterKind kind = ParameterKind::None;
    std::string file;
};
StartupDecision DecideStartup(const std::vector<std::string>& params);

// What the other layers do for StartProgram.
struct StartupHooks {
    // File types ".set" and ".001" associated with the program (desktop/), at the first run.
    std::function<void(AppCore&)> associateFileTypes;
    // The archive named by SetName in SegBuilder's SegDir listed into pickedbox (restore/).
    std::function<void(AppCore&)> loadArchiveList;
    // The unattended backup (the backup run's RunAutoMode) with the notes of the start's words;
    // returns the process's exit status.
    std::function<int(AppCore&, const std::vector<std::string>& notes)> runAutoMode;
};

enum class StartupOutcome {
    Plain,          // the wizard on its first Backup page
    SetOpened,      // the set loaded, the selection page showing
    ArchiveOpened,  // the archive listed, the Restore page showing
    AutoRun,        // the auto run has run: the program ends now (autoExitStatus)
    Stopped,        // the first-run marker could not be made: the error was shown, nothing else done
};
// The exit status of an auto start whose METHOD, WHICH or SUBFOLDERS word is unknown: that of a
// failed backup (nothing was written, the previous backup and its mark are kept).
inline constexpr int kAutoWordsRefused = 1;
struct StartupResult {
    StartupOutcome outcome = StartupOutcome::Plain;
    bool usageShown = false;
    bool firstRun = false;  // the marker was made and the association hook called
    int autoExitStatus = 0;
};

// The program's start (the main window's FormCreate), in order: flags reset; ProgramDir; the
// first-run marker (made empty, and the file types associated, when it is missing and there is no
// parameter; when it cannot be made its error is shown and the remaining steps are skipped); the
// options file, then the main settings file; remove1 disabled; AutoMode; the auto run; the usage
// message; then SetName/SetPath and opening parameter 1 as a set or an archive. When
// core.state.ProgramDir is already set it is kept (tests, a caller's choice); otherwise it comes
// from ResolveProgramDir(). params are the program's arguments as given; LauncherParameters is
// applied first.
StartupResult StartProgram(AppCore& core, const std::vector<std::string>& params, const StartupHooks& hooks);

// The program's end (the main window's FormClose): the main settings file (a write error is shown),
// then the medium ejected when Eject On Exit is ticked.
void CloseProgram(AppCore& core);

}  // namespace ok
