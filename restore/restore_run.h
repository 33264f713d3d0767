#pragma once
// The restore run (step 4 of the Restore page and what follows): Go, the run on one worker
// thread, the before-expand handler that applies the selection, Overwrite and the destination,
// the per-file progress and Abort, and FinishRestore.
//
// Where the files go is the plan's (PlanRestore, restore/restore_plan.h): back to the paths they
// came from (Original Location), or below the chosen folder (Different Location) at their path
// relative to the deepest folder that all chosen files share. With Overwrite off the existence
// test looks at that same place.
//
// Safety, whatever the archive holds:
// - nothing is written outside the folder it is meant for: a name with a ".." component or a NUL
//   byte, a template or base folder with a NUL byte, and (Original Location) a path that is not
//   absolute, refuse the run with EUnsafeName before any file is written; a name beginning with
//   '\' (a file stored by its full path) is placed like any other;
// - no folder below the restore's base folder (the chosen folder, or the archive's own folder,
//   or the folder all chosen files share when that is above it: restore/restore_plan.h) is
//   passed through when it is a symbolic link, or made when a file is in its place: such a file
//   is not restored and is named with the reason;
// - each file is expanded into its target folder aside from its name (a file of up to 4 MiB as a
//   file with no name, a larger one as a hidden temporary) and given the target's name only after
//   its checksum passed, so a run that fails or is aborted mid-file leaves the file that was there
//   as it was (and never a half-written file under the real name); a run that was killed leaves
//   no unnamed file, and its temporaries are removed by the next run;
// - folders are held open while their files are written: every file is made, looked at and
//   named relative to its folder, and each folder below the base is opened from the one above it
//   without following a link, once while it is in use;
// - with Overwrite off an existing file is never replaced; with Overwrite on a file that is
//   read-only or held by another program is left as it is (as when it could not be created);
// - a damaged entry costs that file only: the run goes on with the next one, and every chosen
//   file that could not be restored (damaged, missing from its archive, not writable) is named in
//   the log ("Left out " + path + ": " + why) and counted; the end text then reads
//   N + " files restored, " + M + " could not be restored".
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app_core.h"
#include "restore/restore_request.h"

namespace ok {

// How a run ended.
struct RestoreResult {
    bool finished = false;     // SegRestore returned normally (the transfer window shows OK)
    bool aborted = false;
    std::string error;         // the message of the error that ended it
    int32_t filesWritten = 0;  // files put in place
    int32_t keptExisting = 0;  // existing files left alone because Overwrite was off
    int32_t leftOut = 0;       // chosen files that could not be restored, each named in the log
};

// Go (BitBtn2Click): refused (false) while a run works, and when the archive list, read again
// after a run that did not finish, cannot be read. Otherwise the choices are taken from the
// list and the controls on the calling (window) thread, the state is prepared (AbortRequested
// false, busy cursor, FileCount 0, DiskNumber 1, log cleared, "preparing restore", a new
// transfer window) and RestoreThread starts on the worker thread (AppCore::StartWorker). Returns true.
bool RestoreSelected(AppCore& core, const RestoreControls& controls);
// The same preparation, then RestoreThread on the calling thread (the command line, auto uses).
// A refused Go gives a result with error set.
RestoreResult RestoreNow(AppCore& core, const RestoreControls& controls,
                         const std::vector<std::string>& onlyPaths = {});
// A request on the calling thread, from the archive list SegBuilder read last (LoadArchiveList)
// and not from the window's list, which it leaves as it is: the same preparation, then the run,
// reporting through the events. Refused (a result with error set) while a run works.
RestoreResult RunRestore(AppCore& core, const RestoreRequest& request);

// The body of the run: SegBaseName := SetName, SegRestore with the handlers below; an error is
// shown as "Error: " + its message (not after Abort). After a normal end the transfer window
// shows RunEndText (N the files put in place, 0 included) and "OK".
// Sets core.run.last and returns the result.
RestoreResult RestoreThread(AppCore& core, const RestoreChoices& choices);

// The before-expand handler (SegBuilderSegBeforeExpand), called on the run's thread with the
// archive list read anew: makes the plan (PlanRestore), refuses the run as the plan says (unsafe
// names), keeps in the list only the files the plan restores and drops the lines left without
// files (on the window thread); FileCount := 0, then 1; status "restoring to " + the folder.
// The entries it keeps ask for their chosen files by name and have no base folder: the run
// places each file itself. Throws when the archive no longer holds the entries the lines show
// ("open it again"). Returns the number of restore-list lines left.
struct RestoreRunState;
size_t ApplyRestoreChoices(AppCore& core, TSegArcList& list, const RestoreChoices& choices,
                           RestoreRunState* run = nullptr);

// The transfer window's OK on the Restore tab: the window closes; the log gains
// N + " filies restored at " + date and time; status "done"; the page control enabled; normal
// cursor; the log saved to the set's ".log" (an error is shown); the list cleared; step 1.
void FinishRestore(AppCore& core);

}  // namespace ok
