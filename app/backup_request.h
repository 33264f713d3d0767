#pragma once
// What a backup is asked to do, apart from any window: the set file, the destination folder,
// the method, and which files (changed ones only, subfolders or not). The window's wizard sets
// the same fields of the state from its pages; the command line makes a BackupRequest.
#include <optional>
#include <string>

#include "app/app_core.h"

namespace ok {

struct BackupRequest {
    std::string setPath;      // the set file
    std::string destination;  // an existing folder
    // The method; none given: the options file's word, else LZH5.
    std::optional<TCompressionMethod> method;
    bool changedOnly = false;
    bool subfolders = true;
    // Bytes a segment holds (ParseSegmentSize); 0: chosen from the destination's size.
    int64_t segment_size = 0;
};

// Sets the run's fields of the state from the request (SetPath, SetName, DestPath) and its
// options (the method, changed files only, subfolders, the segment size), ready for
// RunUnattendedBackup or PreviewUnattendedBackup.
void ApplyBackupRequest(AppCore& core, const BackupRequest& request);

}  // namespace ok
