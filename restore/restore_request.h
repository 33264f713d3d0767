#pragma once
// What a restore is asked to do, apart from any window: which files (picks of entries and files
// of the archive list, or every file, narrowed by path patterns), where (the original location or
// a folder) and whether existing files are replaced. The window's Go makes its choices from the
// restore list and the step 3 controls; the command line makes a RestoreRequest.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "segment/seg_archiver.h"

namespace ok {

// Which files of an archive a restore takes: those whose original path is one of the wanted
// paths, or lies in a wanted folder (one given with a trailing '/').
class PathFilter {
public:
    explicit PathFilter(const std::vector<std::string>& paths);
    bool Empty() const { return exact_.empty() && folders_.empty(); }
    bool Wants(const std::string& path) const;
    // The indexes of every wanted path that takes path.
    std::vector<size_t> Matches(const std::string& path) const;

private:
    std::unordered_multimap<std::string, size_t> exact_;
    std::vector<std::pair<std::string, size_t>> folders_;
};

// What the window's step 3 and 4 controls hold when Go is pressed.
struct RestoreControls {
    bool overwrite = false;   // the "&Overwirte" box
    bool original = true;     // "&Original Location" (false: "&Different Location ")
    std::string destination;  // the destination folder box (Edit2)
};

// What a run works from: the controls and the list as they were at Go.
struct RestoreChoices {
    RestoreControls controls;
    std::vector<uint16_t> lineEntries;  // the entry of each line
    std::vector<int32_t> lineFiles;     // the file of the entry each line is (-1: the whole entry)
    // The text of each line; empty for a request (ChoicesFor), whose lines are the files of the
    // entries as the archive list shows them (LineOfFile), made where they are needed.
    std::vector<std::string> lines;
    size_t LineCount() const { return lines.empty() ? lineEntries.size() : lines.size(); }
    std::vector<char> selected;         // each line's selection
    // When not empty, only files whose original path is one of these, or lies in a folder given
    // with a trailing '/', are restored from the selected entries (the command's PATH arguments).
    std::vector<std::string> onlyPaths;
    // The lines are the window's list (pickedbox): the run removes the lines it leaves out.
    bool windowList = true;
};

// One pick of a request: a file of an entry of the archive list (ArcNumber), or all of its files.
struct RestorePick {
    uint16_t entry = 0;
    int32_t file = -1;  // index into the entry's FileList; -1: every file of the entry
};

struct RestoreRequest {
    std::vector<RestorePick> picks;  // empty: every file the archive holds
    std::vector<std::string> paths;  // when not empty, only these of the picked files (PathFilter)
    bool overwrite = false;
    std::string destination;         // "": back where the files came from
};

// The indexes of the paths that no file of the archive list answers.
std::vector<size_t> UnmatchedPaths(const TSegArcList& arcs, const std::vector<std::string>& paths);
// The choices a request stands for over the archive list: a line for each file (not the
// window's list), selected when picked.
RestoreChoices ChoicesFor(const TSegArcList& arcs, const RestoreRequest& request);

}  // namespace ok
