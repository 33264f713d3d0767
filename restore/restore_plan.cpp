#include "restore/restore_plan.h"

#include <algorithm>

#include "platform/paths.h"
#include "restore/restore_files.h"
#include "restore/restore_list.h"
#include "restore/restore_metadata.h"

namespace ok {

RestorePlan::File* RestorePlan::Take(Archive& a, const std::string& entryName) {
    auto first = [&](const std::unordered_multimap<std::string, size_t>& map, const std::string& key) {
        size_t any = SIZE_MAX;
        const auto range = map.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            if (!a.files[it->second].yielded) return it->second;
            any = std::min(any, it->second);
        }
        return any;
    };
    // While every file before next was given in order, next is the first file of its name not
    // given yet: the entry of that name takes it without a look-up.
    if (a.inOrder) {
        if (a.next < a.files.size() && a.files[a.next].name == entryName) {
            a.files[a.next].yielded = true;
            return &a.files[a.next++];
        }
        a.inOrder = false;
        for (size_t i = 0; i < a.files.size(); ++i) a.exact.emplace(a.files[i].name, i);
    }
    size_t index = first(a.exact, entryName);
    if (index == SIZE_MAX) {
        if (a.folded.empty())
            for (size_t i = 0; i < a.files.size(); ++i) a.folded.emplace(LowerCaseAscii(a.files[i].name), i);
        index = first(a.folded, LowerCaseAscii(entryName));
    }
    if (index == SIZE_MAX) return nullptr;
    a.files[index].yielded = true;
    return &a.files[index];
}

RestorePlan PlanRestore(const TSegArcList& list, const RestoreChoices& choices, const HoldsSomething& holdsSomething) {
    RestorePlan plan;
    const size_t lineCount = choices.LineCount();
    // A request's lines are what the archive list shows: each one stands for its entry still.
    const bool shownLines = !choices.lines.empty();
    const bool overwrite = choices.controls.overwrite;
    const bool different = !choices.controls.original && !choices.controls.destination.empty();
    const std::string destFolder =
        different ? IncludeTrailingPathDelimiter(ExpandFileName(choices.controls.destination)) : std::string();

    // Each line stands for one entry of the list just read; the entry must still be the one the
    // line shows.
    std::vector<size_t> indexOfEntry;
    for (size_t k = 0; k < list.size(); ++k) {
        const uint16_t n = list[k].ArcNumber;
        if (n >= indexOfEntry.size()) indexOfEntry.resize(static_cast<size_t>(n) + 1, SIZE_MAX);
        indexOfEntry[n] = k;
    }
    auto fileOfLine = [&](size_t i) { return i < choices.lineFiles.size() ? choices.lineFiles[i] : -1; };
    std::vector<size_t> arcOfLine(lineCount, SIZE_MAX);
    for (size_t i = 0; i < lineCount; ++i) {
        const uint16_t n = i < choices.lineEntries.size() ? choices.lineEntries[i] : static_cast<uint16_t>(i);
        bool same = n < indexOfEntry.size() && indexOfEntry[n] != SIZE_MAX;
        if (same && shownLines) {
            const TSegArc& arc = list[indexOfEntry[n]];
            const int32_t f = fileOfLine(i);
            same = f < 0 ? arc.Template == choices.lines[i]
                         : static_cast<size_t>(f) < arc.FileList.size() && LineOfFile(arc, f) == choices.lines[i];
        }
        if (!same) {
            plan.refusal = PlanRefusal::ListChanged;
            return plan;
        }
        arcOfLine[i] = indexOfEntry[n];
    }

    // 1. The selection: which files of which entry each selected line asks for (a line stands for
    // its whole entry, or, for an entry that shows its files, for one file).
    struct Chosen {
        size_t arc;
        size_t file;
        size_t line;
        std::string path;
    };
    std::vector<Chosen> chosen;
    const PathFilter only(choices.onlyPaths);
    for (size_t i = 0; i < lineCount; ++i) {
        if (i >= choices.selected.size() || !choices.selected[i]) continue;
        const size_t k = arcOfLine[i];
        const TSegArc& arc = list[k];
        const int32_t f = fileOfLine(i);
        const size_t from = f < 0 ? 0 : static_cast<size_t>(f);
        const size_t to = f < 0 ? arc.FileList.size() : from + 1;
        for (size_t j = from; j < to; ++j) {
            std::string path = ArchivedPath(arc, arc.FileList[j]);
            if (!only.Empty() && !only.Wants(path)) continue;
            chosen.push_back({k, j, i, std::move(path)});
        }
    }

    // Nothing leaves the folder it is meant for: a name that could reach outside it, a NUL byte
    // anywhere in a name, a template or a base folder, and (restoring to the original location)
    // a base folder that is not absolute, refuse the run before anything is written. A name
    // stored by its full path lies below its base folder (ArchivedPath).
    auto refuse = [&](const std::string& name) {
        plan.refusal = PlanRefusal::UnsafeName;
        plan.refusedName = name;
        return plan;
    };
    for (const Chosen& c : chosen) {
        const TSegArc& arc = list[c.arc];
        if (HasNulByte(arc.Template) || HasNulByte(arc.BaseDir)) return refuse(arc.Template);
        if (!IsPlaceableName(arc.FileList[c.file])) return refuse(arc.FileList[c.file]);
        if (!different && (!IsAbsolutePath(arc.BaseDir) || HasDotDotComponent(arc.BaseDir))) return refuse(arc.Template);
    }

    // 2. Where each goes: its own path, or below the chosen folder at its path relative to the
    // deepest folder the chosen files share (so one folder's files land directly in the chosen
    // folder, and no two files meet). The base folder, below which nothing is made or written
    // through a link, is the chosen folder, or (to the original location) the archive's own
    // folder, or the one all chosen files share when that is above it: never one that the stored
    // names lead to, whichever files are chosen.
    CommonFolder common;
    for (const Chosen& c : chosen) common.Add(c.path);
    // Every file chosen: the links and folders the archives keep come back too, so the folder
    // that all of them share counts them (restore/restore_metadata.h).
    size_t listed = 0;
    for (const TSegArc& arc : list) listed += arc.FileList.size();
    if (!chosen.empty() && chosen.size() == listed)
        for (const std::string& item : KeptItemPaths(list)) common.Add(item);
    auto targetOf = [&](const std::string& path) {
        if (!different) return path;
        size_t at = common.Folder().size();
        while (at < path.size() && IsPathDelimiter(path[at])) ++at;
        return destFolder + path.substr(at);
    };

    // 3. Overwrite off: a file whose target holds something already is not restored; a line goes
    // when none of its files is left.
    plan.destination = destFolder;
    std::unordered_map<std::string, size_t> baseIndex;
    auto baseOf = [&](const TSegArc& arc) {
        // The archive's own folder, or the folder all chosen files share when that lies above it
        // (a file archived alone has its own folder for its archive's).
        std::string base = different ? destFolder : IncludeTrailingPathDelimiter(arc.BaseDir);
        const std::string& shared = common.Folder();
        if (!different && !shared.empty() && shared.size() < base.size() && base.compare(0, shared.size(), shared) == 0)
            base = shared;
        const auto [it, added] = baseIndex.emplace(base, plan.bases.size());
        if (added) plan.bases.push_back(base);
        return it->second;
    };
    std::vector<size_t> planOfArc(list.size(), SIZE_MAX);
    std::vector<char>& keepLine = plan.keepLine;
    keepLine.assign(lineCount, 0);
    for (Chosen& c : chosen) {
        std::string target = targetOf(c.path);
        if (!overwrite && holdsSomething(target)) {
            ++plan.keptExisting;
            continue;
        }
        keepLine[c.line] = 1;
        if (planOfArc[c.arc] == SIZE_MAX) {
            planOfArc[c.arc] = plan.archives.size();
            plan.archives.emplace_back();
            plan.archives.back().number = list[c.arc].ArcNumber;
            plan.archives.back().listIndex = c.arc;
        }
        RestorePlan::Archive& a = plan.archives[planOfArc[c.arc]];
        a.files.push_back({list[c.arc].FileList[c.file], std::move(c.path), std::move(target), baseOf(list[c.arc]), false});
    }
    // The plan's archives follow the list's order, as the expansion reads them.
    std::vector<size_t> order;
    for (size_t k = 0; k < list.size(); ++k)
        if (planOfArc[k] != SIZE_MAX) order.push_back(planOfArc[k]);
    {
        std::vector<RestorePlan::Archive> sorted;
        sorted.reserve(order.size());
        for (size_t o : order) sorted.push_back(std::move(plan.archives[o]));
        plan.archives = std::move(sorted);
    }

    for (char k : keepLine) plan.linesLeft += k ? 1 : 0;
    std::string firstLine;
    for (size_t i = 0; i < lineCount && firstLine.empty(); ++i) {
        if (!keepLine[i]) continue;
        if (shownLines) {
            firstLine = choices.lines[i];
        } else {
            const TSegArc& arc = list[arcOfLine[i]];
            const int32_t f = fileOfLine(i);
            firstLine = f < 0 ? arc.Template : LineOfFile(arc, static_cast<size_t>(f));
        }
    }
    if (!plan.archives.empty()) plan.statusFolder = different ? destFolder : ExtractFilePath(firstLine);
    return plan;
}

}  // namespace ok
