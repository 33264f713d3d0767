#pragma once
// The remotes the user configured in rclone, and their folders, for choosing a destination off
// the machine (rclone:REMOTE:PATH/). rclone is run from an argument vector, never through a
// shell, with the user's own rclone configuration: credentials stay there and never pass through
// this program. Each run has a time limit; a missing rclone, a failing or a slow one gives
// nothing.
#include <optional>
#include <string>
#include <vector>

namespace ok {

// How long a listing may take: the configuration is read locally, a folder may be far away.
inline constexpr int kRemoteListTimeoutMs = 5000;
inline constexpr int kRemoteFolderTimeoutMs = 20000;

// The names of the configured remotes (`rclone listremotes`), without their ':', in rclone's
// order; empty when rclone is not installed, fails or does not answer within timeoutMs.
std::vector<std::string> ListRcloneRemotes(int timeoutMs = kRemoteListTimeoutMs);

// The folders in folder PATH of REMOTE (`rclone lsf --dirs-only REMOTE:PATH`), names without
// their '/', sorted; path is "" for the remote's own folder, else it ends in '/'. nullopt when
// rclone is missing, fails (no such remote or folder, no connection) or takes longer than
// timeoutMs.
std::optional<std::vector<std::string>> ListRemoteFolders(const std::string& remote, const std::string& path,
                                                          int timeoutMs = kRemoteFolderTimeoutMs);

// A destination on a remote, as the text rclone:REMOTE:PATH names it.
struct RemoteFolder {
    std::string remote;  // the name rclone knows it by
    std::string path;    // "" (the remote's own folder), or folders each ended by '/'
};
// The text of a remote destination: "rclone:" REMOTE ":" PATH.
std::string RemoteDestinationText(const RemoteFolder& folder);
// The remote and folder a destination text names; nullopt when it names no remote (it does not
// begin with "rclone:", or no ':' ends a remote name after it).
std::optional<RemoteFolder> RemoteFolderOf(const std::string& destination);
// The folder above folder.path ("" stays "").
std::string ParentRemotePath(const std::string& path);

}  // namespace ok
