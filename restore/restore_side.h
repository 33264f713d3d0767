#pragma once
// The restore side's own state for the program's life, kept in the AppCore (AppCore::Part) but
// known only here: the window and the command line reach it through RestoreSideOf.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_core.h"

namespace ok {

struct RestoreSide : AppCorePart {
    // The archive entry (ArcNumber) that each line of pickedbox stands for, in line order, and
    // which of the entry's files the line is: -1 for an entry that holds its one file and is shown
    // by its name, else the index into the entry's FileList (an entry that holds several files, as
    // a backup of more files than archives makes, gives each file a line).
    std::vector<uint16_t> lineEntries;
    std::vector<int32_t> lineFiles;
    // The file name the "Open Archive" dialog holds; it persists between uses.
    std::string OpenDialog2FileName;
    // A restore run is working (set at Go, cleared by the run's last step).
    std::atomic<bool> running{false};
    // A run was started and not finished by FinishRestore: the list may be shortened, so the
    // next Go reads the archive list again.
    bool reloadBeforeGo = false;
};

inline RestoreSide& RestoreSideOf(AppCore& core) { return core.Part<RestoreSide>(); }

}  // namespace ok
