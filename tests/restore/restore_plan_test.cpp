// The restore plan as a pure function: an archive list and the choices go in, the targets, base
// folders, kept files and refusals come out, with nothing looked at but the question it is given.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "restore/restore_list.h"
#include "restore/restore_plan.h"

namespace {

using ok::PlanRefusal;
using ok::RestorePlan;

// A list entry: its template and its scan-list names (native); BaseDir is the template's folder,
// as the reader sets it.
ok::TSegArc Arc(uint16_t number, const std::string& tmpl, std::vector<std::string> names) {
    ok::TSegArc a;
    a.ArcNumber = number;
    a.Template = tmpl;
    a.BaseDir = tmpl.substr(0, tmpl.rfind('/') + 1);
    a.FileList = std::move(names);
    return a;
}

struct PlanCase {
    const char* label;
    ok::TSegArcList list;
    ok::RestoreRequest request;
    std::set<std::string> there;                  // the paths that hold something
    PlanRefusal refusal;
    std::string refusedName;
    std::map<std::string, std::string> targets;   // path -> target
    std::map<std::string, std::string> baseOf;    // path -> its base folder
    int32_t kept;
};

ok::RestoreRequest Request(std::string destination = "", bool overwrite = true, std::vector<std::string> paths = {},
                           std::vector<ok::RestorePick> picks = {}) {
    ok::RestoreRequest r;
    r.destination = std::move(destination);
    r.overwrite = overwrite;
    r.paths = std::move(paths);
    r.picks = std::move(picks);
    return r;
}

const ok::TSegArcList kTwoFolders{Arc(0, "/home/ann/a/x.txt", {"x.txt"}), Arc(1, "/home/ann/b/y.txt", {"y.txt"})};
const ok::TSegArcList kMask{Arc(0, "/home/ann/*", {"a/passwd", "a/b/c.txt", "d.txt"})};

class PlanTable : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTable, GivesTargetsBasesAndRefusals) {
    const PlanCase& c = GetParam();
    const ok::RestoreChoices choices = ok::ChoicesFor(c.list, c.request);
    const RestorePlan plan =
        ok::PlanRestore(c.list, choices, [&](const std::string& p) { return c.there.count(p) > 0; });
    EXPECT_EQ(plan.refusal, c.refusal);
    EXPECT_EQ(plan.refusedName, c.refusedName);
    std::map<std::string, std::string> targets, bases;
    for (const RestorePlan::Archive& a : plan.archives)
        for (const RestorePlan::File& f : a.files) {
            targets[f.path] = f.target;
            bases[f.path] = plan.bases.at(f.base);
        }
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(bases, c.baseOf);
    EXPECT_EQ(plan.keptExisting, c.kept);
    size_t lines = 0;
    for (char k : plan.keepLine) lines += k ? 1 : 0;
    EXPECT_EQ(plan.linesLeft, lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTable,
    ::testing::Values(
        // Files archived one to an archive: the base is the folder they all share, so a link in
        // either folder below it is not passed through.
        PlanCase{"OriginalTwoFolders", kTwoFolders, Request(), {}, PlanRefusal::None, "",
                 {{"/home/ann/a/x.txt", "/home/ann/a/x.txt"}, {"/home/ann/b/y.txt", "/home/ann/b/y.txt"}},
                 {{"/home/ann/a/x.txt", "/home/ann/"}, {"/home/ann/b/y.txt", "/home/ann/"}}, 0},
        // One file of a mask's archive: the base stays the template's own folder, not the folder
        // of the one file chosen (where a\passwd's "a" would be opened by its path).
        PlanCase{"OneFileOfAMask", kMask, Request("", true, {"/home/ann/a/passwd"}), {}, PlanRefusal::None, "",
                 {{"/home/ann/a/passwd", "/home/ann/a/passwd"}}, {{"/home/ann/a/passwd", "/home/ann/"}}, 0},
        PlanCase{"OneFolderOfAMask", kMask, Request("", true, {"/home/ann/a/b/"}), {}, PlanRefusal::None, "",
                 {{"/home/ann/a/b/c.txt", "/home/ann/a/b/c.txt"}}, {{"/home/ann/a/b/c.txt", "/home/ann/"}}, 0},
        // Another folder: the tree below the folder the chosen files share, the chosen folder the base.
        PlanCase{"DifferentFolder", kMask, Request("/restore/here", true, {"/home/ann/a/"}), {}, PlanRefusal::None, "",
                 {{"/home/ann/a/passwd", "/restore/here/passwd"}, {"/home/ann/a/b/c.txt", "/restore/here/b/c.txt"}},
                 {{"/home/ann/a/passwd", "/restore/here/"}, {"/home/ann/a/b/c.txt", "/restore/here/"}}, 0},
        // Overwrite off: a target that holds something is left, and counted.
        PlanCase{"OverwriteOffKeeps", kTwoFolders, Request("", false), {"/home/ann/b/y.txt"}, PlanRefusal::None, "",
                 {{"/home/ann/a/x.txt", "/home/ann/a/x.txt"}}, {{"/home/ann/a/x.txt", "/home/ann/"}}, 1},
        PlanCase{"OverwriteOnReplaces", kTwoFolders, Request("", true), {"/home/ann/b/y.txt"}, PlanRefusal::None, "",
                 {{"/home/ann/a/x.txt", "/home/ann/a/x.txt"}, {"/home/ann/b/y.txt", "/home/ann/b/y.txt"}},
                 {{"/home/ann/a/x.txt", "/home/ann/"}, {"/home/ann/b/y.txt", "/home/ann/"}}, 0},
        // Picks: one file of the mask's archive.
        PlanCase{"PickOneFile", kMask, Request("", true, {}, {{0, 2}}), {}, PlanRefusal::None, "",
                 {{"/home/ann/d.txt", "/home/ann/d.txt"}}, {{"/home/ann/d.txt", "/home/ann/"}}, 0},
        // Names that could leave their folder refuse the whole run.
        PlanCase{"DotDotName", {Arc(0, "/home/ann/*", {"ok.txt", "../../etc/passwd"})}, Request(), {},
                 PlanRefusal::UnsafeName, "../../etc/passwd", {}, {}, 0},
        PlanCase{"RelativeTemplateToItsPlace", {Arc(0, "ann/x.txt", {"x.txt"})}, Request(), {},
                 PlanRefusal::UnsafeName, "ann/x.txt", {}, {}, 0},
        PlanCase{"RelativeTemplateToAFolder", {Arc(0, "ann/x.txt", {"x.txt"})}, Request("/r"), {}, PlanRefusal::None,
                 "", {{"ann/x.txt", "/r/x.txt"}}, {{"ann/x.txt", "/r/"}}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// A line that no longer shows the entry it stood for refuses the run: the archive was replaced.
TEST(Plan, ALineThatNoLongerShowsItsEntryRefuses) {
    ok::RestoreChoices choices = ok::ChoicesFor(kTwoFolders, Request());
    // The lines as the window's list shows them, one of which no longer shows its entry.
    for (size_t i = 0; i < choices.lineEntries.size(); ++i)
        choices.lines.push_back(ok::LineOfFile(kTwoFolders.at(choices.lineEntries[i]), static_cast<size_t>(choices.lineFiles[i])));
    EXPECT_EQ(ok::PlanRestore(kTwoFolders, choices, [](const std::string&) { return false; }).refusal, PlanRefusal::None);
    choices.lines[1] = "/home/ann/b/z.txt";
    const RestorePlan plan = ok::PlanRestore(kTwoFolders, choices, [](const std::string&) { return false; });
    EXPECT_EQ(plan.refusal, PlanRefusal::ListChanged);
    EXPECT_TRUE(plan.archives.empty());
}

// An entry takes the first file of its name not taken yet (then the first of its name), whether
// the entries come in the files' order or not, and one in another letter case a file no entry
// names exactly.
TEST(Plan, EntriesTakeTheirFilesInOrderOrByName) {
    struct Case {
        std::vector<std::string> entries;
        std::vector<int> taken;  // file index per entry, -1: none
    };
    for (const Case& c : {Case{{"a", "b", "a", "a"}, {0, 1, 2, 0}}, Case{{"b", "a", "a"}, {1, 0, 2}},
                          Case{{"a", "B", "c"}, {0, 1, -1}}, Case{{"x", "a", "b", "a"}, {-1, 0, 1, 2}}}) {
        RestorePlan plan;
        RestorePlan::Archive a;
        for (const char* n : {"a", "b", "a"}) a.files.push_back({n, n, n, 0, false});
        std::vector<int> got;
        for (const auto& e : c.entries) {
            const RestorePlan::File* f = plan.Take(a, e);
            got.push_back(f ? static_cast<int>(f - a.files.data()) : -1);
        }
        EXPECT_EQ(got, c.taken) << c.entries.size() << " " << c.entries[0];
    }
}

// Each archive keeps its files in the list's order, and its number.
TEST(Plan, ArchivesFollowTheListsOrder) {
    const ok::TSegArcList list{Arc(0, "/a/*", {"1", "2"}), Arc(1, "/b/x", {"x"}), Arc(2, "/c/*", {"3"})};
    const RestorePlan plan =
        ok::PlanRestore(list, ok::ChoicesFor(list, Request("", true, {}, {{2, -1}, {0, 1}})),
                        [](const std::string&) { return false; });
    ASSERT_EQ(plan.archives.size(), 2u);
    EXPECT_EQ(plan.archives[0].number, 0);
    ASSERT_EQ(plan.archives[0].files.size(), 1u);
    EXPECT_EQ(plan.archives[0].files[0].name, "2");
    EXPECT_EQ(plan.archives[1].number, 2);
    EXPECT_EQ(plan.archives[1].listIndex, 2u);
}

}  // namespace
