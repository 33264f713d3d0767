/*
 * Decides which search hits to keep, comparing paths without regard to ASCII letter case.
 * PathSetNoCase is a hash set that tells whether a whole path is present; PrefixSetNoCase is a
 * byte trie that tells whether some line is a prefix of a path. SearchFilter builds one of each,
 * from the backup list and the exclusion lines, and Results uses a further path set to drop
 * duplicates. Both tables are kept at most half full, because their probing loops end only at a
 * match or a free slot.
 */
#include "search/search_filter.h"

#include <cstring>

namespace ok {

namespace {

// Multiplying a byte value by kOnes repeats it in all eight bytes.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Lower-cases the ASCII letters among eight bytes at once: a byte gets 0x20 added exactly when it
// lies in 'A'..'Z' (bytes >= 0x80 are left alone).
inline uint64_t LowerAscii8(uint64_t x) {
    // With the high bits cleared the largest sums are 0x7F + 0x25 = 0xA4 and 0x7F + 0x3F = 0xBE,
    // so no byte carries into its neighbour.
    const uint64_t seven = x & ~kHighBits;
    const uint64_t aboveZ = seven + (0x7F - 'Z') * kOnes;   // high bit set when byte > 'Z'
    const uint64_t fromA = seven + (0x80 - 'A') * kOnes;    // high bit set when byte >= 'A'
    // For 'A' (0x41) the sums are 0x80 and 0x66: the high bits differ, and 0x80 >> 2 is the 0x20
    // to set. For '[' (0x5B) both are high, so it is left alone.
    const uint64_t upper = (fromA ^ aboveZ) & ~x & kHighBits;
    return x | (upper >> 2);
}

// Bytes below 'A' wrap to huge unsigned values, so one comparison checks both ends. It must fold
// the same letters as LowerAscii8, since NoCaseEqual uses both.
inline unsigned char LowerAscii(unsigned char c) { return static_cast<unsigned>(c - 'A') < 26u ? static_cast<unsigned char>(c | 0x20) : c; }

inline uint64_t Load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint64_t Mix(uint64_t h, uint64_t v) {
    h ^= v;
    h *= 0x9E3779B97F4A7C15ULL;
    return h ^ (h >> 29);
}

}  // namespace

// Strings that NoCaseEqual calls equal must hash alike. The length goes into the seed because the
// tail is padded with zeros: "a" and "a" plus a zero byte would otherwise collide.
size_t NoCaseHash::operator()(std::string_view s) const noexcept {
    uint64_t h = 0x243F6A8885A308D3ULL ^ s.size();
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) h = Mix(h, LowerAscii8(Load8(p)));
    if (n > 0) {
        uint64_t tail = 0;
        std::memcpy(&tail, p, n);
        h = Mix(h, LowerAscii8(tail));
    }
    return static_cast<size_t>(h ^ (h >> 32));
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    size_t n = a.size();
    for (; n >= 8; p += 8, q += 8, n -= 8)
        if (LowerAscii8(Load8(p)) != LowerAscii8(Load8(q))) return false;
    for (size_t i = 0; i < n; ++i)
        if (LowerAscii(static_cast<unsigned char>(p[i])) != LowerAscii(static_cast<unsigned char>(q[i]))) return false;
    return true;
}

PathSetNoCase::PathSetNoCase(const std::vector<std::string>& paths) {
    size_t bytes = 0;
    for (const auto& p : paths) bytes += p.size();
    Reserve(paths.size(), bytes);
    for (const auto& p : paths) Insert(p);
}

void PathSetNoCase::Reserve(size_t n, size_t bytes) {
    text_.reserve(bytes);
    // The slot count stays a power of two so that mask_ works. For n = 100 it becomes 256, and 100
    // inserts into an empty set then need no rehash.
    size_t slots = 16;
    while (slots < 2 * n) slots <<= 1;
    if (slots > table_.size()) Rehash(slots);
}

void PathSetNoCase::Rehash(size_t slots) {
    std::vector<Slot> old = std::move(table_);
    table_.assign(slots, Slot{});
    mask_ = slots - 1;
    for (const Slot& s : old) {
        if (s.offset == kFree) continue;
        // A slot holds only the upper half of the hash, so the full one is computed again from the
        // text.
        size_t i = static_cast<size_t>(NoCaseHash{}(std::string_view(text_.data() + s.offset, s.size))) & mask_;
        while (table_[i].offset != kFree) i = (i + 1) & mask_;
        table_[i] = s;
    }
}

// Returns the slot that holds path, or the free slot where it belongs. The table must already have
// slots: Insert grows it first, and Contains returns early for an empty set.
size_t PathSetNoCase::Find(std::string_view path, uint64_t hash) const {
    const auto tag = static_cast<uint32_t>(hash >> 32);
    size_t i = static_cast<size_t>(hash) & mask_;
    for (; table_[i].offset != kFree; i = (i + 1) & mask_) {
        const Slot& s = table_[i];
        if (s.tag == tag && s.size == path.size() &&
            NoCaseEqual{}(std::string_view(text_.data() + s.offset, s.size), path))
            break;
    }
    return i;
}

bool PathSetNoCase::Insert(std::string_view path) {
    // With 16 slots the eighth path still fits; the ninth doubles the table. This has to come
    // before Find, because a rehash moves the slots.
    if (2 * (count_ + 1) > table_.size()) Rehash(table_.empty() ? 16 : 2 * table_.size());
    const uint64_t h = NoCaseHash{}(path);
    const size_t i = Find(path, h);
    if (table_[i].offset != kFree) return false;
    // The offset is the text's length before the append. Offsets, unlike pointers, stay valid when
    // text_ reallocates.
    table_[i] = Slot{text_.size(), static_cast<uint32_t>(path.size()), static_cast<uint32_t>(h >> 32)};
    text_.append(path);
    ++count_;
    return true;
}

bool PathSetNoCase::Contains(std::string_view path) const {
    if (count_ == 0) return false;
    return table_[Find(path, NoCaseHash{}(path))].offset != kFree;
}

// --- PrefixSetNoCase ---------------------------------------------------------------------------

PrefixSetNoCase::PrefixSetNoCase(const std::vector<std::string>& lines) {
    nodes_.emplace_back();  // the root
    Rehash(1024);
    size_t edges = 0;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        ++lineCount_;
        uint32_t node = 0;
        for (const char ch : line) {
            if (nodes_[node].terminal) break;  // a shorter line already covers this one
            const unsigned char c = LowerAscii(static_cast<unsigned char>(ch));
            // The added 1 keeps 0 free to mark an empty slot. Node 3 with 'a' (0x61) gives 0x362.
            const uint64_t key = ((static_cast<uint64_t>(node) << 8) | c) + 1;
            size_t i = SlotOf(key);
            while (table_[i].key != 0 && table_[i].key != key) i = (i + 1) & mask_;
            uint32_t next = table_[i].child;
            if (table_[i].key == 0) {
                const auto child = static_cast<uint32_t>(nodes_.size());
                next = child;
                table_[i].key = key;
                table_[i].child = child;
                nodes_.emplace_back();
                // Taken only after emplace_back, which may move the nodes. onlyByte goes from -1
                // (no child) to the single byte, then to -2 (several).
                Node& parent = nodes_[node];
                if (parent.onlyByte == -1) {
                    parent.onlyByte = c;
                    parent.onlyChild = child;
                } else {
                    parent.onlyByte = -2;
                }
                // At most half full, so that probes stay short.
                if (2 * ++edges > table_.size()) Rehash(2 * table_.size());
            }
            node = next;
        }
        // If a shorter line follows a longer one, the longer one's nodes stay but are no longer
        // reached, as matching stops at the first terminal node.
        nodes_[node].terminal = 1;
    }
}

void PrefixSetNoCase::Rehash(size_t slots) {
    std::vector<Slot> old = std::move(table_);
    table_.assign(slots, Slot{});
    mask_ = slots - 1;
    // Ends as 64 minus the binary logarithm of slots: 1024 gives 54, so SlotOf keeps the top 10
    // bits, 0 to 1023. slots must be a power of two above 1.
    shift_ = 64;
    for (size_t s = slots; s > 1; s >>= 1) --shift_;
    for (const Slot& s : old) {
        if (s.key == 0) continue;
        size_t i = SlotOf(s.key);
        while (table_[i].key != 0) i = (i + 1) & mask_;
        table_[i] = s;
    }
}

size_t PrefixSetNoCase::SlotOf(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ULL) >> shift_);
}

uint32_t PrefixSetNoCase::Child(uint32_t node, unsigned char c) const {
    const Node& n = nodes_[node];
    // A node with at most one child answers from itself; only -2 needs the table.
    if (n.onlyByte == c) return n.onlyChild;
    if (n.onlyByte != -2) return 0;
    const uint64_t key = ((static_cast<uint64_t>(node) << 8) | c) + 1;
    for (size_t i = SlotOf(key);; i = (i + 1) & mask_) {
        const Slot& s = table_[i];
        if (s.key == key) return s.child;
        if (s.key == 0) return 0;  // the root is never a child, so 0 means "none"
    }
}

// With the line "/tmp/", "/TMP/x.txt" matches at its fifth byte, while "/tmp" ends before the
// terminal node and does not match.
bool PrefixSetNoCase::MatchesPrefixOf(std::string_view text) const {
    if (lineCount_ == 0) return false;
    uint32_t node = 0;
    for (const char ch : text) {
        node = Child(node, LowerAscii(static_cast<unsigned char>(ch)));
        if (node == 0) return false;
        if (nodes_[node].terminal) return true;
    }
    return false;
}

// --- SearchFilter ------------------------------------------------------------------------------

SearchFilter::SearchFilter(const std::vector<std::string>& backupList, const std::vector<std::string>& exclusionLines)
    : backup_(backupList), exclusions_(exclusionLines) {}

std::vector<std::string> SearchFilter::Results(std::vector<std::string> hits) const {
    // Without exclusion lines the hits come back in the same order and with no duplicate test.
    if (exclusions_.Empty()) return hits;
    size_t bytes = 0;
    for (const auto& h : hits) bytes += h.size();
    PathSetNoCase kept;
    kept.Reserve(hits.size(), bytes);
    std::vector<std::string> results;
    results.reserve(hits.size());
    // Going backwards reverses the order and keeps the last of paths that differ only in case:
    // "/a/X", "/b", "/a/x" gives "/a/x", "/b". Insert copies the text, so the hit can be moved
    // afterwards.
    for (size_t i = hits.size(); i-- > 0;)
        if (!exclusions_.MatchesPrefixOf(hits[i]) && kept.Insert(hits[i])) results.push_back(std::move(hits[i]));
    return results;
}

}  // namespace ok
