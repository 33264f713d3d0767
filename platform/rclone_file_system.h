#pragma once
// Destinations off the machine: any remote the user configured in rclone, written
// rclone:REMOTE:PATH/ (rclone:REMOTE: for the remote's own folder). rclone does all the talking to
// the remote; this program has no network code. It runs rclone from an argument vector, with the
// user's rclone configuration (RCLONE_CONFIG or rclone's default file) as it is: credentials stay
// there and never reach an argument, a log or a setting of ours.
//
// RemoteAwareFileSystem() is a FileSystem that hands every rclone: path to the remote and every
// other path to the file system below it, so that the layers above write and read segments on a
// remote by the same calls as on a disk:
// - Writing: each file made (Create) is streamed to `rclone rcat` as it is written, and kept in a
//   local spool beside it until the remote has it; Close hands it over and returns, so the next
//   segment is made while the last one is still uploading (at most four at a time). Before
//   anything else is done with the files of that folder (a rename, a delete, a read, a listing,
//   SyncFolder) each upload is finished: its size checked, and its hash where the remote has one;
//   a failed or wrong upload is sent again from the spool a few times, and then SyncFolder (and
//   every later call that settles it) raises EWriteError naming the file that could not be
//   uploaded.
// - Reading: a file is read in ranges (`rclone cat --offset --count`) that start small after a
//   seek and grow while the reads go on in order, so a reader that skips most of a file fetches
//   only what it reads, and one that reads it all does so in a few large requests.
// - Listings come from `rclone lsjson` and are kept for a few seconds (and updated by this
//   program's own changes), so the checks a writer makes before each file do not start rclone.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"

namespace ok {

// True for a destination or path written rclone:REMOTE:... (a remote name of letters, digits,
// '_', '-', '.', ' ', not beginning with '-' or ' '; nothing else after "rclone:" counts).
bool IsRemoteDestination(std::string_view text);
// The segment size a backup to a remote takes unless the user chose one: small enough to send
// again when a connection drops.
constexpr int32_t kRemoteSegmentSize = 100000000;

// A remote path in its one spelling: repeated '/' and "." components gone, ".." resolved within
// the path, the remote's own folder written rclone:REMOTE:./ so that a name can follow a '/'.
// Paths that are no remote paths come back unchanged.
std::string NormalizeRemotePath(std::string_view path);
// The argument rclone takes for a remote path: REMOTE:PATH.
std::string RcloneArgument(std::string_view path);
// "REMOTE:" of a remote path, for messages.
std::string RemoteNameOf(std::string_view path);

// A message of rclone's made fit to show: its last error line, with anything that looks like a
// password in a URL (scheme://user:password@) taken out.
std::string CleanRcloneMessage(const std::string& stderrText);

// Why the folder of a remote path (itself, when it ends in '/') cannot be read (the remote is not configured, cannot be reached,
// refuses the user...), "" when it can or the path is no remote path. For messages of a file that
// is not found there.
std::string RemoteFolderProblem(const std::string& path);

// The file system every program of ours installs (ScopedFileSystem) at its start: rclone: paths
// to the remote, the others to what Fs() was before.
FileSystem& RemoteAwareFileSystem();

// How hard the remote is tried: each upload and each ranged read is made up to attempts times,
// waiting delayMs before the second and twice as long before each later one.
struct RemoteRetry {
    int attempts = 3;
    int delayMs = 1000;
};
void SetRemoteRetry(const RemoteRetry& retry);
// Bytes fetched from remotes by this process so far (what ranged reads downloaded), and in how
// many ranges (each a start of rclone).
int64_t RemoteBytesFetched();
int64_t RemoteRangesFetched();

}  // namespace ok
