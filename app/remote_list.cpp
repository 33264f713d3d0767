/*
 * Asks rclone for remotes and folders, and converts between a remote folder and its destination
 * text. Both listings go through RunRclone, then filter the output line by line, so an unexpected
 * line is dropped rather than offered as a choice. The text functions only work on strings and do
 * not check that the remote exists.
 */
#include "app/remote_list.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/text_file.h"

namespace ok {

namespace {

constexpr const char* kPrefix = "rclone:";

std::optional<std::string> RunRclone(const std::vector<std::string>& args, int timeoutMs) {
    if (FindProgramOnPath("rclone").empty()) return std::nullopt;
    std::string output;
    // A non-zero result discards whatever was captured, so a partial listing is not returned.
    if (RunAndCapture(args, timeoutMs, &output) != 0) return std::nullopt;
    return output;
}

}  // namespace

std::vector<std::string> ListRcloneRemotes(int timeoutMs) {
    const std::optional<std::string> output = RunRclone({"rclone", "listremotes"}, timeoutMs);
    std::vector<std::string> remotes;
    if (!output) return remotes;
    for (std::string& line : SplitTextLines(*output)) {
        // "name:"; a name is never empty and holds no ':'.
        if (line.size() < 2 || line.back() != ':' || line.find(':') != line.size() - 1) continue;
        line.pop_back();
        remotes.push_back(std::move(line));
    }
    return remotes;
}

std::optional<std::vector<std::string>> ListRemoteFolders(const std::string& remote, const std::string& path,
                                                          int timeoutMs) {
    // A ':' would move the point where the name ends, and a leading '-' would make rclone read the
    // argument as an option.
    if (remote.empty() || remote.find(':') != std::string::npos || remote[0] == '-') return std::nullopt;
    const std::optional<std::string> output =
        RunRclone({"rclone", "lsf", "--dirs-only", remote + ":" + path}, timeoutMs);
    if (!output) return std::nullopt;
    std::vector<std::string> folders;
    for (std::string& line : SplitTextLines(*output)) {
        if (!line.empty() && line.back() == '/') line.pop_back();
        if (!line.empty() && line != "." && line != ".." && line.find('/') == std::string::npos)
            folders.push_back(std::move(line));
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

std::string RemoteDestinationText(const RemoteFolder& folder) { return kPrefix + folder.remote + ":" + folder.path; }

std::optional<RemoteFolder> RemoteFolderOf(const std::string& destination) {
    const std::string prefix = kPrefix;
    if (destination.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    // Only the first ':' after the prefix splits, so the path itself may contain more of them.
    const size_t colon = destination.find(':', prefix.size());
    if (colon == std::string::npos || colon == prefix.size()) return std::nullopt;
    RemoteFolder f;
    f.remote = destination.substr(prefix.size(), colon - prefix.size());
    f.path = destination.substr(colon + 1);
    // The remote's own folder may be written "./" (so that a name can follow a '/').
    if (f.path == ".") f.path.clear();
    while (f.path.rfind("./", 0) == 0) f.path.erase(0, 2);
    // Runs after "./" is stripped, so the remote's own folder stays "". "rclone:box:docs" gives
    // "box" and "docs/".
    if (!f.path.empty() && f.path.back() != '/') f.path += '/';
    return f;
}

std::string ParentRemotePath(const std::string& path) {
    if (path.size() < 2) return "";
    // The search starts before the closing '/': "a/b/" gives "a/", and "a/" gives "". The size
    // check above keeps size() - 2 from wrapping.
    const size_t slash = path.rfind('/', path.size() - 2);
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace ok
