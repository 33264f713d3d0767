#include "engine/file_matcher.h"

#include <algorithm>

#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

namespace {

bool MatchPart(std::string_view text, std::string_view pattern) {
    if (pattern == "*") return true;
    if (pattern.empty()) return text.empty();
    const size_t star = pattern.find('*', 1);
    const size_t m = star == std::string_view::npos ? pattern.size() : star;
    if (text.size() < m) return false;
    for (size_t i = 0; i < m; ++i)
        if (pattern[i] != '?' && pattern[i] != text[i]) return false;
    return star != std::string_view::npos || text.size() == m;
}

void SplitExtension(std::string_view s, std::string_view& base, std::string_view& ext) {
    const size_t dot = s.rfind('.');
    if (dot == std::string_view::npos) {
        base = s;
        ext = {};
    } else {
        base = s.substr(0, dot);
        ext = s.substr(dot);
    }
}

struct Lister {
    std::string mask;  // lower case
    bool recursive;
    std::vector<std::string>& out;
    uint64_t device = 0;  // when set, folders on other file systems are not entered
    const std::function<bool(size_t)>* visit = nullptr;
    bool stopped = false;

    void Walk(const std::string& dir) {
        if (stopped || (visit && !(*visit)(out.size()))) {
            stopped = true;
            return;
        }
        std::vector<DirEntry> entries;
        // Only what each entry is counts here: no look-up per file.
        if (!Fs().ListDirectoryKinds(dir, entries)) return;
        std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
            const int c = CompareTextAscii(a.name, b.name);
            return c != 0 ? c < 0 : a.name < b.name;
        });
        for (const DirEntry& e : entries) {
            if (e.name.empty() || e.name[0] == '.') continue;
            if (e.isDirectory) {
                const bool otherVolume = device != 0 && e.device != 0 && e.device != device;
                if (recursive && !e.isLink && !otherVolume) {
                    Walk(dir + e.name + kPathDelimiter);
                    if (stopped) return;
                }
                continue;
            }
            if (!e.isRegular) continue;
            if (e.attributes & (faHidden | faSysFile | faVolumeID | faDirectory)) continue;
            if (MatchesLowerMask(e.name)) out.push_back(dir + e.name);
        }
    }

    bool MatchesLowerMask(const std::string& name) const {
        const std::string lower = LowerCaseAscii(name);
        std::string_view nb, ne, mb, me;
        SplitExtension(lower, nb, ne);
        SplitExtension(mask, mb, me);
        if (mask.find('.') == std::string::npos) me = "*";
        return MatchPart(nb, mb) && MatchPart(ne, me);
    }
};

}  // namespace

bool MatchesMask(std::string_view name, std::string_view mask) {
    std::vector<std::string> unused;
    Lister l{LowerCaseAscii(mask), false, unused};
    return l.MatchesLowerMask(std::string(name));
}

void ListMatchingFiles(std::vector<std::string>& list, const std::string& folderAndMask, bool recursive,
                       bool oneVolume, const std::function<bool(size_t listed)>& visit) {
    if (folderAndMask.empty()) return;
    list.clear();
    const std::string dir = IncludeTrailingPathDelimiter(ExtractFilePath(folderAndMask));
    Lister l{LowerCaseAscii(ExtractFileName(folderAndMask)), recursive, list};
    if (oneVolume) l.device = Fs().DeviceOf(dir);
    if (visit) l.visit = &visit;
    l.Walk(dir);
}

void ListMatchingFiles(std::vector<std::string>& list, const std::string& folderAndMask, bool recursive,
                       bool oneVolume) {
    ListMatchingFiles(list, folderAndMask, recursive, oneVolume, {});
}

void ListMatchingFiles(std::vector<std::string>& list, const std::string& specification) {
    if (specification.empty()) return;
    std::string spec = specification;
    bool recursive = false;
    const size_t n = spec.size();
    // "/S" is the recursion flag when a mask stands before it.
    if (n > 2 && spec[n - 2] == '/' && (spec[n - 1] == 'S' || spec[n - 1] == 's') && spec[n - 3] != '/') {
        recursive = true;
        spec.resize(n - 2);
    }
    ListMatchingFiles(list, spec, recursive);
}

}  // namespace ok
