#include "app/set_lines.h"

#include "app/logfiles.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

void NoteUnmatchedLine(AppCore& core, const std::string& line, bool nothingFound, bool folderFailed) {
    if (!nothingFound || folderFailed) return;
    // A line whose folder is missing is reported as such, and its run refused.
    std::string folder = ExtractFilePath(line);
    if (folder.size() > 1) folder = ExcludeTrailingPathDelimiter(folder);
    if (!folder.empty() && !Fs().DirectoryExists(folder)) return;
    core.listLeftOut.push_back({line, kNothingMatched});
}

void NoteItemsWithoutFiles(AppCore& core) {
    if (!core.state.ExpandedList.empty()) return;
    for (const auto& item : core.listedItems) {
        // The folders a line names are told by that line ("Nothing matched").
        if (!item.empty() && item.back() == '/') continue;
        core.listLeftOut.push_back({item, "no file was found to back up beside this symbolic link"});
    }
    core.listedItems.clear();
}

}  // namespace ok
