/*
 * Copies a windowless backup request into the shared state and options that a run reads.
 */
#include "app/backup_request.h"

#include "app/backup_run.h"
#include "app/sets.h"
#include "platform/paths.h"

namespace ok {

void ApplyBackupRequest(AppCore& core, const BackupRequest& request) {
    AppState& s = core.state;
    s.SetPath = ExpandFileName(request.setPath);
    s.SetName = SetNameFromPath(s.SetPath);
    s.DestPath = IncludeTrailingPathDelimiter(ExpandFileName(request.destination));
    // Without a method the option keeps its earlier value; the fields below are overwritten every
    // time.
    if (request.method) core.options.method = *request.method;
    core.options.changedOnly = request.changedOnly;
    core.options.subfolders = request.subfolders;
    core.options.segmentSize = request.segment_size;
}

}  // namespace ok
