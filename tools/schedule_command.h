#pragma once
// omnikeep schedule: a systemd user timer and service that run a set's backup at a time of day
// or of the week, in $XDG_CONFIG_HOME/systemd/user/ (~/.config/systemd/user/), enabled when a
// user systemd runs, else the crontab line that does the same.
#include <string>
#include <vector>

namespace okcli {

// The unit files are written by desktop/backup_schedule.h, which the AutoBak dialog uses too.
const char* ScheduleHelp();
// The arguments after "schedule"; the exit status.
int RunSchedule(const std::vector<std::string>& args);

}  // namespace okcli
