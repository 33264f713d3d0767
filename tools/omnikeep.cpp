// omnikeep: backups and restores for scripts and machines without a display, on the same core
// as the window.
//
//   omnikeep list    ARCHIVE.001 [--json]
//   omnikeep verify  ARCHIVE.001 [--json]
//   omnikeep restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]
//   omnikeep backup  SETFILE DEST [--method M] [--changed] [--no-subdirs] [--dry-run] [--protect]
//                    [--segment-size SIZE]
//
// Every command takes -q/--quiet, -v/--verbose and the password options; an option's value
// comes as the next argument or after '=' (--to=DIR). A password is read from the terminal
// without echo (--password-prompt) or as one line from an open file descriptor
// (--password-fd N) or from OMNIKEEP_PASSWORD (tools/cli/password.h), never from the command
// line; it becomes the archive key as in the window's password dialog, and the passphrase of a
// protected archive (backup --protect: strong protection). Questions the components ask (a missing segment, a wrong disk) are answered
// Cancel, so an unattended run ends instead of waiting.
//
// Results go to standard output, messages to standard error. On a terminal, backup, restore and
// verify keep a progress line on standard error, driven by the runs' progress events; every other
// line is printed with it out of the way.
//
// The parts: tools/cli/options.* (the option table), console.* (where lines go), cli_ui.h (the
// adapter over the runs' events), archive_output.* (what list and verify print of a file, and
// opening the archive), commands.* (the command table) and one *_command.cpp per command.
//
// Exit status: 0 done; 1 the operation failed or was incomplete (an error, a file not written,
// a damaged file); 2 bad arguments.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "desktop/about_help.h"
#include "platform/errors.h"
#include "platform/rclone_file_system.h"
#include "platform/std_streams.h"
#include "tools/cli/archive_output.h"
#include "tools/cli/cli_ui.h"
#include "tools/cli/commands.h"
#include "tools/cli/console.h"
#include "tools/cli/options.h"
#include "tools/cli/password.h"
#include "tools/history_commands.h"
#include "tools/path_backup.h"

namespace okcli {
namespace {

// The status of a run, told as interrupted when a signal stopped it (one that came once the run
// had done its work changes nothing).
int Interrupted(const ok::AppCore& core, int status) {
    const int signal = ok::InterruptSignal();
    if (signal == 0 || !core.run.last.aborted) return status;
    Err("interrupted by " + ok::SignalName(signal) + ": the run stopped and removed what it had begun");
    return kFailed;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("a command is needed", kGeneralHelp);
    // backup PATH... DEST: the paths become a set file of the run's own.
    std::string pathProblem;
    if (auto asSet = ThePathBackup().Rewrite(args, pathProblem)) {
        if (ThePathBackup().missingPath) {
            Err(pathProblem);
            return kFailed;
        }
        if (!pathProblem.empty()) return UsageError(pathProblem, HelpFor("backup"));
        args = *asSet;
    }
    Options o;
    o.command = args[0];
    if (o.command == "--version") return std::puts(ok::AboutInfo{}.version.c_str()) < 0 ? kFailed : kDone;
    if (o.command == "--help" || o.command == "-h" || o.command == "help") {
        const char* more = args.size() > 1 ? HistoryHelpFor(args[1]) : nullptr;
        std::fputs(more ? more : args.size() > 1 ? HelpFor(args[1]) : kGeneralHelp, stdout);
        if (args.size() == 1) std::fputs(HistoryGeneralHelp(), stdout);
        return kDone;
    }
    // history, find, forget, schedule, mount and restore of DEST/SETNAME.
    if (TakesCommand(args)) return RunHistoryCommand(args);
    const Command* command = FindCommand(o.command);
    if (!command) return UsageError("unknown command \"" + o.command + "\"", kGeneralHelp);
    const char* help = command->help;
    const std::string problem = ParseOptions(std::vector<std::string>(args.begin() + 1, args.end()), o);
    if (o.help) {
        std::fputs(help, stdout);
        return kDone;
    }
    if (!problem.empty()) return UsageError(problem, help);
    if (o.positional.size() < command->arguments) return UsageError(o.command + ": missing arguments", help);
    if (!command->moreArguments && o.positional.size() > command->arguments)
        return UsageError(o.command + ": too many arguments", help);

    CommandLineUserInterface ui;
    ui.verbose = o.verbose;
    ui.json = o.json;
    ok::AppCore core(ui);
    SetUpCore(core);
    UsePassword(core.SegBuilder, RunPassword({o.passwordPrompt, o.passwordFd, o.passwordCommand}), o.protect);
    // After the password: its prompt has the terminal to itself.
    TheConsole().UseProgressLine(command->progressLine(o));

    // A backup or restore stopped by Ctrl-C (or SIGTERM, SIGHUP) stops as its Abort does: a
    // backup leaves the previous one and no partial segment, a restore no half-written file.
    std::optional<ok::InterruptStop> interruptStop;
    if (command->interruptible) {
        ui.abortOnInterrupt = &core.run.AbortRequested;
        interruptStop.emplace(core.run.AbortRequested);
    }
    if (command->readsArchive) ui.core = &core;
    CommandContext context{core, ui, o};
    try {
        const int status = command->run(context);
        return command->interruptible ? Interrupted(core, status) : status;
    } catch (const std::exception& e) {
        return ArchiveError(ui, e);
    }
}

}  // namespace
}  // namespace okcli

int main(int argc, char** argv) {
    int status = okcli::kFailed;
    // rclone:REMOTE:PATH destinations and archives go to the remote, everything else to the disk.
    const ok::ScopedFileSystem remotes(ok::RemoteAwareFileSystem());
    okcli::TakePasswordFromEnvironment();
    try {
        status = okcli::Run(argc, argv);
    } catch (const std::exception& e) {
        okcli::Err(ok::OneLine(ok::MessageWithCauses(e)));
    } catch (...) {
        okcli::Err("unexpected failure");
    }
    // Results that did not all reach standard output (a full disk, a file size limit) are no
    // success: a script would take the listing or the JSON as complete.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno;
        okcli::Err(std::string("cannot write to standard output") + (err != 0 ? std::string(": ") + std::strerror(err) : ""));
        if (status == okcli::kDone) status = okcli::kFailed;
    }
    return status;
}
