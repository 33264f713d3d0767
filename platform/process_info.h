#pragma once
// Facts about the running process and its user: where the executable lives, the environment, the
// home folder, and whether this process may write into a folder.
#include <optional>
#include <string>

namespace ok {

// The full path of the running executable (the target of /proc/self/exe); "" when it cannot be
// read.
std::string RunningExecutablePath();

// The value of an environment variable; nullopt when it is not set (an empty value is a value).
std::optional<std::string> EnvironmentVariable(const std::string& name);

// $HOME when it is set and not empty, else the home folder of the user's password entry; ""
// when neither names one. Without a trailing separator (unless it is "/").
std::string UserHomeFolder();

// The processor cores this process may run on (its affinity mask, as taskset sets it), at least 1.
int UsableCores();

// True when path names an existing folder in which this process may create files.
bool FolderIsWritable(const std::string& path);

}  // namespace ok
