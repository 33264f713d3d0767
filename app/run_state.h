#pragma once
// What a backup or a restore counts while it runs and how it ended. The runs (app/backup_run,
// app/unattended_backup, restore/restore_run) write it; the window, the auto mode and the command
// line read it. AppCore holds one for the program's life (AppCore::run), so that a finished
// run's counts stay readable until the next run starts.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/datetime.h"

namespace ok {

// How the last backup or restore ended, for the auto mode's exit status and the tools.
struct RunOutcome {
    bool finished = false;      // the build or expansion returned normally
    bool aborted = false;       // ended by Abort
    std::string error;          // the message of the error that ended it, if any
    int32_t filesWritten = 0;
    int32_t filesLeftOut = 0;   // files named in the log as not backed up
    int64_t bytesWritten = 0;   // the sizes of the files written
    std::string baseName;       // the segments' base name the backup wrote (home, home-6-3 9.5)
};

struct RunState {
    int32_t FileCount = 0;   // files started so far
    int32_t Percent = 0;     // the share of the run's files started, 0 to 100
    int32_t DiskNumber = 0;  // the segment being written or read, from 1
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    bool Validating = false;                  // between the confirm step and the end of the verify pass
    std::atomic<bool> AbortRequested{false};  // written by the window thread, read by the worker
    RunOutcome last;
};

}  // namespace ok
