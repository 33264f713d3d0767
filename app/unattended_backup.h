#pragma once
// The unattended backup: a whole run without a question, for the auto mode of the window program
// (tesmol auto METHOD CHANGED SUBDIR DEST SETFILE) and for the backup command of omnikeep. Both
// set the run's fields of AppState (SetPath, SetName, DestPath) and the options (method, changed
// files only, subfolders) and call RunUnattendedBackup; they differ only in how they show the result.
//
// A run that does not write its archive whole leaves everything as it was: the previous archive
// of the set, its log file (whose date is the changed-files mark) and its elapsed-time file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/backup_run.h"

namespace ok {

enum class BackupOutcome {
    Done,     // every file of the set was written
    LeftOut,  // the archive was written, but files were left out (each named in the log)
    Failed,   // the run ended in an error: the set file, a set folder or the destination is
              // missing, the archive component failed, or the log could not be written
};

struct UnattendedResult {
    BackupOutcome outcome = BackupOutcome::Failed;
    bool archiveWritten = false;  // the build finished: the new archive is in place
    int32_t filesWritten = 0;
    int32_t filesLeftOut = 0;
    std::string sizeText;  // the megabytes written, as the summary line gives them
    std::string error;     // what ended a failed run
};

struct UnattendedOptions {
    // The log ends with the summary line, as an interactive run's does (the auto mode's log holds
    // only the lines of the files).
    bool summaryLine = false;
    // When set, the files it answers true for are not backed up (the command line's --exclude).
    std::function<bool(const std::string& path)> leaveOut;
    // Told as warnings and logged once the run's log is cleared (what the start found odd in
    // its words, such as an unknown compression word).
    std::vector<std::string> notes;
};

// The run on the calling thread, in order: the log cleared; the set's last backup; the set file
// (one that does not exist is an error); the notes of the options (in the log and as messages);
// the backup list (a set folder
// that is missing or cannot be read is an error); the destination (one that does not exist is an
// error); the segment size; SetName upper-cased; RunList = BackupList; the build; then, only when
// the build finished, the log file and the elapsed-time file.
UnattendedResult RunUnattendedBackup(AppCore& core, const UnattendedOptions& options = {});

// What RunUnattendedBackup would do, found by its steps up to the build and the build's plan,
// with nothing written: no archive, no log file, no changed-files mark, no lock.
struct BackupPreview {
    bool ready = false;  // the steps before the build passed; else error says why
    std::string error;
    BuildPlan plan;      // when ready: what the build would write, or why it would not be made
    std::vector<AppCore::ListProblem> leftOut;  // the files the list leaves out, with the reasons
};
BackupPreview PreviewUnattendedBackup(AppCore& core, const UnattendedOptions& options = {});

// Exit statuses of the window program.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitLeftOut = 3;

// The auto mode: RunUnattendedBackup, the transfer window closed. Returns the exit status:
// kExitDone, kExitFailed or kExitLeftOut.
int RunAutoMode(AppCore& core, const std::vector<std::string>& notes = {});

}  // namespace ok
