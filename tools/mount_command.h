#pragma once
// omnikeep mount: a set's history as a read-only file system through FUSE (libfuse3), one folder
// per backup (named by its time) holding the set as of that backup, and latest/.
#include <cstdint>
#include <string>

#include "restore/history.h"

namespace okcli {

// False when the program was built without libfuse3.
bool MountAvailable();
// Serves the history at mountPoint until it is unmounted or the program is interrupted; the exit
// status.
int RunMount(const std::string& segDir, const std::string& setName, const std::string& mountPoint,
             const ok::history::ReadKeys& keys);

}  // namespace okcli
