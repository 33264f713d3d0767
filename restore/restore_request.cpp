/*
 * Turns a restore request into the line-by-line choices a run works from, and tests archived paths
 * against wanted ones. ChoicesFor makes a line for each file of each entry and marks the picked
 * ones, passing the wanted paths on without applying them. UnmatchedPaths does apply them, through
 * a PathFilter, to find those that no archived file answers.
 */
#include "restore/restore_request.h"

#include "restore/restore_list.h"

namespace ok {

PathFilter::PathFilter(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        if (!p.empty() && p.back() == '/') folders_.emplace_back(p, i);
        else exact_.emplace(p, i);
    }
}

bool PathFilter::Wants(const std::string& path) const {
    if (exact_.count(path)) return true;
    // The folder keeps its trailing '/', so "/a/b/" takes "/a/b/c" but neither "/a/bc" nor "/a/b/"
    // itself.
    for (const auto& [folder, index] : folders_)
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) return true;
    return false;
}

std::vector<size_t> PathFilter::Matches(const std::string& path) const {
    std::vector<size_t> out;
    const auto [first, last] = exact_.equal_range(path);
    // A path given twice has two entries here, so both indexes are reported and neither counts as
    // unmatched.
    for (auto it = first; it != last; ++it) out.push_back(it->second);
    for (const auto& [folder, index] : folders_)
        if (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0) out.push_back(index);
    return out;
}

std::vector<size_t> UnmatchedPaths(const TSegArcList& arcs, const std::vector<std::string>& paths) {
    std::vector<char> matched(paths.size(), 0);
    const PathFilter filter(paths);
    for (const TSegArc& arc : arcs)
        for (const std::string& name : arc.FileList)
            for (size_t k : filter.Matches(ArchivedPath(arc, name))) matched[k] = 1;
    std::vector<size_t> out;
    for (size_t k = 0; k < paths.size(); ++k)
        if (!matched[k]) out.push_back(k);
    return out;
}

RestoreChoices ChoicesFor(const TSegArcList& arcs, const RestoreRequest& request) {
    RestoreChoices c;
    c.controls.overwrite = request.overwrite;
    c.controls.original = request.destination.empty();
    c.controls.destination = request.destination;
    c.onlyPaths = request.paths;
    c.windowList = false;
    // Which (entry, file) pairs are picked; an entry's -1 takes all of its files.
    std::unordered_map<uint32_t, bool> picked;
    // The entry fills the high 16 bits and file + 1 is mixed in below: entry 2, file 3 gives
    // 0x20004.
    auto key = [](uint16_t entry, int32_t file) { return (static_cast<uint32_t>(entry) << 16) ^ static_cast<uint32_t>(file + 1); };
    std::vector<char> wholeEntry;
    for (const RestorePick& p : request.picks) {
        if (p.file < 0) {
            // Grows only as far as the highest entry picked whole (entry 5 makes 6 slots), so
            // later reads must check the size first.
            if (p.entry >= wholeEntry.size()) wholeEntry.resize(static_cast<size_t>(p.entry) + 1, 0);
            wholeEntry[p.entry] = 1;
        } else {
            picked[key(p.entry, p.file)] = true;
        }
    }
    size_t files = 0;
    for (const TSegArc& arc : arcs) files += arc.FileList.size();
    c.lineEntries.reserve(files);
    c.lineFiles.reserve(files);
    c.selected.reserve(files);
    for (const TSegArc& arc : arcs) {
        // A request without picks takes every file.
        const bool whole = request.picks.empty() || (arc.ArcNumber < wholeEntry.size() && wholeEntry[arc.ArcNumber]);
        for (size_t f = 0; f < arc.FileList.size(); ++f) {
            const int32_t file = static_cast<int32_t>(f);
            c.lineEntries.push_back(arc.ArcNumber);
            c.lineFiles.push_back(file);
            c.selected.push_back(whole || picked.count(key(arc.ArcNumber, file)) ? 1 : 0);
        }
    }
    return c;
}

}  // namespace ok
