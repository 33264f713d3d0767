/*
 * Chooses the folder for the program's own files and creates it on demand. ResolveProgramDir
 * gathers the facts from the running process and hands them to ProgramDirFor, which takes the
 * first rule that applies and touches no environment itself. Choosing creates nothing; writers
 * call EnsureProgramDir before they save.
 */
#include "app/program_dir.h"

#include "app/settings.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process_info.h"

namespace ok {

namespace {

// One trailing '/', whatever the text had; "/" stays "/".
std::string WithOneSeparator(std::string dir) {
    while (dir.size() > 1 && dir.back() == kPathDelimiter) dir.pop_back();
    // "/srv/keep//" is cut to "/srv/keep" and then gets its single separator back.
    return IncludeTrailingPathDelimiter(dir);
}

bool Given(const std::optional<std::string>& v) { return v.has_value() && !v->empty(); }

}  // namespace

std::string ProgramDirFor(const std::optional<std::string>& omnikeepHome, const std::string& executablePath,
                          bool portableInstall, const std::optional<std::string>& xdgConfigHome,
                          const std::string& home) {
    if (Given(omnikeepHome)) return WithOneSeparator(ExpandFileName(*omnikeepHome));
    const std::string exeFolder = ExtractFilePath(executablePath);
    if (!exeFolder.empty() && portableInstall) return WithOneSeparator(exeFolder);
    // Only an absolute XDG_CONFIG_HOME counts (the base-directory rule).
    if (Given(xdgConfigHome) && IsAbsolutePath(*xdgConfigHome)) return WithOneSeparator(*xdgConfigHome) + "omni-keep/";
    // With home "/home/me" this gives "/home/me/.config/omni-keep/"; without a home folder the
    // current folder is the last resort.
    if (!home.empty()) return WithOneSeparator(home) + ".config/omni-keep/";
    return WithOneSeparator(ExpandFileName("."));
}

bool IsPortableInstall(const std::string& folder) {
    // Writability is required first, so a read-only folder that holds an options file is still not
    // portable and ProgramDirFor goes on to the configuration folder.
    if (folder.empty() || !FolderIsWritable(folder)) return false;
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    return Fs().FileExists(dir + kPortableMarker) || Fs().FileExists(dir + kOptionsFileName);
}

std::string ResolveProgramDir() {
    const std::string exe = RunningExecutablePath();
    return ProgramDirFor(EnvironmentVariable("OMNIKEEP_HOME"), exe, IsPortableInstall(ExtractFilePath(exe)),
                         EnvironmentVariable("XDG_CONFIG_HOME"), UserHomeFolder());
}

void EnsureProgramDir(const std::string& programDir) {
    // An empty name has no folder to make.
    if (programDir.empty() || Fs().DirectoryExists(programDir)) return;
    Fs().ForceDirectories(programDir);
}

}  // namespace ok
