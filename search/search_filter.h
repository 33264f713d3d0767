#pragma once
// The lookups behind the file search: whether a path is already in the backup's file list, and
// whether it lies under one of the set's search exclusion lines. Both compare without regard to
// ASCII letter case (bytes >= 0x80 compare as they are), and both answer in time proportional to
// the path's length, whatever the number of lines they were built from.
#include <cstdint>
#include <string>
#include <string_view>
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

// A set of paths looked up without regard to ASCII letter case: one open-addressed table of
// slots pointing into one buffer that holds the texts, so that building it allocates only as the
// buffer and the table grow, never once per path.
class PathSetNoCase {
public:
    PathSetNoCase() = default;
    explicit PathSetNoCase(const std::vector<std::string>& paths);
    // Adds the text unless an equal one (without regard to case) is there; true when added.
    bool Insert(std::string_view path);
    bool Contains(std::string_view path) const;
    size_t Size() const { return count_; }
    // Room for n texts of bytes characters in all, without growing.
    void Reserve(size_t n, size_t bytes = 0);

private:
    static constexpr size_t kFree = static_cast<size_t>(-1);
    struct Slot {
        size_t offset = kFree;  // into text_; kFree marks a free slot
        uint32_t size = 0;
        uint32_t tag = 0;  // the hash's high half: most unequal texts differ here
    };
    void Rehash(size_t slots);
    // The slot holding a text equal to path, or the free slot where it would go.
    size_t Find(std::string_view path, uint64_t hash) const;

    std::string text_;
    std::vector<Slot> table_;
    size_t mask_ = 0;
    size_t count_ = 0;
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
    struct Node {
        uint32_t onlyChild = 0;  // the child when the node has exactly one
        int16_t onlyByte = -1;   // its byte; -1 no child, -2 several (then look in the table)
        uint8_t terminal = 0;    // a line ends here
    };
    struct Slot {
        uint64_t key = 0;  // (node << 8 | byte) + 1; 0 marks a free slot
        uint32_t child = 0;
    };
    size_t SlotOf(uint64_t key) const;
    uint32_t Child(uint32_t node, unsigned char c) const;
    void Rehash(size_t slots);

    std::vector<Node> nodes_;
    std::vector<Slot> table_;
    uint64_t mask_ = 0;
    unsigned shift_ = 64;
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
    // The hits' strings are moved into the results.
    std::vector<std::string> Results(std::vector<std::string> hits) const;

private:
    PathSetNoCase backup_;
    PrefixSetNoCase exclusions_;
};

}  // namespace ok
