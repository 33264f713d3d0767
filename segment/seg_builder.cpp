// TSegBuilder: segmented archives built from source lines (file names or path masks), listed and
// restored.
#include <algorithm>
#include <string_view>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "segment/seg_archiver.h"

namespace ok {

namespace {

// A directory search's mask: "*" matches any run of characters, "?" any one character, and a
// mask ending in ".*" also matches a name without a dot ("*.*" matches every name). Letter case
// counts, as it does for the names themselves.
bool Glob(std::string_view name, std::string_view mask) {
    size_t n = 0, m = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool MatchesSearchMask(std::string_view name, std::string_view mask) {
    if (Glob(name, mask)) return true;
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" && name.find('.') == std::string_view::npos)
        return Glob(name, mask.substr(0, mask.size() - 2));
    return false;
}

bool HasWildcard(std::string_view mask) { return mask.find_first_of("*?") != std::string_view::npos; }

// One folder of the search: its matching files go to the list at once, its matching subfolders
// are searched afterwards, in the order found.
struct Folder {
    std::vector<std::string> subfolders;
    size_t next = 0;
};

Folder SearchFolder(const std::string& dir, const std::string& mask, bool recursive, TStringList& list) {
    FileSystem& fs = Fs();
    Folder folder;
    if (!HasWildcard(mask)) {
        // A plain name needs no listing of the folder (which would make a set of single files
        // cost the square of their number).
        // A file is the common case (a backup names each of its files): one look-up then.
        const std::string path = dir + mask;
        if (fs.FileExists(path)) {
            list.push_back(path);
        } else if (fs.DirectoryExists(path)) {
            if (!recursive || mask[0] == '.') return folder;
            // Folders reached through a symbolic link are not entered.
            std::vector<DirEntry> entries;
            if (!fs.ListDirectory(dir, entries)) return folder;
            for (const DirEntry& e : entries)
                if (e.name == mask && e.isDirectory && !e.isLink) folder.subfolders.push_back(path + kPathDelimiter);
        }
        return folder;
    }
    std::vector<DirEntry> entries;
    if (!fs.ListDirectory(dir, entries)) return folder;
    std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
        const int c = CompareTextAscii(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    for (const DirEntry& e : entries) {
        if (!MatchesSearchMask(e.name, mask)) continue;
        if (e.isDirectory) {
            if (recursive && !e.isLink && e.name[0] != '.') folder.subfolders.push_back(dir + e.name + kPathDelimiter);
        } else if (e.isRegular) {
            // Hidden files too; devices, pipes and sockets are no files to back up.
            list.push_back(dir + e.name);
        }
    }
    return folder;
}

// The files of a specification (folder and mask), depth first.
void CollectFiles(TStringList& list, const std::string& specification, TBuildMode mode) {
    const std::string dir = IncludeTrailingPathDelimiter(ExcludeTrailingPathDelimiter(ExtractFilePath(specification)));
    const std::string mask = ExtractFileName(specification);
    if (specification.empty() || mask.empty()) return;
    const bool recursive = mode == bmRecursive;
    std::vector<Folder> stack;
    stack.push_back(SearchFolder(dir, mask, recursive, list));
    while (!stack.empty()) {
        Folder& top = stack.back();
        if (top.next == top.subfolders.size()) {
            stack.pop_back();
            continue;
        }
        const std::string sub = top.subfolders[top.next++];
        stack.push_back(SearchFolder(sub, mask, recursive, list));
    }
}

}  // namespace

TSegBuilder::TSegBuilder() = default;
TSegBuilder::~TSegBuilder() = default;

void TSegBuilder::FillSegArc(TSegArc& arc, const std::string& line, TBuildMode mode) {
    arc.Template.clear();
    arc.BaseDir.clear();
    arc.ArcNumber = 0;
    arc.BuildMode = mode;
    arc.FileList.clear();
    // Names keep their letter case.
    if (line.empty() || IsPathDelimiter(line.back())) return;
    const std::string full = ExpandFileName(line);
    arc.Template = line;
    arc.BaseDir = IncludeTrailingPathDelimiter(ExcludeTrailingPathDelimiter(ExtractFilePath(full)));
    CollectFiles(arc.FileList, full, mode);
}

void TSegBuilder::SegBuild() {
    arcList_.clear();
    if (SegSource.empty()) return;
    if (SegMultiArc) {
        SetTargetPath("");
        for (const auto& line : SegSource) {
            if (line.empty()) continue;
            TSegArc arc;
            FillSegArc(arc, line, SegBuildMode);
            arcList_.push_back(std::move(arc));
        }
        if (!arcList_.empty()) arcList_[0].Extras = SegExtras, arcList_[0].SetList = SegSetList;
        SegCompressArcList(arcList_, SegCompType);
    } else {
        TStringList files;
        for (const auto& line : SegSource)
            if (!line.empty()) files.push_back(line);
        SegCompressFiles(files, SegCompType);
    }
    SetTargetPath("");
}

void TSegBuilder::SegList() {
    SetTargetPath("");
    arcList_.clear();
    SegSource.clear();
    SegReadArcList(arcList_, segHeader_);
    for (const auto& arc : arcList_) SegSource.push_back(arc.Template);
    SetTargetPath("");
}

void TSegBuilder::SegRestore() {
    SetTargetPath("");
    SegExpandArcList(arcList_);
    SegSource.clear();
    for (const auto& arc : arcList_) SegSource.push_back(arc.Template);
    SetTargetPath("");
}

}  // namespace ok
