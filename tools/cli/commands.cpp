/*
 * Holds the table that ties each command name to its help, its argument rules and its Run
 * function, with the lookups over it. A caller finds a row with FindCommand, reads its flags and
 * calls its run; HelpFor takes the same way to a help text. ArchiveError stands beside the table
 * as the shared end of archive commands that meet an exception.
 */
#include "tools/cli/commands.h"

#include "tools/history_commands.h"

#include "platform/errors.h"

namespace okcli {

// Written by hand and not made from the rows of Commands(), so a changed option or exit status has
// to be changed here as well.
const char* const kGeneralHelp =
    "usage: omnikeep COMMAND [OPTIONS] ...\n"
    "\n"
    "Backups and restores of Omni-Keep archives without a window.\n"
    "\n"
    "Commands:\n"
    "  list ARCHIVE.001 [--json]\n"
    "                         every archived file with its size, date and method\n"
    "  verify ARCHIVE.001 [--json]\n"
    "                         decode every file and check its checksum; names each damaged file\n"
    "  restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]\n"
    "                         restore the files (all, or those named) to where they came from,\n"
    "                         or below DIR\n"
    "  backup SETFILE DEST [--method M] [--changed] [--no-subdirs] [--dry-run] [--protect]\n"
    "         [--segment-size SIZE]\n"
    "                         back up the files of a backup set into DEST\n"
    "  help [COMMAND]         this text, or the help of one command\n"
    "\n"
    "Options of every command:\n"
    "  -q, --quiet            print nothing but errors: no progress, no file lines, no summary\n"
    "  -v, --verbose          print each file as it is done\n"
    "  --password-prompt      read the password from the terminal, without echo\n"
    "  --password-fd N        read the password as one line from file descriptor N\n"
    "  --password-command CMD the password is the first line CMD (run by /bin/sh) prints\n"
    "  (none of these)        the password comes from OMNIKEEP_PASSWORD when it is set\n"
    "  -h, --help             the help of the command\n"
    "  --version              the version (given alone)\n"
    "A password is never taken from the command line. An option's value is the next argument,\n"
    "or follows '=' (--to=DIR). On a terminal, backup, restore and verify keep a progress line\n"
    "on standard error: files done of all, bytes, rate, time elapsed and the time still needed.\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops a backup or restore as its Abort does: a backup keeps the\n"
    "previous one and leaves no partial segment, a restore no half-written file; a second one\n"
    "ends the program at once.\n"
    "\n"
    "Exit status: 0 done; 1 failed or incomplete (an error, a file left out, not restored or\n"
    "damaged); 2 bad arguments.\n";

// The table is built at the first call and kept until the program ends, so references and pointers
// into it stay valid.
const std::vector<Command>& Commands() {
    // The values follow the field order of Command. For restore, 1, true, true, true mean one
    // argument needed, more taken, an archive read, and Ctrl-C obeyed as an abort; two swapped
    // flags would still compile. The small functions decide on the progress line: verify keeps it
    // with --json, restore and backup do not.
    static const std::vector<Command> commands = {
        {"list", kListHelp, 1, false, true, false, [](const Options&) { return false; }, RunList},
        {"verify", kVerifyHelp, 1, false, true, false, [](const Options& o) { return !o.quiet; }, RunVerify},
        {"restore", kRestoreHelp, 1, true, true, true, [](const Options& o) { return !o.quiet && !o.json; }, RunRestore},
        {"backup", kBackupHelp, 2, false, false, true,
         [](const Options& o) { return !o.quiet && !o.dryRun && !o.json; }, RunBackup},
        {"history", kHistoryHelp, 1, true, false, false, [](const Options&) { return false; }, RunHistory},
        {"find", kFindHelp, 2, true, false, false, [](const Options&) { return false; }, RunFind},
        {"forget", kForgetHelp, 1, false, false, false, [](const Options&) { return false; }, RunForget},
        {"mount", kMountHelp, 2, false, false, false, [](const Options&) { return false; }, RunMountCommand},
    };
    return commands;
}

const Command* FindCommand(const std::string& name) {
    // Taken by reference, so that &c points into the table and not at a copy that ends with the
    // loop. The name must match exactly, case included.
    for (const Command& c : Commands())
        if (name == c.name) return &c;
    return nullptr;
}

const char* HelpFor(const std::string& command) {
    const Command* c = FindCommand(command);
    // An unknown name is no error here; it gets the general help.
    return c ? c->help : kGeneralHelp;
}

// The archive-wide errors of list, verify and restore, told as the user can act on them (with
// what caused them).
int ArchiveError(const CommandLineUserInterface& ui, const std::exception& e) {
    // The causes are joined and put on one line before Explain sees them. Explain may put the
    // missing segment in place of the error, or add how to give the password.
    Err(ui.Explain(ok::OneLine(ok::MessageWithCauses(e))));
    return kFailed;
}

}  // namespace okcli
