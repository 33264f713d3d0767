#pragma once
// ProgramDir: the folder of the program's own files (the two settings files, the per-set log,
// elapsed-time and exclusion files, the first-run marker). It is the executable's folder when
// that is writable (a portable install); otherwise $XDG_CONFIG_HOME/omni-keep/ (by default
// ~/.config/omni-keep/), made when first needed. OMNIKEEP_HOME overrides both. It always ends
// in exactly one '/'.
#include <optional>
#include <string>

namespace ok {

// The rule above on given facts (an unset variable is nullopt; an empty one counts as unset).
// executablePath is the full path of the executable ("" when unknown).
std::string ProgramDirFor(const std::optional<std::string>& omnikeepHome, const std::string& executablePath,
                          bool executableFolderWritable, const std::optional<std::string>& xdgConfigHome,
                          const std::string& home);

// The rule on this process: its environment, executable and home folder.
std::string ResolveProgramDir();

// Makes the folder (and its parents) when it does not exist yet. Throws EInOutError naming it.
void EnsureProgramDir(const std::string& programDir);

}  // namespace ok
