#pragma once
// A set's backup on a schedule: a systemd user timer and service in
// $XDG_CONFIG_HOME/systemd/user/ (~/.config/systemd/user/), named omnikeep-SETNAME-XXXXXXXX for
// the set file and destination, that run the backup's command every day (or every week on a day)
// at a time; enabled when a user systemd runs, else the crontab line that does the same is given.
// omnikeep schedule and the AutoBak dialog both write them.
#include <optional>
#include <string>
#include <vector>

namespace ok {

struct WeekDay {
    const char* name;  // "Mon" ... "Sun", as systemd's OnCalendar= takes it
    const char* full;  // "monday" ...
    int cron;          // cron's day of the week (Sunday 0)
};
// Monday to Sunday.
const std::vector<WeekDay>& WeekDays();
// The day of a word ("sun", "Sunday", any letter case); nullptr when it is none.
const WeekDay* WeekDayOf(const std::string& word);
// "HH:MM" (00:00 to 23:59); false when text is no such time.
bool ParseClockTime(const std::string& text, int& hour, int& minute);

struct ScheduleRequest {
    std::string setPath;  // full paths: they name the unit
    std::string dest;
    int hour = 0, minute = 0;
    const WeekDay* day = nullptr;        // nullptr: every day
    std::vector<std::string> command;    // the program and its words, as the unit runs them
    bool changedOnly = false;            // for the unit's description of what it backs up
};

struct ScheduleOutcome {
    std::string folder;    // where the unit files are, with its trailing '/'
    std::string unit;      // the units' name without .service / .timer
    std::string calendar;  // OnCalendar= ("Sun *-*-* 03:30:00")
    bool userSystemd = false;      // a user systemd runs: the timer was enabled (unless enableFailed)
    bool enableFailed = false;
    std::string timers;            // systemctl --user list-timers of the unit, once enabled
    std::string crontabLine;       // without a user systemd: the line that does the same
};

// Writes the service and the timer (each whole, synced, in place of any earlier one) and enables
// the timer when a user systemd runs. Throws Exception when a file cannot be written, and
// EInvalidArgument-like Exception for a word with a line break.
ScheduleOutcome WriteBackupSchedule(const ScheduleRequest& request);

struct AppState;
struct Options;
// The AutoBak dialog's schedule: the unattended backup its shortcut starts (program "auto" and the
// options' compression, changed and subfolders, the state's destination and set file) run every day, or every
// week on day, at hour:minute; the set file and destination name the unit as for omnikeep
// schedule. Throws as WriteBackupSchedule, and Exception when the set file does not exist or no
// destination is given.
ScheduleOutcome ScheduleAutoBak(const std::string& program, const AppState& state, const Options& options,
                                int hour, int minute, const WeekDay* day);

// The folder of the user's units; the unit name of a set file and destination.
std::string ScheduleUnitFolder();
std::string ScheduleUnitName(const std::string& setPath, const std::string& dest);
bool UserSystemdRuns();
// systemctl --user WORDS; its exit status (output: what it printed).
int UserSystemctl(const std::vector<std::string>& words, std::string* output = nullptr);

// One argument of an ExecStart= line: double-quoted, with '\' and '"' escaped and '%' and '$'
// doubled, so that systemd passes it on unchanged, blanks included.
std::string SystemdQuoted(const std::string& word);
// One word of a crontab line for /bin/sh: single-quoted, with '%' (a line end for cron) escaped.
std::string CrontabQuoted(const std::string& word);

}  // namespace ok
