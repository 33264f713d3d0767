#pragma once
// The lookups behind the file search: whether a path is already in the backup's file list, and
// whether it lies under one of the set's search exclusion lines. Both compare without regard to
// ASCII letter case (bytes >= 0x80 compare as they are), and both answer in time proportional to
// the path's length, whatever the number of lines they were built from.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ok {

// Hash and equality of texts without regard to ASCII letter case, for hashed containers.
struct NoCaseHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept;
};
struct NoCaseEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept;
};

// A set of paths looked up without regard to ASCII letter case.
class PathSetNoCase {
public:
    PathSetNoCase() = default;
    explicit PathSetNoCase(const std::vector<std::string>& paths);
    void Insert(std::string_view path) { keys_.emplace(path); }
    bool Contains(std::string_view path) const { return keys_.find(path) != keys_.end(); }
    size_t Size() const { return keys_.size(); }

private:
    std::unordered_set<std::string, NoCaseHash, NoCaseEqual> keys_;
};

// A set of prefixes: MatchesPrefixOf(text) is true when text begins with one of the lines,
// ignoring ASCII letter case. Empty lines are left out (they would match every text). Built as a
// trie whose edges sit in one open-addressed table, so a lookup walks the text once and stops
// where it leaves every line.
class PrefixSetNoCase {
public:
    PrefixSetNoCase() = default;
    explicit PrefixSetNoCase(const std::vector<std::string>& lines);
    // True when no (non-empty) line was given.
    bool Empty() const { return lineCount_ == 0; }
    bool MatchesPrefixOf(std::string_view text) const;

private:
    struct Slot {
        uint64_t key = 0;  // (node << 8 | byte) + 1; 0 marks a free slot
        uint32_t child = 0;
    };
    size_t SlotOf(uint64_t key) const;
    uint32_t Child(uint32_t node, unsigned char c) const;

    std::vector<Slot> table_;
    uint64_t mask_ = 0;
    unsigned shift_ = 64;
    std::vector<uint8_t> terminal_;  // per node: a line ends here
    size_t lineCount_ = 0;
};

// The search's filtering after the walk, given the backup's file list and the exclusion lines.
class SearchFilter {
public:
    SearchFilter(const std::vector<std::string>& backupList, const std::vector<std::string>& exclusionLines);

    // The path is in the backup's file list (compared without regard to case): never a hit.
    bool InBackupList(std::string_view path) const { return backup_.Contains(path); }
    // Some exclusion line (not empty) was given.
    bool HasExclusions() const { return !exclusions_.Empty(); }
    bool Excluded(std::string_view path) const { return exclusions_.MatchesPrefixOf(path); }

    // The results of a search from its hits, in the order the hits were found. Without exclusion
    // lines, the hits unchanged. With them, the hits taken last to first, each kept once (compared
    // without regard to case) unless it begins with an exclusion line; paths keep their case.
    std::vector<std::string> Results(const std::vector<std::string>& hits) const;

private:
    PathSetNoCase backup_;
    PrefixSetNoCase exclusions_;
};

}  // namespace ok
