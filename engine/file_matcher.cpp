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
    const ListOptions& options;
    std::vector<std::string>& out;
    uint64_t device = 0;  // when set, folders on other file systems are not entered
    std::string top{};    // the folder the walk starts in
    bool stopped = false;

    void LeftOut(const std::string& path, const std::string& reason) const {
        if (options.onLeftOut) options.onLeftOut(path, reason);
    }

    void Walk(const std::string& dir) {
        if (stopped || (options.visit && !options.visit(out.size()))) {
            stopped = true;
            return;
        }
        std::vector<DirEntry> entries;
        std::string failure;
        // Only what each entry is counts here: no look-up per file.
        if (!Fs().ListDirectoryKinds(dir, entries, &failure)) {
            // A folder that is not there yields nothing; one that is there but cannot be read
            // (no permission, a path longer than the system takes) hides files the mask may name.
            if (!failure.empty()) LeftOut(dir, "the folder cannot be read: " + failure);
            return;
        }
        std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) {
            const int c = CompareTextAscii(a.name, b.name);
            return c != 0 ? c < 0 : a.name < b.name;
        });
        // The folder is kept: every one for the every-file mask, else one that holds something
        // kept (told once its walk is done).
        const bool everyFile = mask == "*.*";
        if (options.onItem && everyFile) {
            // The line's own folder is told, not counted: it alone is no match of the line.
            if (dir == top) options.onItem(dir);
            else Item(dir);
        }
        const size_t listedBefore = out.size();
        const size_t itemsBefore = items;
        struct TellFolder {
            Lister& l;
            const std::string& dir;
            bool every;
            size_t listed, itemsSeen;
            ~TellFolder() {
                if (l.options.onItem && !every && (l.out.size() != listed || l.items != itemsSeen)) l.Item(dir);
            }
        } tellFolder{*this, dir, everyFile, listedBefore, itemsBefore};
        for (const DirEntry& e : entries) {
            if (e.name.empty() || (options.skipDotNames && e.name[0] == '.')) continue;
            // An entry that could not be looked at may be a folder of files the mask names.
            if (!e.problem.empty()) {
                if (options.recursive || MatchesLowerMask(e.name)) LeftOut(dir + e.name, e.problem);
                continue;
            }
            // A backup keeps a link as a link: its target is never followed.
            if (e.isLink && options.onItem) {
                if (MatchesLowerMask(e.name)) Item(dir + e.name);
                continue;
            }
            if (e.isDirectory) {
                const bool otherVolume = device != 0 && e.device != 0 && e.device != device;
                if (options.recursive && !e.isLink && !otherVolume) {
                    Walk(dir + e.name + kPathDelimiter);
                    if (stopped) return;
                }
                continue;
            }
            if (!MatchesLowerMask(e.name)) continue;
            if (e.isRegular) {
                out.push_back(dir + e.name);
            } else if (!e.isLink) {
                // Links to nothing are no files of their own; FIFOs, sockets and devices are named.
                LeftOut(dir + e.name, "it is " + e.kind + ", not a regular file");
            }
        }
    }

    size_t items = 0;  // links and folders told to onItem
    void Item(const std::string& path) {
        ++items;
        if (options.onItem) options.onItem(path);
    }

    bool MatchesLowerMask(const std::string& name) const {
        if (mask == "*.*") return true;
        // No mask names no file (under the rule an empty base would take every dot-file).
        if (mask.empty()) return false;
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
    const ListOptions options;
    Lister l{LowerCaseAscii(mask), options, unused};
    return l.MatchesLowerMask(std::string(name));
}

void ListMatchingFiles(std::vector<std::string>& list, const std::string& folderAndMask, const ListOptions& options) {
    if (folderAndMask.empty()) return;
    list.clear();
    std::string dir = IncludeTrailingPathDelimiter(ExtractFilePath(folderAndMask));
    std::string mask = ExtractFileName(folderAndMask);
    // A folder named without a mask means its files, as "*.*" below it.
    if (mask.empty()) {
        mask = "*.*";
    } else if (mask.find_first_of("*?") == std::string::npos && Fs().DirectoryExists(folderAndMask)) {
        dir = IncludeTrailingPathDelimiter(folderAndMask);
        mask = "*.*";
    }
    Lister l{LowerCaseAscii(mask), options, list};
    if (options.oneVolume) l.device = Fs().DeviceOf(dir);
    l.top = dir;
    l.Walk(dir);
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
    ListOptions options;
    options.recursive = recursive;
    ListMatchingFiles(list, spec, options);
}

}  // namespace ok
