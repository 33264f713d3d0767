#pragma once
// omnikeep's commands over a set's history at a destination: history, find, forget, mount, and
// restore of DEST/SETNAME (as of a moment or a backup), each a row of the command table
// (cli/commands.cpp); and schedule, which omnikeep.cpp hands its arguments (its --weekly takes
// two words, and its --password-command is kept in the unit, not run).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/commands.h"

namespace okcli {

extern const char* const kHistoryHelp;
extern const char* const kFindHelp;
extern const char* const kForgetHelp;
extern const char* const kMountHelp;
int RunHistory(CommandContext& c);
int RunFind(CommandContext& c);
int RunForget(CommandContext& c);
int RunMountCommand(CommandContext& c);

// True when a restore's words name a set at a destination (DEST/SETNAME, or --as-of/--backup),
// not an archive.
bool RestoresASet(const Options& o);
// The restore of a set as of a moment.
int RunRestoreOfSet(CommandContext& c);

// A file a restore would write, with where its version comes from ("#3", or "" for an archive).
struct DryRunFile {
    std::string path;  // where it came from
    int64_t size = 0;
    std::string from;
};
// Prints what a restore would write, replace or keep (below to when given, in the layout a
// restore gives: below the deepest folder the files and alsoShared, the folders and links that
// come back with them, share), and a summary, as text or JSON lines; kDone.
int PrintDryRun(const std::vector<DryRunFile>& files, const std::vector<std::string>& alsoShared,
                const std::optional<std::string>& to, bool overwrite, bool quiet, bool json = false);

// True when the arguments (without the program's name) are schedule's.
bool TakesCommand(const std::vector<std::string>& args);
// Runs it; the exit status (0 done, 1 failed, 2 bad arguments).
int RunHistoryCommand(const std::vector<std::string>& args);
// The help of schedule and of restore-as-of; nullptr for another word.
const char* HistoryHelpFor(const std::string& command);
// The lines of the general help on these commands.
const char* HistoryGeneralHelp();

}  // namespace okcli
