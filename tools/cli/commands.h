#pragma once
// The command line's commands. Each is a row of Commands() (commands.cpp) and a file of its own
// with its help text and its Run function; a new command is a new file and a row.
#include <cstddef>
#include <string>

#include "app/app_core.h"
#include "tools/cli/cli_ui.h"
#include "tools/cli/options.h"

namespace okcli {

// What a command runs with: the program's core, its user interface and the options given.
struct CommandContext {
    ok::AppCore& core;
    CommandLineUserInterface& ui;
    const Options& o;
};

struct Command {
    const char* name;
    const char* help;
    size_t arguments;      // the arguments it needs
    bool moreArguments;    // it takes more (restore's PATHs)
    bool readsArchive;     // a volume wanted is told as an incomplete archive
    bool interruptible;    // Ctrl-C stops it as its Abort does
    // Whether it keeps a progress line (on a terminal, without --quiet).
    bool (*progressLine)(const Options& o);
    int (*run)(CommandContext& c);
};

// Every command, in the order the general help names them.
const std::vector<Command>& Commands();
// The command of that name; nullptr when there is none.
const Command* FindCommand(const std::string& name);
// The help of a command, or the general help.
const char* HelpFor(const std::string& command);
extern const char* const kGeneralHelp;

// The archive-wide errors of list, verify and restore, told as the user can act on them (with
// what caused them).
int ArchiveError(const CommandLineUserInterface& ui, const std::exception& e);

// The commands' own files.
extern const char* const kListHelp;
int RunList(CommandContext& c);
extern const char* const kVerifyHelp;
int RunVerify(CommandContext& c);
extern const char* const kRestoreHelp;
int RunRestore(CommandContext& c);
extern const char* const kBackupHelp;
int RunBackup(CommandContext& c);

}  // namespace okcli
