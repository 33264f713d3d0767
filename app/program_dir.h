#pragma once
// ProgramDir: the folder of the program's own files (the two settings files, the per-set log,
// elapsed-time and exclusion files, the first-run marker). It is the executable's folder only for
// a portable install: a writable folder that holds a file named "portable" or an options file
// ("options64.ini") already. Otherwise it is $XDG_CONFIG_HOME/omni-keep/ (by default
// ~/.config/omni-keep/), made when first needed, so that an installed program (in /usr/bin, run
// by root or anyone) never writes beside itself. OMNIKEEP_HOME overrides both. It always ends in
// exactly one '/'.
#include <optional>
#include <string>

namespace ok {

// The marker file of a portable install.
inline constexpr const char* kPortableMarker = "portable";

// The rule above on given facts (an unset variable is nullopt; an empty one counts as unset).
// executablePath is the full path of the executable ("" when unknown); portableInstall tells
// whether its folder is a portable install.
std::string ProgramDirFor(const std::optional<std::string>& omnikeepHome, const std::string& executablePath,
                          bool portableInstall, const std::optional<std::string>& xdgConfigHome,
                          const std::string& home);
// True when folder is a portable install: writable, and holding "portable" or "options64.ini".
bool IsPortableInstall(const std::string& folder);

// The rule on this process: its environment, executable and home folder.
std::string ResolveProgramDir();

// Makes the folder (and its parents) when it does not exist yet. Throws EInOutError naming it.
void EnsureProgramDir(const std::string& programDir);

}  // namespace ok
