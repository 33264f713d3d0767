#pragma once
// The command line's options: what each command was given, parsed from one table (kOptions in
// options.cpp). A new option is a field here and a row there.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace okcli {

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::optional<std::string> to;
    std::optional<std::string> method;
    int64_t segmentSize = 0;  // backup: bytes a segment holds; 0: as the destination gives
    bool overwrite = false;
    bool changed = false;
    bool noSubdirs = false;
    bool dryRun = false;
    bool protect = false;  // backup: strong protection
    bool json = false;
    bool passwordPrompt = false;
    std::optional<int> passwordFd;
    std::optional<std::string> passwordCommand;
    std::optional<std::string> asOf;     // restore of a set: the moment
    std::optional<int> backupNumber;     // restore of a set: the backup of its history
    int keepLast = 0, keepDaily = 0, keepWeekly = 0, keepMonthly = 0;  // forget's rules
    bool verbose = false;
    bool quiet = false;
    bool help = false;
};

// Parses the options and arguments after the command (o.command set); "" when they are fine,
// else what is wrong.
std::string ParseOptions(const std::vector<std::string>& args, Options& o);

}  // namespace okcli
