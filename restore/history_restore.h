#pragma once
// The restore of a set as of one of its backups: the versions SelectAsOf chose, each taken from
// the backup that holds it, one run per backup, laid out as one tree (the command line's
// 'restore DEST/SETNAME' and the window's history list both run it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/user_interface.h"
#include "restore/history.h"

namespace ok::history {

struct AsOfPlacement {
    // Below this folder (made when missing), at each file's path below the folder that the files
    // and the folders and links coming back with them share; nullopt: where the files came from.
    std::optional<std::string> to;
    bool overwrite = false;
};

struct AsOfOutcome {
    int32_t written = 0;  // files put in place
    int32_t kept = 0;     // existing files left as they were (overwrite off)
    int32_t leftOut = 0;  // chosen files that could not be restored, each named to the run's user interface
    bool failed = false;  // a backup could not be opened or a run did not end normally (or stop() said so)
};

// The folders and links a restore of the chosen versions brings back with them: those of each
// backup whose every file is chosen (as the restore of that archive would).
std::vector<std::string> ItemsComingBack(const SetHistory& hist, const std::vector<Version>& chosen);

// Restores the chosen versions. ui is the user interface of every run (its events tell each file);
// running(&core) is told as the run of a backup begins (its core's AbortRequested stops it) and
// running(nullptr) as it ends; after(index, files, bytes) as the run of backups[index] ended
// normally; stop() is asked before each run and after it.
struct AsOfHooks {
    std::function<void(AppCore*)> running;
    std::function<void(size_t, size_t, int64_t)> after;
    std::function<bool()> stop;
};
AsOfOutcome RestoreVersions(const SetHistory& hist, const std::vector<Version>& chosen, const AsOfPlacement& place,
                            UserInterface& ui, const AsOfHooks& hooks = {});

}  // namespace ok::history
