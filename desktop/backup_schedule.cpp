/*
 * Turns a set file, a destination, a command and a time of day into a systemd user service and
 * timer, then either enables the timer or hands back an equivalent crontab line. ScheduleAutoBak
 * checks its input and fills a ScheduleRequest, which WriteBackupSchedule quotes, formats and
 * writes. The unit name depends on the set file and destination alone, so scheduling the same pair
 * again replaces the earlier two files, whatever the time or day. The files must be in place
 * before systemd is told to reload, and the reload must come before the enable.
 */
#include "desktop/backup_schedule.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/app_state.h"
#include "app/sets.h"
#include "app/settings.h"
#include "desktop/shortcuts.h"
#include "platform/errors.h"
#include "platform/file_sync.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/process_info.h"

namespace ok {

namespace {

// The text goes to a temporary file beside the target and is synced before the rename, so the
// final name holds either the earlier unit or the complete new one. A failure removes the
// temporary file and still reaches the caller.
void WriteWhole(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".~tmp";
    try {
        std::unique_ptr<FileStream> f = Fs().Create(tmp);
        f->Write(text.data(), text.size());
        f->Sync();
        f->Close();
    } catch (const Exception&) {
        Fs().Delete(tmp);  // a full disk leaves no half unit file beside the others
        throw;
    }
    if (!Fs().Rename(tmp, path)) {
        Fs().Delete(tmp);
        throw EInOutError("cannot write " + path);
    }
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

}  // namespace

const std::vector<WeekDay>& WeekDays() {
    static const std::vector<WeekDay> days = {{"Mon", "monday", 1},   {"Tue", "tuesday", 2}, {"Wed", "wednesday", 3},
                                              {"Thu", "thursday", 4}, {"Fri", "friday", 5},  {"Sat", "saturday", 6},
                                              {"Sun", "sunday", 0}};
    return days;
}

// Takes the short or the full name but no other abbreviation: "SUN" and "Sunday" match, "sund"
// does not. The pointer refers to the static table in WeekDays, so it stays valid after the call.
const WeekDay* WeekDayOf(const std::string& word) {
    const std::string w = LowerCaseAscii(word);
    for (const WeekDay& d : WeekDays())
        if (w == LowerCaseAscii(d.name) || w == d.full) return &d;
    return nullptr;
}

// The %n count must equal the text's length, which rejects trailing characters: "12:345" reads as
// 12 and 34 with 5 of 6 characters used. Single digits pass, so "7:5" is 07:05. On failure hour
// and minute are left untouched.
bool ParseClockTime(const std::string& text, int& hour, int& minute) {
    unsigned h = 0, m = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%2u:%2u%n", &h, &m, &used) != 2 || static_cast<size_t>(used) != text.size())
        return false;
    if (h > 23 || m > 59) return false;
    hour = static_cast<int>(h);
    minute = static_cast<int>(m);
    return true;
}

std::string ScheduleUnitFolder() {
    std::string base;
    const auto xdg = EnvironmentVariable("XDG_CONFIG_HOME");
    if (xdg && IsAbsolutePath(*xdg)) base = *xdg;
    else base = IncludeTrailingPathDelimiter(UserHomeFolder()) + ".config";
    return IncludeTrailingPathDelimiter(base) + "systemd/user/";
}

// The set's name made safe for a unit name, and a hash of the set file and the destination, so
// that two schedules of one set to two places are two units.
std::string ScheduleUnitName(const std::string& setPath, const std::string& dest) {
    std::string safe;
    // Works byte by byte, so a two-byte UTF-8 letter becomes two underscores. The result is plain
    // ASCII and can be cut at 40 without splitting a character.
    for (char c : SetNameFromPath(setPath)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        safe += plain ? c : '_';
    }
    if (safe.size() > 40) safe.resize(40);
    uint32_t hash = 2166136261u;  // FNV-1a over the two paths
    // The line feed keeps the two paths apart: without it "/a" with "b/c" and "/ab" with "/c"
    // would hash alike.
    for (char c : setPath + '\n' + dest) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return "omnikeep-" + safe + "-" + hex;
}

bool UserSystemdRuns() {
    const auto runtime = EnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime || runtime->empty()) return false;
    if (FindProgramOnPath("systemctl").empty()) return false;
    return Fs().Exists(IncludeTrailingPathDelimiter(*runtime) + "systemd/private");
}

int UserSystemctl(const std::vector<std::string>& words, std::string* output) {
    std::vector<std::string> argv{"systemctl", "--user"};
    argv.insert(argv.end(), words.begin(), words.end());
    return RunAndCapture(argv, 60000, output);
}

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
        // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote
        // added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else if (c == '%') out += "\\%";
        else out += c;
    }
    return out + "'";
}

ScheduleOutcome WriteBackupSchedule(const ScheduleRequest& r) {
    // Checked before anything is written: a line break would end the ExecStart= or crontab line
    // and turn the rest into a line of its own.
    for (const std::string& w : r.command)
        if (w.find_first_of("\n\r") != std::string::npos) throw Exception("a word with a line break cannot be scheduled");
    ScheduleOutcome out;
    std::string exec, cron;
    for (const auto& w : r.command) {
        exec += (exec.empty() ? "" : " ") + SystemdQuoted(w);
        cron += (cron.empty() ? "" : " ") + CrontabQuoted(w);
    }
    char clock[16];
    // The remainders only bound the width for the buffer; they do not validate, so the caller must
    // pass a real time. Hour 3 and minute 30 give 03:30:00, and with Sunday the calendar becomes
    // "Sun *-*-* 03:30:00".
    std::snprintf(clock, sizeof clock, "%02d:%02d:00", r.hour % 100, r.minute % 100);
    out.calendar = (r.day ? std::string(r.day->name) + " " : std::string()) + "*-*-* " + clock;
    out.unit = ScheduleUnitName(r.setPath, r.dest);
    const std::string setName = ValueSafe(SetNameFromPath(r.setPath));
    const std::string what = CommentSafe(r.setPath) + " -> " + CommentSafe(r.dest) + (r.changedOnly ? " (changed files)" : "");
    const std::string service = "# Written by omnikeep schedule; 'omnikeep schedule --remove " + out.unit +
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
    // Persistent=true makes systemd catch up on a run that was missed while the timer was
    // inactive, for instance because the machine was off.
    const std::string timer = "# Written by omnikeep schedule.\n"
                              "[Unit]\n"
                              "Description=Omni-Keep backup of the set " + setName + ", " +
                              (r.day ? std::string("every ") + r.day->full : std::string("daily")) + " at " +
                              std::string(clock).substr(0, 5) + "\n"
                              "\n"
                              "[Timer]\n"
                              "OnCalendar=" + out.calendar + "\n"
                              "Persistent=true\n"
                              "Unit=" + out.unit + ".service\n"
                              "\n"
                              "[Install]\n"
                              "WantedBy=timers.target\n";
    out.folder = ScheduleUnitFolder();
    Fs().ForceDirectories(out.folder);
    WriteWhole(out.folder + out.unit + ".service", service);
    WriteWhole(out.folder + out.unit + ".timer", timer);
    SyncDirectory(out.folder);
    out.userSystemd = UserSystemdRuns();
    if (out.userSystemd) {
        // systemd must reread the unit files before it can enable the new timer. On failure the
        // files stay where they are, and the caller learns of it from enableFailed, with
        // crontabLine left empty.
        if (UserSystemctl({"daemon-reload"}) != 0 || UserSystemctl({"enable", "--now", out.unit + ".timer"}) != 0) {
            out.enableFailed = true;
            return out;
        }
        UserSystemctl({"list-timers", out.unit + ".timer"}, &out.timers);
    } else {
        // Cron's order is minute, hour, day of month, month, day of week: Sunday at 03:30 begins
        // "30 3 * * 0", and a daily run has "*" in the last field.
        out.crontabLine = std::to_string(r.minute) + " " + std::to_string(r.hour) + " * * " +
                          (r.day ? std::to_string(r.day->cron) : std::string("*")) + " " + cron;
    }
    return out;
}

ScheduleOutcome ScheduleAutoBak(const std::string& program, const AppState& state, const Options& options,
                                int hour, int minute, const WeekDay* day) {
    ScheduleRequest r;
    r.setPath = ExpandFileName(state.SetPath);
    r.dest = state.BackupDestination();
    // Both checks come before WriteBackupSchedule, so a refused request writes no unit files. A
    // destination of "?" counts as none given.
    if (state.SetPath.empty() || !Fs().FileExists(r.setPath)) throw Exception("the set file " + state.SetPath + " does not exist");
    if (r.dest.empty() || r.dest == "?") throw Exception("no destination is given");
    r.hour = hour;
    r.minute = minute;
    r.day = day;
    // The set file must be the last word AutoBakArguments returns, because the next step
    // overwrites that word.
    r.command = AutoBakArguments(program, state, options);
    r.command.back() = r.setPath;  // the set file, as a full path: a timer starts in another folder
    r.changedOnly = options.changedOnly;
    return WriteBackupSchedule(r);
}

}  // namespace ok
