// The file search on a real folder tree: the temporary folder stands for the drive, a second one
// for the program's folder.
#include "search/file_search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"

namespace {

using ok::SearchMode;

// The question asked about a file in use is its path followed by this text, so the tests build
// each expected question as path + kInUse.
const std::string kInUse = " file in use. CANCEL to not show this again.";

// A packed date counts seconds in steps of two, so the tests pass even seconds. An odd one has to
// be set on the file by other means, as the test with 12:00:01.5 does.
int32_t Packed(int y, int mo, int d, int h, int mi, int s) { return ok::PackFileDate({y, mo, d, h, mi, s}); }

// Holds an exclusive flock on a file, as another program using it would.
class HeldFile {
public:
    // An flock belongs to the open file description, so another open of the file in this same
    // process conflicts with it just as another program's would. LOCK_NB makes a lock that is
    // already taken fail the expectation instead of hanging the test.
    explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    // Closing the only descriptor drops the lock, so a file counts as in use for exactly as long
    // as its HeldFile lives.
    ~HeldFile() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    int fd_;
};

class FileSearchTest : public testing::Test {
protected:
    // The range runs from noon to noon, and the default date of Make, 18:00 on the first day, lies
    // inside it. A file made without a date is therefore a hit in date mode too. The set name HOME
    // decides which exclusion file is read, and the default name in WriteExclusions has to match
    // it.
    void SetUp() override {
        core.state.ProgramDir = home.path() + "/";
        core.state.SetName = "HOME";
        core.state.SearchFrom = ok::EncodeDateTime(2024, 5, 10, 12, 0, 0);
        core.state.SearchTo = ok::EncodeDateTime(2024, 5, 11, 12, 0, 0);
    }

    // Creates drive/rel (and its folders) with the given packed last-write time.
    std::string Make(const std::string& rel, int32_t date = Packed(2024, 5, 10, 18, 0, 0)) {
        const std::string path = drive / rel;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        oktest::WriteAll(path, "x");
        // The date is set after the content is written, because writing would move the last-write
        // time to the present.
        EXPECT_TRUE(ok::Fs().SetFileDate(path, date)) << path;
        return path;
    }

    // Returns the number of lines this search added. Hits are appended to core.ibox and earlier
    // ones stay, so a test that searches twice clears the list in between unless it wants the sum.
    size_t Search(SearchMode mode, const std::string& ext = "") {
        return ok::SearchFiles(core, ok::MakeSearchRequest(core.state, drive.path(), mode, ext));
    }

    void WriteExclusions(const std::vector<std::string>& lines, const std::string& name = "HOME.ix") {
        ok::WriteTextLines(home / name, lines);
    }

    // A set hides both order and repeated lines. Tests that care about either compare
    // core.ibox.Lines() or the count as well.
    std::set<std::string> ResultSet() const {
        return std::set<std::string>(core.ibox.Lines().begin(), core.ibox.Lines().end());
    }

    std::vector<std::string> Asked() const { return ui.Texts("okcancel"); }

    oktest::TempDir drive;
    oktest::TempDir home;
    oktest::ScriptedUi ui;
    // The core keeps working with the window it is given here, so ui is declared before it: it is
    // constructed first and destroyed last.
    ok::AppCore core{ui};
};

TEST_F(FileSearchTest, ExtensionModeMatchesTheNamesExtensionExactly) {
    Make("letter.doc");
    Make("LETTER.DOC");
    Make("page.html");
    Make("README");                 // no dot: never walked
    Make("trailing.");              // a dot but an empty extension
    Make(".hidden.doc");            // names beginning with "." are left out
    Make(".dotdir/inside.doc");     // and so is everything in such a folder
    Make("sub/deep.doc");
    Make("folder.doc/notes.txt");   // the folder's extension does not count
    Make("folder.doc/plain");
    Make("archive.doc.txt");

    // The cases show that nothing but the whole extension in its exact case counts: "htm" does not
    // take page.html, "Doc" takes neither letter.doc nor LETTER.DOC, and an empty extension does
    // not even take "trailing.".
    struct Case {
        std::string ext;
        std::set<std::string> expected;
    } cases[] = {
        {"doc", {drive / "letter.doc", drive / "sub/deep.doc"}},
        {"DOC", {drive / "LETTER.DOC"}},
        {"htm", {}},
        {"html", {drive / "page.html"}},
        {"txt", {drive / "folder.doc/notes.txt", drive / "archive.doc.txt"}},
        {"", {}},
        {"Doc", {}},
    };
    for (const auto& c : cases) {
        core.ibox.Clear();
        Search(SearchMode::Extension, c.ext);
        EXPECT_EQ(ResultSet(), c.expected) << "extension \"" << c.ext << "\"";
        // The set comparison would accept a file listed twice; the count does not.
        EXPECT_EQ(core.ibox.Count(), c.expected.size()) << "extension \"" << c.ext << "\"";
    }
    EXPECT_TRUE(Asked().empty());
}

TEST_F(FileSearchTest, TellsHowFarItIsAndCanBeStopped) {
    for (int i = 0; i < 6; ++i) Make("d" + std::to_string(i) + "/f" + std::to_string(i) + ".doc");
    Make("d0/other.txt");
    std::vector<ok::SearchProgress> seen;
    // Stop after `after` reports; -1: never.
    auto search = [&](int after) {
        seen.clear();
        ui.ClearEvents();
        core.ibox.Clear();
        ok::SearchRequest r = ok::MakeSearchRequest(core.state, drive.path(), SearchMode::Extension, "doc");
        r.progressEvery = std::chrono::milliseconds(0);
        r.onProgress = [&](const ok::SearchProgress& p) {
            seen.push_back(p);
            return after < 0 || static_cast<int>(seen.size()) < after;
        };
        return ok::SearchFiles(core, r);
    };

    // A whole search: the walk counts what it lists, then the tests count the files and the hits.
    EXPECT_EQ(search(-1), 6u);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().walking);
    EXPECT_EQ(seen.front().listed, 0u);
    size_t walkEnd = 0;
    while (walkEnd < seen.size() && seen[walkEnd].walking) ++walkEnd;
    ASSERT_LT(walkEnd, seen.size());
    EXPECT_EQ(seen[walkEnd].listed, 7u);
    EXPECT_EQ(seen[walkEnd].tested, 0u);
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].listed, seen[i - 1].listed);
        EXPECT_GE(seen[i].found, seen[i - 1].found);
        if (!seen[i].walking) {
            EXPECT_LE(seen[i].tested, seen[i].listed);
            EXPECT_LE(seen[i].found, seen[i].tested);
        }
    }
    EXPECT_EQ(seen.back().tested, 6u) << "the last report comes before the last file's test";
    EXPECT_EQ(oktest::Given(ui.SearchViews(), &ok::SearchPageView::countText).back(), "6 files found");
    EXPECT_EQ(ui.LastStatus(), "search done");

    // Stopped while the drive is walked: nothing is added.
    EXPECT_EQ(search(2), 0u);
    EXPECT_TRUE(seen.back().walking);
    EXPECT_TRUE(core.ibox.Empty());
    EXPECT_EQ(ui.LastStatus(), "search stopped");
    EXPECT_EQ(oktest::Given(ui.SearchViews(), &ok::SearchPageView::countText).back(), "0 files found (search stopped)");
    // Step 4 has nothing to act on in an empty result list: Remove, Find, Add and Clear are off.
    const std::vector<bool> buttons = oktest::Given(ui.SearchViews(), &ok::SearchPageView::resultButtonsEnabled);
    EXPECT_TRUE(oktest::Contains(buttons, false));
    EXPECT_FALSE(oktest::Contains(buttons, true));
    EXPECT_FALSE(oktest::Contains(oktest::Given(ui.SearchViews(), &ok::SearchPageView::removeEnabled), true));

    // Stopped while the files are tested: what was found so far is added.
    search(-1);
    const int reports = static_cast<int>(seen.size());
    const size_t added = search(reports - 2);
    EXPECT_FALSE(seen.back().walking);
    EXPECT_EQ(added, core.ibox.Count());
    EXPECT_EQ(added, seen.back().found);
    EXPECT_GT(added, 0u);
    EXPECT_LT(added, 6u);
    EXPECT_EQ(ui.LastStatus(), "search stopped");
    EXPECT_EQ(oktest::Given(ui.SearchViews(), &ok::SearchPageView::countText).back(),
              std::to_string(core.ibox.Count()) + " files found (search stopped)");
}

// Checks the extension rule without a file tree. In "/x.doc/plain" the last dot belongs to the
// folder, so neither "doc" nor "doc/plain" matches; in "a.tar.gz" the extension is "gz" and not
// "tar.gz".
TEST(SearchExtension, TextAfterTheNamesLastDot) {
    struct Case {
        const char* path;
        const char* ext;
        bool found;
    } cases[] = {
        {"/d/letter.doc", "doc", true},   {"/d/LETTER.DOC", "doc", false}, {"/d/page.html", "htm", false},
        {"/d/a.tar.gz", "gz", true},      {"/d/a.tar.gz", "tar.gz", false}, {"/d/trailing.", "", false},
        {"/x.doc/plain", "doc/plain", false}, {"/x.doc/plain", "doc", false}, {"plain.txt", "txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ok::HasSearchExtension(c.path, c.ext), c.found) << c.path << " " << c.ext;
}

TEST_F(FileSearchTest, StatusCursorAndButtonsInOrder) {
    const std::string a = Make("a.doc");
    Search(SearchMode::Date);
    std::vector<std::string> seen;
    for (const auto& e : ui.Events()) {
        if (e.kind == "status") {
            EXPECT_EQ(e.detail, "3");
        }
        seen.push_back(e.kind + ":" + e.text);
    }
    const std::vector<std::string> expected = {
        "status:searching for files", "cursor:busy", "status:searching ... " + a,
        "status:excluding from list...", "cursor:normal", "status:search done", "view:search"};
    EXPECT_EQ(seen, expected);
    // Last, the results' Remove, Find, Add and Clear on, and the count.
    ASSERT_EQ(ui.SearchViews().size(), 1u);
    EXPECT_EQ(ui.SearchViews().back().resultButtonsEnabled, std::optional<bool>(true));
    EXPECT_EQ(ui.SearchViews().back().countText, std::optional<std::string>("1 file found"));

    // Extension mode shows no per-file status; an empty drive still ends with "search done".
    ui.ClearEvents();
    Search(SearchMode::Extension, "doc");
    EXPECT_EQ(ui.Texts("status"), (std::vector<std::string>{"searching for files", "excluding from list...", "search done"}));
    oktest::TempDir empty;
    ui.ClearEvents();
    core.ibox.Clear();
    EXPECT_EQ(ok::SearchFiles(core, ok::MakeSearchRequest(core.state, empty.path(), SearchMode::Date, "")), 0u);
    EXPECT_TRUE(core.ibox.Empty());
    EXPECT_EQ(ui.LastStatus(), "search done");
}

// The search shows its results' controls through a view (SearchPageView): at its end, after a
// removal, after Clear.
TEST_F(FileSearchTest, TheResultsControlsAreAView) {
    Make("a.doc");
    Make("b.doc");
    Search(SearchMode::Date);
    auto views = ui.SearchViews();
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].resultButtonsEnabled, true);
    EXPECT_EQ(views[0].countText, "2 files found");
    ui.ClearEvents();
    core.ibox.SetSelected(0, true);
    ok::RemoveSearchResults(core);
    ok::ClearSearchResults(core);
    views = ui.SearchViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].removeEnabled, false);
    EXPECT_FALSE(views[0].countText.has_value());
    EXPECT_EQ(views[1].countText, "");
}

TEST_F(FileSearchTest, DateModeIncludesBothEndsAtTwoSecondSteps) {
    // One two-second step before the begin, as after.txt is one step past the end. Together they
    // show that both ends are included and nothing beyond them.
    Make("before.txt", Packed(2024, 5, 10, 11, 59, 58));
    const std::string atFrom = Make("atfrom.txt", Packed(2024, 5, 10, 12, 0, 0));
    const std::string inside = Make("inside.txt", Packed(2024, 5, 11, 3, 30, 0));
    const std::string atTo = Make("atto.txt", Packed(2024, 5, 11, 12, 0, 0));
    Make("after.txt", Packed(2024, 5, 11, 12, 0, 2));
    Make("old.txt", Packed(1999, 1, 1, 0, 0, 0));

    Search(SearchMode::Date);
    EXPECT_EQ(ResultSet(), (std::set<std::string>{atFrom, inside, atTo}));

    // The range's own ends count at the file date's resolution: a begin in the middle of a
    // two-second step still takes a file written at that step's start, and an end one second
    // into its step takes no file of the next step.
    core.ibox.Clear();
    // Dates count in days, so a second is 1 / 86400. The begin becomes 12:00:01.7, which falls in
    // the step that starts at 12:00:00, and atfrom.txt is still a hit.
    core.state.SearchFrom = ok::EncodeDateTime(2024, 5, 10, 12, 0, 0) + 1.7 / 86400.0;
    // The end becomes 12:00:01.9, still in the step of 12:00:00, so after.txt at 12:00:02 stays
    // out. Rounding up instead of down would let it in.
    core.state.SearchTo = ok::EncodeDateTime(2024, 5, 11, 12, 0, 1) + 0.9 / 86400.0;
    Search(SearchMode::Date);
    EXPECT_EQ(ResultSet(), (std::set<std::string>{atFrom, inside, atTo}));

    // Every tested file shows its status line in date mode.
    EXPECT_TRUE(ui.Saw("status", "searching ... " + drive / "old.txt"));
}

TEST_F(FileSearchTest, DateModeSeesAnOddSecondInTheStepOfTheEvenOneBelow) {
    const std::string path = drive / "odd.txt";
    oktest::WriteAll(path, "x");
    std::time_t t;
    ASSERT_TRUE(ok::FileDateToDateTime(Packed(2024, 5, 11, 12, 0, 0), t));
    struct timespec times[2] = {{0, UTIME_OMIT}, {t + 1, 500000000}};  // 12:00:01.5
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    Search(SearchMode::Date);  // SearchTo is 12:00:00
    EXPECT_EQ(ResultSet(), std::set<std::string>{path});

    // The bounds as the search compares them: SearchTo (12:00:00.9) takes in the step of 12:00:00
    // and not the next one.
    EXPECT_EQ(ok::PackSearchTime(core.state.SearchTo), static_cast<uint32_t>(Packed(2024, 5, 11, 12, 0, 0)));
    EXPECT_LT(ok::PackSearchTime(core.state.SearchTo), static_cast<uint32_t>(Packed(2024, 5, 11, 12, 0, 2)));
    // Dates before 1980 count as its first step, on both sides.
    EXPECT_EQ(ok::PackSearchTime(0), static_cast<uint32_t>(ok::kFatDate1980));
}

TEST_F(FileSearchTest, DateModeOnEnteringTheStepFindsTheLastDay) {
    const std::string fresh = drive / "fresh.txt";
    oktest::WriteAll(fresh, "x");
    // Three days old and therefore outside the range of one day set below, while fresh.txt has the
    // time of its writing.
    Make("stale.txt", ok::DateTimeToFileDate(std::time(nullptr) - 3 * 86400));
    core.state.SearchFrom = ok::Now() - 1;
    // The end is read after the file is written. Read earlier, it could lie in a step before the
    // file's own and the file would be missed.
    core.state.SearchTo = ok::Now();  // as the destination step's Next sets them, after the write
    Search(SearchMode::Date);
    EXPECT_EQ(ResultSet(), std::set<std::string>{fresh});
}

TEST_F(FileSearchTest, FilesOfTheBackupListAreNeverHits) {
    const std::string a = Make("a.doc");
    const std::string b = Make("sub/B.doc");
    const std::string c = Make("c.doc");
    std::string bOtherCase = b;
    // The last five characters, "B.doc", become "b.DOC". The list entry then differs from the file
    // in the case of both name and extension, and the file still has to be left out.
    bOtherCase.replace(bOtherCase.size() - 5, 5, "b.DOC");
    // The last entry names a file that does not exist, which must not disturb the search.
    core.state.BackupList = {a, bOtherCase, drive / "gone.doc"};
    Search(SearchMode::Extension, "doc");
    EXPECT_EQ(core.ibox.Lines(), std::vector<std::string>{c});
    core.ibox.Clear();
    Search(SearchMode::Date);
    EXPECT_EQ(core.ibox.Lines(), std::vector<std::string>{c});
}

TEST_F(FileSearchTest, OrderWithAndWithoutExclusionLines) {
    // The expected order puts a.doc before the folder B, which a plain byte comparison would not
    // do, since capitals sort first there.
    const std::vector<std::string> walkOrder = {Make("a.doc"), Make("B/c.doc"), Make("B/d.doc"), Make("e.doc")};
    Search(SearchMode::Extension, "doc");
    EXPECT_EQ(core.ibox.Lines(), walkOrder);

    // With lines (even ones that exclude nothing) the new lines come in reverse walk order, in
    // the case the files have.
    WriteExclusions({"/nowhere/"});
    core.ibox.Clear();
    Search(SearchMode::Extension, "doc");
    EXPECT_EQ(core.ibox.Lines(), std::vector<std::string>(walkOrder.rbegin(), walkOrder.rend()));
}

TEST_F(FileSearchTest, ExclusionLinesArePrefixesComparedWithoutCase) {
    // C:\TEMP\ and C:\WINDOWS\ excluded: TEMP's file goes, DOCS and TEMPLATES stay once each.
    Make("TEMP/a.doc");
    const std::string docs = Make("DOCS/b.doc");
    // TEMPLATES begins with TEMP but not with "TEMP/". The closing slash of the exclusion line is
    // what keeps this file in the list.
    const std::string templates = Make("TEMPLATES/x.doc");
    Make("WINDOWS/sys/w.doc");
    std::string lowerRoot = ok::LowerCaseAscii(drive.path());
    std::string upperRoot = drive.path();
    std::transform(upperRoot.begin(), upperRoot.end(), upperRoot.begin(), [](unsigned char ch) { return std::toupper(ch); });
    // Written in other cases, and the file itself named in another case than the set.
    WriteExclusions({upperRoot + "/TEMP/", "", lowerRoot + "/windows/"}, "home.IX");
    Search(SearchMode::Extension, "doc");
    // The order is again the reverse of the walk, in which DOCS comes before TEMPLATES.
    EXPECT_EQ(core.ibox.Lines(), (std::vector<std::string>{templates, docs}));
}

TEST_F(FileSearchTest, AnUnreadableExclusionFileStopsTheSearch) {
    Make("a.doc");
    // The exclusion file has to exist, so that the search tries to open it and meets the fault.
    WriteExclusions({drive / "x/"});
    oktest::FaultFileSystem faults;
    faults.pathFilter = ".ix";
    // Only paths with ".ix" are counted, so the first open of the exclusion file fails while the
    // walk of the drive is left alone.
    faults.FailAt(oktest::FaultFileSystem::Op::Open, 1);
    ok::ScopedFileSystem scope(faults);
    EXPECT_EQ(Search(SearchMode::Extension, "doc"), 0u);
    // Without this the test could pass for another reason, such as the exclusion file not being
    // looked for.
    EXPECT_TRUE(faults.Hit());
    EXPECT_TRUE(core.ibox.Empty());
    const auto dialogs = ui.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind("Error: Cannot open file", 0), 0u) << dialogs[0];
    // The cursor has to return to normal on this way out too, or the window would seem busy after
    // the error.
    EXPECT_EQ(ui.Texts("cursor").back(), "normal");
}

TEST_F(FileSearchTest, InUseBoxAsksUntilCancelAndFilesAreTestedFurther) {
    const std::string a = Make("a.doc"), b = Make("b.doc"), c = Make("c.doc"), d = Make("d.doc");
    const std::string ro = Make("readonly.doc");
    ASSERT_EQ(::chmod(ro.c_str(), 0444), 0);  // read-only but not in use: no box
    // The locks are held to the end of the test, so the second search meets the same three files.
    // c.doc is not locked and is not asked about.
    HeldFile ha(a), hb(b), hd(d);

    // Last walked first: d (OK), b (Cancel), then a is not asked about.
    ui.answers = {ok::Answer::Ok, ok::Answer::Cancel};
    Search(SearchMode::Extension, "doc");
    EXPECT_EQ(Asked(), (std::vector<std::string>{d + kInUse, b + kInUse}));
    // Neither answer affects the result: b.doc was answered with Cancel and a.doc was not asked
    // about, yet both are listed.
    EXPECT_EQ(ResultSet(), (std::set<std::string>{a, b, c, d, ro}));

    // Silencing lasts one search only; OK keeps asking.
    ui.ClearEvents();
    Search(SearchMode::Date);
    // The scripted answers are used up by the first search, and this one goes on to ask about all
    // three files. The Cancel given before has no effect on it.
    EXPECT_EQ(Asked(), (std::vector<std::string>{d + kInUse, b + kInUse, a + kInUse}));
}

TEST_F(FileSearchTest, AFileThatVanishesIsSkippedSilently) {
    const std::string a = Make("a.doc"), b = Make("b.doc"), c = Make("c.doc");
    ui.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        // Files are tested last walked first, so c.doc's status comes before b.doc's test.
        // Removing b.doc at that moment makes it vanish after the walk has listed it but before it
        // is tested.
        if (e.kind == "status" && e.text == "searching ... " + c) std::filesystem::remove(b);
    };
    Search(SearchMode::Date);
    EXPECT_EQ(ResultSet(), (std::set<std::string>{a, c}));
    // No status line for the vanished file means its absence is noticed before the line would be
    // shown.
    EXPECT_FALSE(ui.Saw("status", "searching ... " + b));
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(FileSearchTest, TwoSearchesAccumulate) {
    const std::string a = Make("a.doc"), b = Make("b.doc");
    EXPECT_EQ(Search(SearchMode::Extension, "doc"), 2u);
    // The drive given with its trailing separator names the same paths.
    EXPECT_EQ(ok::SearchFiles(core, ok::MakeSearchRequest(core.state, drive.path() + "/", SearchMode::Extension, "doc")), 2u);
    // The search does not look for lines already in the result list, so the same two files stand
    // there twice.
    EXPECT_EQ(core.ibox.Lines(), (std::vector<std::string>{a, b, a, b}));
}

// --- the result list's buttons ---------------------------------------------------------------

class SearchResultListTest : public FileSearchTest {
protected:
    // The list's buttons work on the lines alone, so these paths need not exist on disk.
    void Fill(const std::vector<std::string>& lines) { core.ibox.SetLines(lines); }
};

TEST_F(SearchResultListTest, RemoveDeletesTheSelectionAndDisablesItself) {
    Fill({"/a", "/b", "/c", "/d"});
    core.ibox.SetSelected(0, true);
    core.ibox.SetSelected(2, true);
    ok::RemoveSearchResults(core);
    EXPECT_EQ(core.ibox.Lines(), (std::vector<std::string>{"/b", "/d"}));
    // Remove alone is turned off.
    EXPECT_EQ(oktest::Given(ui.SearchViews(), &ok::SearchPageView::removeEnabled), std::vector<bool>{false});
    EXPECT_FALSE(oktest::Contains(oktest::Given(ui.SearchViews(), &ok::SearchPageView::resultButtonsEnabled), false));
    // Only a new search enables it again.
    Search(SearchMode::Date);
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.SearchViews(), &ok::SearchPageView::resultButtonsEnabled), true));
}

TEST_F(SearchResultListTest, FindStartsAfterTheCurrentLine) {
    Fill({"/x/Alpha.doc", "/x/beta.doc", "/x/gamma.doc", "/x/BETA2.doc"});
    core.ibox.SetSelected(2, true);
    // No current line: the search starts at the first line.
    EXPECT_EQ(ok::FindSearchResult(core, "Beta"), 1u);
    EXPECT_EQ(core.ibox.Current(), 1u);
    EXPECT_TRUE(core.ibox.IsSelected(1));
    EXPECT_TRUE(core.ibox.IsSelected(2));  // other selections stay
    EXPECT_EQ(ok::FindSearchResult(core, "beta"), 3u);
    // From the last line nothing is found, silently, and nothing changes.
    EXPECT_EQ(ok::FindSearchResult(core, "alpha"), ok::ListModel::npos);
    EXPECT_EQ(core.ibox.Current(), 3u);
    EXPECT_EQ(core.ibox.SelectedIndices(), (std::vector<size_t>{1, 2, 3}));
    core.ibox.SetCurrent(0);
    EXPECT_EQ(ok::FindSearchResult(core, "ALPHA"), ok::ListModel::npos);  // the current line itself is not looked at
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(SearchResultListTest, ClearEmptiesTheList) {
    Fill({"/a", "/b"});
    ok::ClearSearchResults(core);
    EXPECT_TRUE(core.ibox.Empty());
}

TEST_F(SearchResultListTest, AddAppendsTheSelectionAndSavesTheSet) {
    core.state.SetPath = home / "HOME.set";
    oktest::WriteAll(core.state.SetPath, "old contents\r\n");
    core.backupbox.SetLines({"/m/kept.txt"});
    // The backup set is held twice, in the list on the window and in the state, so a test that
    // starts with a filled set fills both.
    core.state.BackupList = {"/m/kept.txt"};
    Fill({"/z/last.doc", "/a/first.doc", "/q/middle.doc", "/n/unselected.doc"});
    for (size_t i : {0u, 1u, 2u}) core.ibox.SetSelected(i, true);

    EXPECT_TRUE(ok::AddSearchResults(core));
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"/a/first.doc", "/m/kept.txt", "/q/middle.doc", "/z/last.doc"}));
    // The two copies differ in order. The window's list is sorted, while the state keeps what it
    // had and gets the selected lines from the last to the first: middle, first, last.
    EXPECT_EQ(core.state.BackupList,
              (std::vector<std::string>{"/m/kept.txt", "/q/middle.doc", "/a/first.doc", "/z/last.doc"}));
    const auto bytes = oktest::ReadAll(core.state.SetPath);
    // The file is written in the sorted order of the window's list, with a CR LF after the last
    // line too, and nothing of the old contents remains.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/a/first.doc\r\n/m/kept.txt\r\n/q/middle.doc\r\n/z/last.doc\r\n");
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"Added and saved to backup set"});

    // Nothing selected: no duplicate test, nothing added, and the message all the same.
    ui.ClearEvents();
    core.ibox.UnselectAll();
    EXPECT_TRUE(ok::AddSearchResults(core));
    EXPECT_EQ(core.backupbox.Count(), 4u);
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"Added and saved to backup set"});
}

TEST_F(SearchResultListTest, AddWithoutASetFileShowsTheCreateErrorAndKeepsTheLines) {
    // An empty path makes the save fail after the lines have been added, the case in which the set
    // in memory and on disk differ.
    core.state.SetPath.clear();
    Fill({"/a/one.doc", "/b/two.doc"});
    core.ibox.SelectAll();
    EXPECT_FALSE(ok::AddSearchResults(core));
    const auto dialogs = ui.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind("Cannot create file", 0), 0u) << dialogs[0];
    EXPECT_FALSE(ui.Saw("message", "Added and saved to backup set"));
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"/a/one.doc", "/b/two.doc"}));
    EXPECT_EQ(core.state.BackupList, (std::vector<std::string>{"/b/two.doc", "/a/one.doc"}));
    // The failed save leaves the mark set, so the added lines still count as unsaved.
    EXPECT_TRUE(core.state.SetModified);
    std::vector<ok::DirEntry> entries;
    ASSERT_TRUE(ok::Fs().ListDirectory(home.path(), entries));
    // The failed save must not leave a file behind in the program's folder.
    EXPECT_TRUE(entries.empty());
}

TEST_F(SearchResultListTest, AFailedSaveKeepsTheEarlierSetFile) {
    core.state.SetPath = home / "HOME.set";
    oktest::WriteAll(core.state.SetPath, "/old/line.txt\r\n");
    Fill({"/a/one.doc"});
    core.ibox.SelectAll();
    oktest::FaultFileSystem faults;
    faults.pathFilter = "HOME.set";
    // The first write to a path with "HOME.set" fails. The earlier file was written before the
    // faults were switched on and is not affected.
    faults.FailAt(oktest::FaultFileSystem::Op::Write, 1);
    ok::ScopedFileSystem scope(faults);
    EXPECT_FALSE(ok::AddSearchResults(core));
    EXPECT_TRUE(faults.Hit());
    const auto bytes = oktest::ReadAll(core.state.SetPath);
    // The old line survives only if the save does not empty the set file before the new text has
    // been written.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/old/line.txt\r\n");
    EXPECT_EQ(core.backupbox.Lines(), std::vector<std::string>{"/a/one.doc"});
    EXPECT_TRUE(core.state.SetModified);
    ASSERT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_NE(ui.Dialogs()[0].find("Write error"), std::string::npos) << ui.Dialogs()[0];
}

// --- the Exclude dialog -----------------------------------------------------------------------

TEST_F(FileSearchTest, ExcludeDialogLoadsEditsAndWritesOnlyOnOk) {
    const std::string file = home / "home.IX";  // found whatever its case
    WriteExclusions({"/srv/a/", "/srv/b/"}, "home.IX");
    ok::ExcludeDialogModel dialog(core);
    EXPECT_EQ(dialog.ListBox1.Lines(), (std::vector<std::string>{"/srv/a/", "/srv/b/"}));

    dialog.DropFromTree("/media/usb/");
    dialog.DropFromTree("");
    dialog.DropFromList();
    dialog.RemoveSelectedLine();  // nothing selected: nothing happens
    // Of the calls above only the first adds a line: an empty path from the tree and a drop with
    // nothing selected in the list are both ignored.
    EXPECT_EQ(dialog.ListBox1.Count(), 3u);
    // Here the line to remove is chosen by making it current; the next test uses SetSelected. Both
    // count as a selection for RemoveSelectedLine.
    dialog.ListBox1.SetCurrent(0);
    dialog.RemoveSelectedLine();
    EXPECT_EQ(dialog.ListBox1.Lines(), (std::vector<std::string>{"/srv/b/", "/media/usb/"}));
    // Nothing is written before OK.
    EXPECT_EQ(ok::ReadTextLines(file), (std::vector<std::string>{"/srv/a/", "/srv/b/"}));

    EXPECT_TRUE(dialog.Save());
    const auto bytes = oktest::ReadAll(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/srv/b/\r\n/media/usb/\r\n");
    // OK writes back to the file that was found, in the case its name has. A second file named
    // HOME.ix would leave two lists for one set.
    EXPECT_FALSE(std::filesystem::exists(home / "HOME.ix"));

    // A search now uses what OK saved.
    Make("media-like.doc");
    // The drive's own folder as a prefix covers each file below it, so the search has to end with
    // an empty list.
    WriteExclusions({drive.path() + "/"}, "home.IX");
    Search(SearchMode::Extension, "doc");
    EXPECT_TRUE(core.ibox.Empty());
}

TEST_F(FileSearchTest, ExcludeDialogWithoutAFileStartsEmptyAndReportsAFailedWrite) {
    ok::ExcludeDialogModel dialog(core);
    EXPECT_TRUE(dialog.ListBox1.Empty());
    dialog.DropFromTree("/home/ann/.cache/");
    dialog.ListBox1.SetSelected(0, true);
    dialog.RemoveSelectedLine();
    EXPECT_TRUE(dialog.ListBox1.Empty());
    dialog.DropFromTree("/tmp/");
    EXPECT_TRUE(dialog.Save());
    // With no earlier file to write back to, the name is made from the set's name and ".ix".
    EXPECT_EQ(ok::ReadTextLines(home / "HOME.ix"), std::vector<std::string>{"/tmp/"});

    // ProgramDir is made when missing; one that cannot be made fails the write.
    core.state.ProgramDir = home / "new/sub/";
    // The folder is looked up when OK is pressed and not when the dialog is created, so the same
    // dialog now writes to the new place, with both missing folder levels made first.
    EXPECT_TRUE(dialog.Save());
    EXPECT_EQ(ok::ReadTextLines(home / "new/sub/HOME.ix"), std::vector<std::string>{"/tmp/"});
    oktest::WriteAll(home / "plainfile", "x");
    // A plain file stands where a folder is needed, so the folder cannot be made, whatever rights
    // the test runs with.
    core.state.ProgramDir = home / "plainfile/dir/";
    EXPECT_FALSE(dialog.Save());
    // One dialog in the whole test: the two successful saves were silent and only the failure is
    // reported. The lines stay in the dialog, so nothing entered is lost.
    ASSERT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_EQ(dialog.ListBox1.Lines(), std::vector<std::string>{"/tmp/"});
}

}  // namespace
