/*
 * Handles the schedule command: it lists, removes or creates timers that run a backup daily or
 * weekly. RunSchedule reads all the words first, then takes one of three ways: List, Remove, or
 * filling a ScheduleRequest for WriteBackupSchedule. The unit files in ScheduleUnitFolder are the
 * only record of what is scheduled, so List and Remove work from them alone. systemctl is called
 * only where a user systemd runs; elsewhere a new schedule ends with a crontab line to add by
 * hand.
 */
#include "tools/schedule_command.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/backup_run.h"
#include "app/sets.h"
#include "app/user_interface.h"
#include "platform/errors.h"
#include "platform/file_sync.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "desktop/backup_schedule.h"

namespace okcli {

namespace {

// The values RunSchedule returns, with the same meaning as the exit statuses described in
// omnikeep.cpp.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kHelp =
    "usage: omnikeep schedule SETFILE DEST (--daily HH:MM | --weekly DAY HH:MM) [--changed]\n"
    "                         [--method M]\n"
    "       omnikeep schedule --list\n"
    "       omnikeep schedule --remove (SETFILE DEST | UNIT)\n"
    "\n"
    "Runs 'omnikeep backup SETFILE DEST' every day (or every week on DAY: Mon ... Sun) at HH:MM,\n"
    "through a systemd user timer and service written to $XDG_CONFIG_HOME/systemd/user/\n"
    "(~/.config/systemd/user/), named omnikeep-SETNAME-XXXXXXXX. When a user systemd runs, the\n"
    "timer is enabled and started; the run's summary and exit status go to its journal\n"
    "(journalctl --user -u UNIT). A timer missed while the machine was off runs at the next\n"
    "start (Persistent=true). Without a user systemd the crontab line that does the same is\n"
    "printed (add it with 'crontab -e').\n"
    "  --changed    back up only the files changed since the set's last backup\n"
    "  --method M   none, rle, lzh or lzh5\n"
    "  --password-command CMD\n"
    "               the run takes the password from CMD (the unit holds the command, never\n"
    "               the password)\n"
    "  --list       every schedule with its time and its backup\n"
    "  --remove     stops and removes the schedule of the set and destination (or the unit named)\n"
    "Examples:\n"
    "  omnikeep schedule ~/home.set /media/backup --daily 02:30 --changed\n"
    "  omnikeep schedule ~/home.set /media/backup --weekly Sun 03:00\n";

void Out(const std::string& line) { std::printf("%s\n", line.c_str()); }
void Err(const std::string& text) { std::fprintf(stderr, "omnikeep: %s\n", text.c_str()); }
// Returns the status so that a caller can report and leave in one statement.
int Usage(const std::string& text) {
    Err(text);
    std::fputs(kHelp, stderr);
    return kUsage;
}

// A file that is not there reads as empty text, so List can still show a timer whose service file
// is gone, with that column blank.
std::string ReadText(const std::string& path) {
    std::string text;
    if (!ok::Fs().FileExists(path)) return text;
    std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
    text.resize(static_cast<size_t>(std::max<int64_t>(0, f->Size())));
    if (!text.empty()) text.resize(f->ReadUpTo(text.data(), text.size()));
    f->Close();
    return text;
}

// The line break in front of the key ties it to the start of a line, so a key on the very first
// line is not found. In "[Timer]\nOnCalendar=Mon 03:00\n" the match is at 7, the value starts at 7
// + 1 + 11 = 19 and runs up to the break at 28. A last line without a break is taken to the end of
// the text.
std::string LineValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t from = at + 1 + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

int List() {
    const std::string dir = ok::ScheduleUnitFolder();
    std::vector<ok::DirEntry> entries;
    ok::Fs().ListDirectory(dir, entries);
    int n = 0;
    for (const auto& e : entries) {
        // The prefix test comes first and ensures at least nine characters, so size() - 6 cannot
        // wrap below zero.
        if (e.name.rfind("omnikeep-", 0) != 0 || e.name.size() < 7 || e.name.substr(e.name.size() - 6) != ".timer")
            continue;
        const std::string unit = e.name.substr(0, e.name.size() - 6);
        const std::string timer = ReadText(dir + e.name);
        const std::string service = ReadText(dir + unit + ".service");
        // The time is read from the timer, the backup from a "# backup: " comment line in the
        // service; a unit file without that line shows nothing there.
        Out(unit + "  " + LineValue(timer, "OnCalendar=") + "  " + LineValue(service, "# backup: "));
        ++n;
    }
    if (n == 0) Out("no backup is scheduled (" + dir + ")");
    if (n > 0 && ok::UserSystemdRuns()) {
        std::string output;
        ok::UserSystemctl({"list-timers", "--all", "omnikeep-*"}, &output);
        std::fputs(output.c_str(), stdout);
    }
    return kDone;
}

int Remove(const std::string& unit) {
    const std::string dir = ok::ScheduleUnitFolder();
    // One of the two files is enough to go on, so a removal that got only halfway can be repeated.
    if (!ok::Fs().FileExists(dir + unit + ".timer") && !ok::Fs().FileExists(dir + unit + ".service")) {
        Err("no schedule " + unit + " in " + dir);
        return kFailed;
    }
    // Before the files are deleted, as systemctl needs the unit file to disable it; --now also
    // stops the running timer.
    if (ok::UserSystemdRuns()) ok::UserSystemctl({"disable", "--now", unit + ".timer"});
    // A failed deletion is remembered but does not keep the other file from being tried.
    bool removed = true;
    for (const char* ext : {".timer", ".service"})
        if (ok::Fs().FileExists(dir + unit + ext) && !ok::Fs().Delete(dir + unit + ext)) removed = false;
    // After the deletion, so that systemd forgets the units it had loaded from these files.
    if (ok::UserSystemdRuns()) ok::UserSystemctl({"daemon-reload"});
    if (!removed) {
        Err("cannot remove the unit files of " + unit + " in " + dir);
        return kFailed;
    }
    Out("removed the schedule " + unit);
    if (!ok::UserSystemdRuns()) Out("remove its line from your crontab too, if you added it (crontab -e)");
    return kDone;
}

}  // namespace

const char* ScheduleHelp() { return kHelp; }

// args are the words after "schedule"; the command word itself would be counted as SETFILE.
// Options and paths may come in any order.
int RunSchedule(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::optional<std::string> method, passwordCommand;
    bool changed = false, list = false, remove = false;
    std::optional<int> hour, minute;
    const ok::WeekDay* day = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following word as the option's value and moves i past it, so that the loop
        // does not see it again; nullopt at the end of the arguments.
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            std::fputs(kHelp, stdout);
            return kDone;
        } else if (a == "--list") {
            list = true;
        } else if (a == "--remove") {
            remove = true;
        } else if (a == "--changed") {
            changed = true;
        } else if (a == "--method") {
            method = next();
            if (!method || !ok::IsCompressionName(*method)) return Usage("--method needs one of none, rle, lzh, lzh5");
        } else if (a == "--password-command") {
            passwordCommand = next();
            if (!passwordCommand || passwordCommand->empty()) return Usage("--password-command needs a command");
        } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
            // Caught ahead of the general unknown option message, so that the user learns what to
            // use instead.
            return Usage("a password is never taken from the command line, nor kept in a unit: use --password-command");
        } else if (a == "--daily" || a == "--weekly") {
            // hour also serves as the mark that a time was given, so a second --daily or --weekly
            // is refused.
            if (hour) return Usage("give one of --daily and --weekly, once");
            if (a == "--weekly") {
                const auto d = next();
                // --weekly takes two words, the day here and the time below: "--weekly Sun 03:00".
                // For --daily, day stays null, and that is how the request tells the two apart.
                day = d ? ok::WeekDayOf(*d) : nullptr;
                if (!day) return Usage("--weekly needs a day (Mon, Tue, ... Sun) and a time HH:MM");
            }
            const auto t = next();
            int h = 0, m = 0;
            if (!t || !ok::ParseClockTime(*t, h, m)) return Usage(a + " needs a time as HH:MM (00:00 to 23:59)");
            hour = h;
            minute = m;
        } else if (!a.empty() && a[0] == '-') {
            return Usage("unknown option " + a + " for schedule");
        } else {
            positional.push_back(a);
        }
    }
    try {
        if (list) {
            if (!positional.empty() || remove || hour) return Usage("--list takes nothing else");
            return List();
        }
        if (remove) {
            // A single word is taken as the unit's name as it stands; two words are turned into
            // the name.
            if (positional.size() == 1) return Remove(positional[0]);
            if (positional.size() != 2) return Usage("--remove needs SETFILE DEST, or the unit's name");
            // Expanded just as when scheduling, so that a relative path leads to the same unit
            // name as the full one.
            return Remove(ok::ScheduleUnitName(ok::ExpandFileName(positional[0]), ok::ExpandFileName(positional[1])));
        }
        if (positional.size() != 2) return Usage("schedule needs SETFILE and DEST");
        if (!hour) return Usage("schedule needs --daily HH:MM or --weekly DAY HH:MM");
        // Full paths, since the timer or cron runs the command from another working folder.
        const std::string setPath = ok::ExpandFileName(positional[0]);
        const std::string dest = ok::ExpandFileName(positional[1]);
        if (!ok::Fs().FileExists(setPath)) {
            Err("the set file " + positional[0] + " does not exist");
            return kFailed;
        }
        for (const std::string& p : {setPath, dest})
            if (p.find_first_of("\n\r") != std::string::npos) return Usage("a path with a line break cannot be scheduled");
        // The full path of the running program is preferred, because a timer or cron may have a
        // different PATH.
        std::string program = ok::RunningExecutablePath();
        if (program.empty()) program = ok::FindProgramOnPath("omnikeep");
        std::vector<std::string> words{program, "backup", setPath, dest};
        if (changed) words.push_back("--changed");
        if (method) {
            words.push_back("--method");
            words.push_back(*method);
        }
        if (passwordCommand) {
            words.push_back("--password-command");
            words.push_back(*passwordCommand);
        }
        // Unit files and crontabs are read line by line, so a break inside a word would cut the
        // command in two. This also covers the password command and the program's path.
        for (const auto& w : words)
            if (w.find_first_of("\n\r") != std::string::npos) return Usage("a word with a line break cannot be scheduled");
        ok::ScheduleRequest request;
        request.setPath = setPath;
        request.dest = dest;
        request.hour = *hour;
        request.minute = *minute;
        request.day = day;
        request.command = words;
        request.changedOnly = changed;
        const ok::ScheduleOutcome out = ok::WriteBackupSchedule(request);
        Out("wrote " + out.folder + out.unit + ".service and " + out.unit + ".timer (" + out.calendar + ")");
        if (out.userSystemd) {
            if (out.enableFailed) {
                Err("systemctl --user could not enable " + out.unit + ".timer: try 'systemctl --user enable --now " +
                    out.unit + ".timer'");
                // The unit files stay written; only enabling failed, and the message gives the
                // command to do it by hand.
                return kFailed;
            }
            Out("enabled " + out.unit + ".timer:");
            std::fputs(out.timers.c_str(), stdout);
        } else {
            // Still a success: the files are written, and the crontab line does the same job once
            // the user adds it.
            Out("no user systemd runs here: to run the backup from cron instead, add this line (crontab -e):");
            Out(out.crontabLine);
        }
        return kDone;
    } catch (const std::exception& e) {
        Err(ok::OneLine(ok::MessageWithCauses(e)));
        return kFailed;
    }
}

}  // namespace okcli
