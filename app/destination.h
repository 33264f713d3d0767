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
// Go's disk label: the label of the volume is the user's, so it is written only on a removable
// medium whose label could be read, and only when the user typed a text other than that label
// (cut to 11 characters); an empty box, or the label as it was read (however long), writes
// nothing. Failures are ignored.
void SetDestinationLabel(const std::string& destPath, const std::string& typed);
// The path of the file in folder whose name equals name without regard to ASCII case (the exact
// name wins); "" when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

}  // namespace ok
