/*
 * Joins a folder with a filter or a file name into one list line, and returns an empty string when
 * there is no usable folder.
 */
#include "ui/drop_lines.h"

#include "platform/paths.h"

namespace ok {

std::string FolderDropLine(const std::string& folder, const std::string& filter) {
    if (folder.empty() || folder == "?") return std::string();
    return IncludeTrailingPathDelimiter(folder) + filter;
}

std::string FileDropLine(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == "?" || name.empty()) return std::string();
    return IncludeTrailingPathDelimiter(folder) + name;
}

}  // namespace ok
