// The history model on made-up histories: the keep rules and what each kept point needs, the set
// as of a backup with and without a changed backup's whole file list, the dated names, the glob
// patterns and the moments.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/datetime.h"
#include "restore/history.h"

namespace {

namespace h = ok::history;

// Made-up histories for the keep rules: a full backup and changed ones that each rewrite one
// file, so every point needs only itself and the full backup, but for one that also adds a file
// the later points need.
h::SetHistory MadeUp(const std::vector<ok::TDateTime>& times) {
    h::SetHistory hist;
    hist.segDir = "/nowhere/";
    hist.setName = "home";
    for (size_t i = 0; i < times.size(); ++i) {
        h::Backup b;
        b.number = static_cast<int>(i + 1);
        b.base = i == 0 ? "home" : "home-" + std::to_string(i);
        b.kind = i == 0 ? h::BackupKind::Full : h::BackupKind::Changed;
        b.created = times[i];
        b.complete = true;
        b.archiveBytes = 100;
        b.files.push_back({"/h/common", static_cast<int64_t>(i), 0});
        if (i == 0) b.files.push_back({"/h/base", 1, 0});
        if (i == 2) b.files.push_back({"/h/added-by-3", 1, 0});
        hist.backups.push_back(b);
    }
    hist.full = 0;
    return hist;
}

std::vector<int> Removed(const h::SetHistory& hist, const h::ForgetPlan& plan) {
    std::vector<int> out;
    for (size_t i : plan.remove) out.push_back(hist.backups[i].number);
    return out;
}

TEST(HistoryRetention, EachKeepRuleKeepsItsPointsAndWhatTheyNeed) {
    using ok::EncodeDateTime;
    // Fri 1 Jan 2027 full; then two runs on the 4th (Mon), one on the 5th, the 11th (Mon, next
    // week), 1 Feb and 2 Feb.
    const h::SetHistory hist =
        MadeUp({EncodeDateTime(2027, 1, 1, 9, 0), EncodeDateTime(2027, 1, 4, 9, 0), EncodeDateTime(2027, 1, 4, 18, 0),
                EncodeDateTime(2027, 1, 5, 9, 0), EncodeDateTime(2027, 1, 11, 9, 0), EncodeDateTime(2027, 2, 1, 9, 0),
                EncodeDateTime(2027, 2, 2, 9, 0)});
    struct Case {
        const char* name;
        h::KeepRules rules;
        std::vector<int> removed;
    };
    const std::vector<Case> cases = {
        // #7 kept; #3 added a file #7 takes; #1 is the full backup.
        {"last 1", {1, 0, 0, 0}, {2, 4, 5, 6}},
        {"last 3", {3, 0, 0, 0}, {2, 4}},
        // The newest of each of the 4 newest days: 2 Feb, 1 Feb, 11 Jan, 5 Jan (#2 and #3 share
        // the 4th; #3 stays as #7 needs it).
        {"daily 4", {0, 4, 0, 0}, {2}},
        // ISO weeks: 2027-W05 (1 and 2 Feb: #7), W02 (#5), W01 (4th, 5th: #4), 2026-W53 (#1).
        {"weekly 3", {0, 0, 3, 0}, {2, 6}},
        // February's newest (#7) and January's (#5, the 11th).
        {"monthly 2", {0, 0, 0, 2}, {2, 4, 6}},
        {"last 2 + monthly 2", {2, 0, 0, 2}, {2, 4}},
        {"everything", {10, 0, 0, 0}, {}},
    };
    for (const Case& c : cases) {
        const h::ForgetPlan plan = h::PlanForget(hist, c.rules);
        EXPECT_EQ(Removed(hist, plan), c.removed) << c.name;
        EXPECT_EQ(plan.freed, static_cast<int64_t>(c.removed.size()) * 100) << c.name;
        // Every kept point restores as before the removal.
        h::SetHistory after = hist;
        for (size_t i : plan.remove) after.backups[i].files.clear();
        for (size_t i = 0; i < hist.backups.size(); ++i) {
            if (!plan.keepPoint[i]) continue;
            const h::AsOf before = h::SelectAsOf(hist, i), now = h::SelectAsOf(after, i);
            ASSERT_EQ(before.files.size(), now.files.size()) << c.name << " #" << i + 1;
            for (size_t k = 0; k < before.files.size(); ++k)
                EXPECT_EQ(before.files[k].backup, now.files[k].backup) << c.name;
        }
    }
    // A whole list in #4 that no longer names the file #3 added: #3 is not needed any more, #4
    // is (its list says which files the set held).
    h::SetHistory listed = hist;
    listed.backups[3].wholeList = std::vector<std::string>{"/h/common", "/h/base"};
    EXPECT_EQ(Removed(listed, h::PlanForget(listed, {1, 0, 0, 0})), (std::vector<int>{2, 3, 5, 6}));
    EXPECT_EQ(h::SelectAsOf(listed, 6).needed, (std::vector<size_t>{0, 3, 6}));
    // A backup that is not complete is neither a point nor removed.
    h::SetHistory broken = hist;
    broken.backups[6].complete = false;
    broken.backups[6].problem = "segment 2 is missing";
    EXPECT_EQ(Removed(broken, h::PlanForget(broken, {1, 0, 0, 0})), (std::vector<int>{2, 4, 5}));
}

TEST(HistoryAsOf, AWholeListLeavesOutFilesDeletedBeforeTheMoment) {
    h::SetHistory hist = MadeUp({ok::EncodeDateTime(2027, 1, 1), ok::EncodeDateTime(2027, 1, 2),
                                 ok::EncodeDateTime(2027, 1, 3), ok::EncodeDateTime(2027, 1, 4)});
    // Without whole lists: the union (base is still there as of #4).
    h::AsOf a = h::SelectAsOf(hist, 3);
    EXPECT_FALSE(a.wholeList);
    EXPECT_EQ(a.files.size(), 3u);
    // #3 records that base was gone; #4 records nothing: the union of #3's list and #4's files.
    hist.backups[2].wholeList = std::vector<std::string>{"/h/common", "/h/added-by-3"};
    a = h::SelectAsOf(hist, 3);
    ASSERT_EQ(a.files.size(), 2u);
    EXPECT_EQ(a.files[0].file.path, "/h/added-by-3");
    EXPECT_EQ(a.files[1].file.path, "/h/common");
    EXPECT_EQ(a.files[1].backup, 3u);
    EXPECT_FALSE(a.wholeList);
    EXPECT_EQ(a.needed, (std::vector<size_t>{2, 3}));
    hist.backups[3].wholeList = std::vector<std::string>{"/h/common"};
    a = h::SelectAsOf(hist, 3);
    EXPECT_TRUE(a.wholeList);
    ASSERT_EQ(a.files.size(), 1u);
    // Changed backups older than the full one are left aside; one before any full one says so.
    hist.backups[0].created = ok::EncodeDateTime(2027, 1, 5);
    std::swap(hist.backups[0], hist.backups[3]);
    hist.full = 3;
    a = h::SelectAsOf(hist, 2);
    EXPECT_TRUE(a.withoutFull);
    a = h::SelectAsOf(hist, 3);
    EXPECT_EQ(a.used, (std::vector<size_t>{3}));
}

TEST(HistoryNames, EveryDatedFormIsParsedAndOthersAreNot) {
    struct Case {
        const char* base;
        bool dated;
        int month, day, hour, minute, second, counter;
    };
    const Case cases[] = {
        {"home-6-3 9.5", true, 6, 3, 9, 5, -1, 0},     {"HOME-12-22 23.59", true, 12, 22, 23, 59, -1, 0},
        {"home-01-04 11.17", true, 1, 4, 11, 17, -1, 0}, {"home-6-3 9.5.7", true, 6, 3, 9, 5, 7, 0},
        {"home-6-3 9.5.7-2", true, 6, 3, 9, 5, 7, 2},  {"home-6-3 9.5.7-13", true, 6, 3, 9, 5, 7, 13},
        {"home", false, 0, 0, 0, 0, 0, 0},                              {"home-6-3", false, 0, 0, 0, 0, 0, 0},
        {"home-13-3 9.5", false, 0, 0, 0, 0, 0, 0},                     {"home-6-3 9.5.", false, 0, 0, 0, 0, 0, 0},
        {"home-6-3 9.5.7-1", false, 0, 0, 0, 0, 0, 0},                  {"home-6-3 9.5-2", false, 0, 0, 0, 0, 0, 0},
        {"homer-6-3 9.5", false, 0, 0, 0, 0, 0, 0},                     {"home-6-3 24.5", false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto d = h::ParseDatedBaseName("home", c.base);
        ASSERT_EQ(d.has_value(), c.dated) << c.base;
        if (!d) continue;
        EXPECT_EQ(std::make_tuple(d->month, d->day, d->hour, d->minute, d->second, d->counter),
                  std::make_tuple(c.month, c.day, c.hour, c.minute, c.second, c.counter))
            << c.base;
    }
    // A set whose name has a '-' of its own.
    EXPECT_TRUE(h::ParseDatedBaseName("my-home", "my-home-1-4 9.0"));
    EXPECT_FALSE(h::ParseDatedBaseName("my", "my-home-1-4 9.0"));
}

TEST(HistoryGlob, PatternsMatchNamesOrPathTails) {
    struct Case {
        const char* pattern;
        const char* path;
        bool match;
    };
    const Case cases[] = {
        {"*.txt", "/h/a/b.txt", true},          {"*.txt", "/h/a.txt/b", false},
        {"Documents/**", "/h/Documents/x/y", true}, {"Documents/**", "/h/MyDocuments/x", false},
        {"Documents/*", "/h/Documents/x/y", false}, {"**/b.txt", "/h/b.txt", true},
        {"/h/a/**", "/h/a/b", true},            {"/a/**", "/h/a/b", false},
        {"b?.txt", "/b1.txt", true},            {"b[0-9].txt", "/b5.txt", true},
        {"b[!0-9].txt", "/b5.txt", false},      {"a/**/c", "/x/a/c", true},
    };
    for (const Case& c : cases) EXPECT_EQ(h::GlobMatches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

TEST(HistoryMoment, MinutesReachToTheEndOfTheMinute) {
    ok::TDateTime m = 0;
    ASSERT_TRUE(h::ParseMoment("2027-01-04 12:00", m));
    EXPECT_GT(m, ok::EncodeDateTime(2027, 1, 4, 12, 0, 59));
    EXPECT_LT(m, ok::EncodeDateTime(2027, 1, 4, 12, 1, 0));
    ASSERT_TRUE(h::ParseMoment("2027-01-04T12:00:10", m));
    EXPECT_LT(m, ok::EncodeDateTime(2027, 1, 4, 12, 0, 11));
    ASSERT_TRUE(h::ParseMoment("2027-01-04", m));
    EXPECT_GT(m, ok::EncodeDateTime(2027, 1, 4, 23, 59, 59));
    for (const char* bad : {"2027-02-29", "2027-01-04 25:00", "2027-01-04 12", "yesterday", "2027-01-04 12:00x"})
        EXPECT_FALSE(h::ParseMoment(bad, m)) << bad;
}

}  // namespace
