#pragma once
// Flushing finished files to their device, so that a file written to a medium which the user
// removes next is whole there (and not only in the system's cache).
#include <string>

namespace ok {

// Flushes the data and metadata of the file at path to its device. False when the file cannot be
// opened or the device reports a failure (an input/output error, a full disk). A file system that
// cannot flush at all (it rejects the request as unsupported) counts as flushed.
bool SyncFile(const std::string& path);

// Flushes the entries of a folder, so that the name of a file just created there is on the device
// too. False as for SyncFile.
bool SyncDirectory(const std::string& path);

}  // namespace ok
