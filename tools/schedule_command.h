#pragma once
// omnikeep schedule: a systemd user timer and service that run a set's backup at a time of day
// or of the week, in $XDG_CONFIG_HOME/systemd/user/ (~/.config/systemd/user/), enabled when a
// user systemd runs, else the crontab line that does the same.
#include <string>
#include <vector>

namespace okcli {

// One argument of an ExecStart= line: double-quoted, with '\' and '"' escaped and '%' and '$'
// doubled, so that systemd passes it on unchanged, blanks included.
std::string SystemdQuoted(const std::string& word);
// One word of a crontab line for /bin/sh: single-quoted, with '%' (a line end for cron) escaped.
std::string CrontabQuoted(const std::string& word);

const char* ScheduleHelp();
// The arguments after "schedule"; the exit status.
int RunSchedule(const std::vector<std::string>& args);

}  // namespace okcli
