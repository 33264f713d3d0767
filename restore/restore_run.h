#pragma once
// The restore run (step 4 of the Restore page and what follows): Go, the run on one worker
// thread, the before-expand handler that applies the selection, Overwrite and the destination,
// the per-file progress and Abort, and FinishRestore.
//
// Safety, whatever the archive holds:
// - nothing is written outside the base folder of its entry (Original Location) or the chosen
//   folder (Different Location): a base folder that is not absolute or holds "..", and a stored
//   name that is absolute or holds "..", are refused with EUnsafeName before any file is written;
//   every target is checked again as it is written;
// - Different Location puts every file directly into the chosen folder;
// - each file is expanded to a hidden temporary file in its target folder and renamed over the
//   target only after its checksum passed, so a run that fails or is aborted mid-file leaves the
//   file that was there as it was (and never a half-written file under the real name);
// - with Overwrite off an existing file is never replaced; with Overwrite on a file that is
//   read-only or held by another program is left as it is (as when it could not be created);
//   such files are named in the log ("Left out ...") and not counted as restored.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_core.h"

namespace ok {

// What the window's step 3 and 4 controls hold when Go is pressed.
struct RestoreControls {
    bool overwrite = false;   // the "&Overwirte" box
    bool original = true;     // "&Original Location" (false: "&Different Location ")
    std::string destination;  // Edit2
};

// What a run works from: the controls and the list as they were at Go.
struct RestoreChoices {
    RestoreControls controls;
    std::vector<uint16_t> lineEntries;  // the entry of each line
    std::vector<int32_t> lineFiles;     // the file of the entry each line is (-1: the whole entry)
    std::vector<std::string> lines;     // the text of each line
    std::vector<char> selected;         // each line's selection
    // When not empty, only files whose original path is one of these, or lies in a folder given
    // with a trailing '/', are restored from the selected entries (the command's PATH arguments).
    std::vector<std::string> onlyPaths;
};

// How a run ended.
struct RestoreResult {
    bool finished = false;     // SegRestore returned normally (the transfer window shows OK)
    bool aborted = false;
    std::string error;         // the message of the error that ended it
    int32_t filesWritten = 0;  // files put in place
    int32_t keptExisting = 0;  // existing files left alone because Overwrite was off
    int32_t leftOut = 0;       // files that could not be written or put in place
};

// Go (BitBtn2Click): refused (false) while a run works, and when the archive list, read again
// after a run that did not finish, cannot be read. Otherwise the choices are taken from the
// list and the controls on the calling (window) thread, the state is prepared (AbortRequested
// false, busy cursor, FileCount 0, DiskNumber 1, log cleared, "preparing restore", a new
// transfer window) and RestoreThread starts on the worker thread WorkerThread. Returns true.
bool BitBtn2Click(AppCore& core, const RestoreControls& controls);
// The same preparation, then RestoreThread on the calling thread (the command line, auto uses).
// A refused Go gives a result with error set.
RestoreResult RestoreNow(AppCore& core, const RestoreControls& controls,
                         const std::vector<std::string>& onlyPaths = {});

// The body of the run: SegBaseName := SetName, SegRestore with the handlers below; an error is
// shown as "Error: " + its message (not after Abort). After a normal end the transfer window
// shows N + " files successfully restored" (N the files put in place, 0 included) and "OK".
// Sets core.lastRun and returns the result.
RestoreResult RestoreThread(AppCore& core, const RestoreChoices& choices);

// The before-expand handler, called on the run's thread with the archive list read anew: drops
// the entries of unselected lines, then (Overwrite off) those whose file exists where it would
// go, in one pass each, and the lines with them (on the window thread); refuses unsafe entries;
// FileCount := 0, then 1; for Different Location with a destination every BaseDir := it; status
// "restoring to " + the destination folder. Throws when the archive no longer holds the entries
// the lines show ("open it again"). Returns the number of restore-list lines left.
struct RestoreRunState;
size_t segcompezSegBeforeExpand(AppCore& core, TSegArcList& list, const RestoreChoices& choices,
                                RestoreRunState* run = nullptr);

// The transfer window's OK on the Restore tab: the window closes; the log gains
// N + " filies restored at " + date and time; status "done"; the page control enabled; normal
// cursor; the log saved to the set's ".log" (an error is shown); the list cleared; step 1.
void FinishRestore(AppCore& core);

}  // namespace ok
