#pragma once
// Where backups go and temporary files are made, as the program's settings map onto this
// platform's folders and volumes.
#include <string>

#include "app/app_core.h"

namespace ok {

// The destination used when none is set: the user's home folder (a writable place on the fixed
// disk), with its trailing separator.
std::string DefaultDestination();
// The folder for the archive component's temporary files: TempDrive, or the system's temporary
// folder when TempDrive is empty.
std::string TemporaryFolder(const AppState& state);
// MeasureDestination: DriveNumber 0; an empty DestPath becomes DefaultDestination(); FreeMB and
// DiskSizeMB of the file system holding it (unless AutoMode the Free Space label Label7 shows
// FreeMB + " MB").
void MeasureDestination(AppCore& core);
// True when the destination lies on a fixed disk (no change-disk prompts there).
bool DestinationIsFixed(const std::string& destPath);
// Writes the volume label of the destination's file system; an empty label removes it. Failures
// are ignored.
void SetDestinationLabel(const std::string& destPath, const std::string& label);
// The path of the file in folder whose name equals name without regard to ASCII case (the exact
// name wins); "" when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

}  // namespace ok
