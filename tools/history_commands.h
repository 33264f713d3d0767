#pragma once
// omnikeep's commands over a set's history at a destination: history, find, forget, restore as of
// a moment (restore with --as-of or --backup, or with DEST/SETNAME), schedule, and backup of
// folders without a set file. omnikeep.cpp hands the arguments over when TakesCommand says so.
#include <string>
#include <vector>

namespace okcli {

// True when the arguments (without the program's name) are a command of this file.
bool TakesCommand(const std::vector<std::string>& args);
// Runs it; the exit status (0 done, 1 failed or incomplete, 2 bad arguments).
int RunHistoryCommand(const std::vector<std::string>& args);
// The help of one of these commands; nullptr for another command.
const char* HistoryHelpFor(const std::string& command);
// The lines of the general help on these commands.
const char* HistoryGeneralHelp();

}  // namespace okcli
