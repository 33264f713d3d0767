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

namespace okcli {

namespace {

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
int Usage(const std::string& text) {
    Err(text);
    std::fputs(kHelp, stderr);
    return kUsage;
}

struct Day {
    const char* name;
    const char* full;
    int cron;
};
constexpr Day kDays[] = {{"Mon", "monday", 1}, {"Tue", "tuesday", 2},  {"Wed", "wednesday", 3}, {"Thu", "thursday", 4},
                         {"Fri", "friday", 5}, {"Sat", "saturday", 6}, {"Sun", "sunday", 0}};

const Day* DayOf(const std::string& word) {
    const std::string w = ok::LowerCaseAscii(word);
    for (const Day& d : kDays)
        if (w == ok::LowerCaseAscii(d.name) || w == d.full) return &d;
    return nullptr;
}

bool ParseTime(const std::string& text, int& hour, int& minute) {
    unsigned h = 0, m = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%2u:%2u%n", &h, &m, &used) != 2 || static_cast<size_t>(used) != text.size())
        return false;
    if (h > 23 || m > 59) return false;
    hour = static_cast<int>(h);
    minute = static_cast<int>(m);
    return true;
}

std::string UnitFolder() {
    std::string base;
    const auto xdg = ok::EnvironmentVariable("XDG_CONFIG_HOME");
    if (xdg && ok::IsAbsolutePath(*xdg)) base = *xdg;
    else base = ok::IncludeTrailingPathDelimiter(ok::UserHomeFolder()) + ".config";
    return ok::IncludeTrailingPathDelimiter(base) + "systemd/user/";
}

// The unit's name: the set's name made safe for a unit name, and a hash of the set file and the
// destination, so that two schedules of one set to two places are two units.
std::string UnitName(const std::string& setPath, const std::string& dest) {
    std::string safe;
    for (char c : ok::SetNameFromPath(setPath)) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        safe += ok ? c : '_';
    }
    if (safe.size() > 40) safe.resize(40);
    uint32_t hash = 2166136261u;  // FNV-1a over the two paths
    for (char c : setPath + '\n' + dest) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return "omnikeep-" + safe + "-" + hex;
}

bool UserSystemdRuns() {
    const auto runtime = ok::EnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return false;
    if (ok::FindProgramOnPath("systemctl").empty()) return false;
    return ok::Fs().Exists(ok::IncludeTrailingPathDelimiter(*runtime) + "systemd/private");
}

int Systemctl(const std::vector<std::string>& words, std::string* output = nullptr) {
    std::vector<std::string> argv{"systemctl", "--user"};
    argv.insert(argv.end(), words.begin(), words.end());
    return ok::RunAndCapture(argv, 60000, output);
}

void WriteFile(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".~tmp";
    {
        std::unique_ptr<ok::FileStream> f = ok::Fs().Create(tmp);
        f->Write(text.data(), text.size());
        f->Sync();
        f->Close();
    }
    if (!ok::Fs().Rename(tmp, path)) {
        ok::Fs().Delete(tmp);
        throw ok::EInOutError("cannot write " + path);
    }
}

std::string ReadText(const std::string& path) {
    std::string text;
    if (!ok::Fs().FileExists(path)) return text;
    std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
    text.resize(static_cast<size_t>(std::max<int64_t>(0, f->Size())));
    if (!text.empty()) text.resize(f->ReadUpTo(text.data(), text.size()));
    f->Close();
    return text;
}

std::string LineValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t from = at + 1 + key.size();
    return text.substr(from, text.find('\n', from) - from);
}

// Text for one line of a unit file: no line end, and for a value systemd reads (Description=)
// '%' doubled, as it takes "%x" for one of its specifiers.
std::string CommentSafe(const std::string& text) {
    std::string out;
    for (char c : text) out += (c == '\n' || c == '\r') ? '?' : c;
    return out;
}
std::string ValueSafe(const std::string& text) {
    std::string out;
    for (char c : CommentSafe(text)) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

int List() {
    const std::string dir = UnitFolder();
    std::vector<ok::DirEntry> entries;
    ok::Fs().ListDirectory(dir, entries);
    int n = 0;
    for (const auto& e : entries) {
        if (e.name.rfind("omnikeep-", 0) != 0 || e.name.size() < 7 || e.name.substr(e.name.size() - 6) != ".timer")
            continue;
        const std::string unit = e.name.substr(0, e.name.size() - 6);
        const std::string timer = ReadText(dir + e.name);
        const std::string service = ReadText(dir + unit + ".service");
        Out(unit + "  " + LineValue(timer, "OnCalendar=") + "  " + LineValue(service, "# backup: "));
        ++n;
    }
    if (n == 0) Out("no backup is scheduled (" + dir + ")");
    if (n > 0 && UserSystemdRuns()) {
        std::string output;
        Systemctl({"list-timers", "--all", "omnikeep-*"}, &output);
        std::fputs(output.c_str(), stdout);
    }
    return kDone;
}

int Remove(const std::string& unit) {
    const std::string dir = UnitFolder();
    if (!ok::Fs().FileExists(dir + unit + ".timer") && !ok::Fs().FileExists(dir + unit + ".service")) {
        Err("no schedule " + unit + " in " + dir);
        return kFailed;
    }
    if (UserSystemdRuns()) Systemctl({"disable", "--now", unit + ".timer"});
    bool removed = true;
    for (const char* ext : {".timer", ".service"})
        if (ok::Fs().FileExists(dir + unit + ext) && !ok::Fs().Delete(dir + unit + ext)) removed = false;
    if (UserSystemdRuns()) Systemctl({"daemon-reload"});
    if (!removed) {
        Err("cannot remove the unit files of " + unit + " in " + dir);
        return kFailed;
    }
    Out("removed the schedule " + unit);
    if (!UserSystemdRuns()) Out("remove its line from your crontab too, if you added it (crontab -e)");
    return kDone;
}

}  // namespace

std::string SystemdQuoted(const std::string& word) {
    std::string out = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '%') out += '%';
        if (c == '$') out += '$';
        out += c;
    }
    return out + "\"";
}

std::string CrontabQuoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else if (c == '%') out += "\\%";
        else out += c;
    }
    return out + "'";
}

const char* ScheduleHelp() { return kHelp; }

int RunSchedule(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::optional<std::string> method, passwordCommand;
    bool changed = false, list = false, remove = false;
    std::optional<int> hour, minute;
    const Day* day = nullptr;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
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
            return Usage("a password is never taken from the command line, nor kept in a unit: use --password-command");
        } else if (a == "--daily" || a == "--weekly") {
            if (hour) return Usage("give one of --daily and --weekly, once");
            if (a == "--weekly") {
                const auto d = next();
                day = d ? DayOf(*d) : nullptr;
                if (!day) return Usage("--weekly needs a day (Mon, Tue, ... Sun) and a time HH:MM");
            }
            const auto t = next();
            int h = 0, m = 0;
            if (!t || !ParseTime(*t, h, m)) return Usage(a + " needs a time as HH:MM (00:00 to 23:59)");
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
            if (positional.size() == 1) return Remove(positional[0]);
            if (positional.size() != 2) return Usage("--remove needs SETFILE DEST, or the unit's name");
            return Remove(UnitName(ok::ExpandFileName(positional[0]), ok::ExpandFileName(positional[1])));
        }
        if (positional.size() != 2) return Usage("schedule needs SETFILE and DEST");
        if (!hour) return Usage("schedule needs --daily HH:MM or --weekly DAY HH:MM");
        const std::string setPath = ok::ExpandFileName(positional[0]);
        const std::string dest = ok::ExpandFileName(positional[1]);
        if (!ok::Fs().FileExists(setPath)) {
            Err("the set file " + positional[0] + " does not exist");
            return kFailed;
        }
        for (const std::string& p : {setPath, dest})
            if (p.find_first_of("\n\r") != std::string::npos) return Usage("a path with a line break cannot be scheduled");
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
        for (const auto& w : words)
            if (w.find_first_of("\n\r") != std::string::npos) return Usage("a word with a line break cannot be scheduled");
        std::string exec, cron;
        for (const auto& w : words) {
            exec += (exec.empty() ? "" : " ") + SystemdQuoted(w);
            cron += (cron.empty() ? "" : " ") + CrontabQuoted(w);
        }
        char clock[16];
        std::snprintf(clock, sizeof clock, "%02d:%02d:00", *hour, *minute);
        const std::string calendar = (day ? std::string(day->name) + " " : std::string()) + "*-*-* " + clock;
        const std::string unit = UnitName(setPath, dest);
        const std::string setName = ValueSafe(ok::SetNameFromPath(setPath));
        const std::string what = CommentSafe(setPath) + " -> " + CommentSafe(dest) + (changed ? " (changed files)" : "");
        const std::string service = "# Written by omnikeep schedule; 'omnikeep schedule --remove " + unit +
                                    "' removes it.\n"
                                    "# backup: " + what + "\n"
                                    "[Unit]\n"
                                    "Description=Omni-Keep backup of the set " + setName + "\n"
                                    "\n"
                                    "[Service]\n"
                                    "Type=oneshot\n"
                                    "ExecStart=" + exec + "\n"
                                    "Nice=10\n"
                                    "IOSchedulingClass=idle\n";
        const std::string timer = "# Written by omnikeep schedule.\n"
                                  "[Unit]\n"
                                  "Description=Omni-Keep backup of the set " + setName + ", " +
                                  (day ? std::string("every ") + day->full : std::string("daily")) + " at " +
                                  std::string(clock).substr(0, 5) + "\n"
                                  "\n"
                                  "[Timer]\n"
                                  "OnCalendar=" + calendar + "\n"
                                  "Persistent=true\n"
                                  "Unit=" + unit + ".service\n"
                                  "\n"
                                  "[Install]\n"
                                  "WantedBy=timers.target\n";
        const std::string dir = UnitFolder();
        ok::Fs().ForceDirectories(dir);
        WriteFile(dir + unit + ".service", service);
        WriteFile(dir + unit + ".timer", timer);
        ok::SyncDirectory(dir);
        Out("wrote " + dir + unit + ".service and " + unit + ".timer (" + calendar + ")");
        if (UserSystemdRuns()) {
            if (Systemctl({"daemon-reload"}) != 0 || Systemctl({"enable", "--now", unit + ".timer"}) != 0) {
                Err("systemctl --user could not enable " + unit + ".timer: try 'systemctl --user enable --now " + unit +
                    ".timer'");
                return kFailed;
            }
            std::string output;
            Systemctl({"list-timers", unit + ".timer"}, &output);
            Out("enabled " + unit + ".timer:");
            std::fputs(output.c_str(), stdout);
        } else {
            Out("no user systemd runs here: to run the backup from cron instead, add this line (crontab -e):");
            Out(std::to_string(*minute) + " " + std::to_string(*hour) + " * * " +
                (day ? std::to_string(day->cron) : std::string("*")) + " " + cron);
        }
        return kDone;
    } catch (const std::exception& e) {
        Err(ok::OneLine(ok::MessageWithCauses(e)));
        return kFailed;
    }
}

}  // namespace okcli
