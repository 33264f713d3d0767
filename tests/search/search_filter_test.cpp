// The hashed and trie lookups of the file search against straightforward linear forms of the
// same rules.
#include "search/search_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/paths.h"

namespace {

using ok::NoCaseEqual;
using ok::NoCaseHash;
using ok::PathSetNoCase;
using ok::PrefixSetNoCase;
using ok::SearchFilter;

// The rules as the search states them, one line at a time.
bool LinearInList(const std::vector<std::string>& list, const std::string& path) {
    for (const auto& l : list)
        if (ok::SameTextAscii(l, path)) return true;
    return false;
}

bool LinearExcluded(const std::vector<std::string>& lines, const std::string& path) {
    for (const auto& l : lines)
        if (!l.empty() && ok::StartsWithTextAscii(path, l)) return true;
    return false;
}

std::vector<std::string> LinearResults(const std::vector<std::string>& hits, const std::vector<std::string>& lines) {
    bool any = false;
    for (const auto& l : lines) any = any || !l.empty();
    if (!any) return hits;
    std::vector<std::string> out;
    for (size_t i = hits.size(); i-- > 0;) {
        if (LinearExcluded(lines, hits[i])) continue;
        bool seen = false;
        for (const auto& o : out) seen = seen || ok::SameTextAscii(o, hits[i]);
        if (!seen) out.push_back(hits[i]);
    }
    return out;
}

TEST(SearchNoCaseHash, EveryByteFoldsLikeTheAsciiHelper) {
    // Each byte value at each position of an eight-byte word and in the tail: equal texts under
    // ASCII folding hash and compare equal, others compare unequal.
    for (int b = 0; b < 256; ++b) {
        for (size_t len : {1u, 7u, 8u, 9u, 16u, 17u}) {
            for (size_t pos = 0; pos < len; ++pos) {
                std::string a(len, 'x');
                a[pos] = static_cast<char>(b);
                const std::string lower = ok::LowerCaseAscii(a);
                EXPECT_EQ(NoCaseHash{}(a), NoCaseHash{}(lower)) << b << " " << len << " " << pos;
                EXPECT_TRUE(NoCaseEqual{}(a, lower));
                std::string other = lower;
                other[pos] = static_cast<char>(b ^ 0x01);
                EXPECT_EQ(NoCaseEqual{}(a, other), ok::SameTextAscii(a, other)) << b << " " << len << " " << pos;
            }
        }
    }
    EXPECT_FALSE(NoCaseEqual{}("abc", "abcd"));
    // Bytes above 0x7F are not letters: 0xC4 and 0xE4 stay different.
    EXPECT_FALSE(NoCaseEqual{}("\xC4", "\xE4"));
}

TEST(SearchPathSet, FindsPathsInAnyCase) {
    PathSetNoCase set({"/home/Ann/Letter.doc", "/srv/data/x.txt"});
    EXPECT_TRUE(set.Contains("/home/ann/letter.doc"));
    EXPECT_TRUE(set.Contains("/HOME/ANN/LETTER.DOC"));
    EXPECT_FALSE(set.Contains("/home/ann/letter.doc2"));
    EXPECT_FALSE(set.Contains("/home/ann/letter.do"));
    EXPECT_FALSE(set.Contains(""));
}

TEST(SearchPrefixSet, PrefixCases) {
    const PrefixSetNoCase set({"/tmp/TEMP/", "/tmp/windows/", "", "/x"});
    struct Case {
        const char* path;
        bool excluded;
    } cases[] = {
        {"/tmp/temp/a.doc", true},          // the line in another case
        {"/tmp/TEMP/", true},               // the line itself
        {"/tmp/TEMPLATES/x.doc", false},    // shares all but the separator
        {"/tmp/TEMP", false},               // shorter than the line
        {"/tmp/docs/b.doc", false},
        {"/xyz", true},                     // "/x" is a plain text prefix, not a folder
        {"/", false},
        {"", false},                        // the empty line matches nothing
    };
    for (const auto& c : cases) EXPECT_EQ(set.MatchesPrefixOf(c.path), c.excluded) << c.path;
    EXPECT_FALSE(set.Empty());
    EXPECT_TRUE(PrefixSetNoCase({"", ""}).Empty());
    EXPECT_FALSE(PrefixSetNoCase({"", ""}).MatchesPrefixOf("/a"));
    // A longer line below a shorter one, given first or last, changes nothing.
    EXPECT_TRUE(PrefixSetNoCase({"/a/b/c/", "/a/"}).MatchesPrefixOf("/A/z"));
    EXPECT_TRUE(PrefixSetNoCase({"/a/", "/a/b/c/"}).MatchesPrefixOf("/A/b/c/d"));
}

TEST(SearchPathSet, GrowsWithoutLosingTexts) {
    PathSetNoCase set;  // no reserve: grows from its smallest table
    for (int i = 0; i < 5000; ++i) EXPECT_TRUE(set.Insert("/d/File" + std::to_string(i) + ".txt"));
    for (int i = 0; i < 5000; ++i) {
        EXPECT_FALSE(set.Insert("/D/file" + std::to_string(i) + ".TXT")) << i;
        EXPECT_TRUE(set.Contains("/d/FILE" + std::to_string(i) + ".txt")) << i;
    }
    EXPECT_FALSE(set.Contains("/d/file5000.txt"));
    EXPECT_EQ(set.Size(), 5000u);
    EXPECT_TRUE(set.Insert(""));
    EXPECT_TRUE(set.Contains(""));
}

TEST(SearchPrefixSet, ManyLinesSameAsLinear) {
    // Enough lines that the trie's table grows several times.
    std::mt19937 rng(7);
    const std::string alphabet = "aAbBcC/";
    auto text = [&](size_t n) {
        std::string t = "/";
        for (size_t i = 0; i < n; ++i) t += alphabet[rng() % alphabet.size()];
        return t;
    };
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) lines.push_back(text(4 + rng() % 20));
    const PrefixSetNoCase set(lines);
    for (int i = 0; i < 3000; ++i) {
        const std::string path = i % 2 ? text(6 + rng() % 24) : lines[rng() % lines.size()] + text(rng() % 5);
        ASSERT_EQ(set.MatchesPrefixOf(path), LinearExcluded(lines, path)) << path;
    }
}

TEST(SearchFilterTest, ResultsOrderAndCase) {
    const std::vector<std::string> hits = {"/d/c.doc", "/d/B.doc", "/t/a.doc"};
    // Without exclusion lines: the hits as found.
    EXPECT_EQ(SearchFilter({}, {}).Results(hits), hits);
    EXPECT_EQ(SearchFilter({}, {""}).Results(hits), hits);
    // With them: last to first, real case, excluded ones left out, each once.
    const std::vector<std::string> withDup = {"/d/c.doc", "/d/B.doc", "/t/a.doc", "/D/C.DOC"};
    EXPECT_EQ(SearchFilter({}, {"/T/"}).Results(withDup), (std::vector<std::string>{"/D/C.DOC", "/d/B.doc"}));
}

// Random paths over a small alphabet with both cases, so that prefixes, case variants and exact
// repeats all occur; exclusion lines and backup entries are partly cut from those paths.
class SearchFilterDifferential : public testing::TestWithParam<uint32_t> {};

TEST_P(SearchFilterDifferential, SameAsTheLinearRules) {
    std::mt19937 rng(GetParam());
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const std::string alphabet = "aAbB/.\xC3";
    auto randomPath = [&] {
        std::string p = "/";
        const int n = 1 + pick(12);
        for (int i = 0; i < n; ++i) p += alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];
        return p;
    };
    auto flipCase = [&](std::string s) {
        for (char& c : s)
            if (pick(2) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c ^= 0x20;
        return s;
    };

    std::vector<std::string> paths;
    for (int i = 0; i < 400; ++i) paths.push_back(pick(5) == 0 && !paths.empty() ? flipCase(paths[static_cast<size_t>(pick(static_cast<int>(paths.size())))]) : randomPath());

    std::vector<std::string> backup;
    for (int i = 0; i < 150; ++i) backup.push_back(pick(2) ? flipCase(paths[static_cast<size_t>(pick(400))]) : randomPath());

    std::vector<std::string> lines;
    const int lineCount = pick(4) == 0 ? 0 : 1 + pick(25);
    for (int i = 0; i < lineCount; ++i) {
        if (pick(10) == 0) {
            lines.emplace_back();
            continue;
        }
        const std::string& p = paths[static_cast<size_t>(pick(400))];
        lines.push_back(pick(3) ? flipCase(p.substr(0, 1 + static_cast<size_t>(pick(static_cast<int>(p.size()))))) : randomPath());
    }

    const SearchFilter filter(backup, lines);
    std::vector<std::string> fastHits, slowHits;
    for (size_t i = paths.size(); i-- > 0;) {
        ASSERT_EQ(filter.InBackupList(paths[i]), LinearInList(backup, paths[i])) << paths[i];
        ASSERT_EQ(filter.Excluded(paths[i]), LinearExcluded(lines, paths[i])) << paths[i];
        if (!filter.InBackupList(paths[i])) fastHits.push_back(paths[i]);
        if (!LinearInList(backup, paths[i])) slowHits.push_back(paths[i]);
    }
    ASSERT_EQ(fastHits, slowHits);
    EXPECT_EQ(filter.Results(fastHits), LinearResults(slowHits, lines));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SearchFilterDifferential, testing::Range(1u, 201u));

}  // namespace
