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
    if (request.method) s.CompressionName = CompressionNameOf(*request.method);
    if (s.CompressionName.empty()) s.CompressionName = "lzh5";
    s.ChangedFlag = request.changedOnly ? "changed" : "same";
    s.SubdirFlag = request.subfolders ? "subdir" : "nosubdir";
    s.SegmentSize = request.segment_size;
}

}  // namespace ok
