// The start of the program: parameters, the first-run marker, the order of the settings files,
// opening a set or an archive, the auto run, and ProgramDir.
#include "app/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/program_dir.h"
#include "app/settings.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "tests/app/app_fixture.h"

namespace {

using ok::ParameterKind;
using ok::StartupOutcome;

// One row of the parameter table: the words given and the decision expected from them. The set
// path is only a flag, because its expected value is computed from the first parameter when the
// test runs.
struct DecisionCase {
    const char* name;
    std::vector<std::string> params;
    bool usage;
    bool autoMode;
    bool runAuto;
    ParameterKind kind;
    std::string setName;
    bool setPathIsFile;  // setPath is parameter 1 (made absolute), else empty
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// DecisionCase. A failing row is then printed by its name instead of as a dump of bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class DecideStartupTest : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecideStartupTest, FollowsTheParameterTable) {
    const DecisionCase& c = GetParam();
    const ok::StartupDecision d = ok::DecideStartup(c.params);
    EXPECT_EQ(d.showUsage, c.usage);
    EXPECT_EQ(d.autoMode, c.autoMode);
    EXPECT_EQ(d.runAuto, c.runAuto);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.setName, c.setName);
    // In an auto run the set path comes from the sixth parameter, which setPathIsFile cannot
    // express. Those rows stop here, and AutoRunTakesItsFieldsFromParametersTwoToSix checks the
    // path instead.
    if (c.runAuto) return;
    if (c.setPathIsFile) {
        EXPECT_EQ(d.setPath, ok::ExpandFileName(c.params[0]));
    } else {
        EXPECT_EQ(d.setPath, "");
    }
}

const std::string kSet = "/sets/HOME.set";
// The order matters: the word auto, compression, changed-files word, subfolder word, destination,
// set file. Several tests below compare against these exact values, so a change here has to be
// carried into their expectations.
const std::vector<std::string> kAuto = {"auto", "lzh5", "same", "subdir", "/media/usb/", "/sets/HOME.set"};
// Works on a copy, so kAuto keeps its six entries. AutoWith("650M") gives seven parameters, the
// last being "650M".
std::vector<std::string> AutoWith(const std::string& last) {
    std::vector<std::string> params = kAuto;
    params.push_back(last);
    return params;
}

// Without auto, a count of none, two or six is silent, while one, three, four, five and seven ask
// for the usage message, whatever the kind. With auto first, six parameters run, and so do seven
// if the last is a usable size. "2G" looks like a size but is too large, so it neither runs nor
// shows the usage; "/sets/x.set" is no size at all and shows it. The set name is the file name
// less its last four characters, even for a kind that is not opened: "HOME.Set" gives "HOME" and
// "b.s" gives "".
INSTANTIATE_TEST_SUITE_P(
    Table, DecideStartupTest,
    ::testing::Values(
        DecisionCase{"none", {}, false, false, false, ParameterKind::None, "", false},
        DecisionCase{"one_set", {kSet}, true, false, false, ParameterKind::Set, "HOME", true},
        DecisionCase{"two_set_twice", {kSet, kSet}, false, false, false, ParameterKind::Set, "HOME", true},
        DecisionCase{"upper_SET", {"/sets/HOME.SET", "x"}, false, false, false, ParameterKind::Set, "HOME", true},
        DecisionCase{"mixed_case_not_a_set", {"/sets/HOME.Set", "/sets/HOME.Set"}, false, false, false,
                     ParameterKind::Other, "HOME", false},
        DecisionCase{"archive", {"/arc/NAME.001", "/arc/NAME.001"}, false, false, false, ParameterKind::Archive,
                     "NAME", false},
        DecisionCase{"other_extension", {"/docs/notes.txt"}, true, false, false, ParameterKind::Other, "notes", false},
        DecisionCase{"short_name", {"/a/b.s", "/a/b.s"}, false, false, false, ParameterKind::Other, "", false},
        DecisionCase{"three", {kSet, "b", "c"}, true, false, false, ParameterKind::Set, "HOME", true},
        DecisionCase{"four", {kSet, "b", "c", "d"}, true, false, false, ParameterKind::Set, "HOME", true},
        DecisionCase{"five", {kSet, "b", "c", "d", "e"}, true, false, false, ParameterKind::Set, "HOME", true},
        DecisionCase{"six_not_auto", {kSet, "lzh5", "same", "subdir", "/d/", "/s.set"}, false, false, false,
                     ParameterKind::Set, "HOME", true},
        DecisionCase{"seven", {kSet, "2", "3", "4", "5", "6", "7"}, true, false, false, ParameterKind::Set, "HOME", true},
        DecisionCase{"auto_six", kAuto, false, true, true, ParameterKind::None, "HOME", false},
        DecisionCase{"auto_seven_with_a_segment_size", AutoWith("650M"), false, true, true, ParameterKind::None, "HOME", false},
        DecisionCase{"auto_seven_not_a_size", AutoWith("/sets/x.set"), true, true, false, ParameterKind::None, "", false},
        DecisionCase{"auto_seven_a_wrong_size", AutoWith("2G"), false, true, false, ParameterKind::None, "", false},
        DecisionCase{"auto_eight", {"auto", "lzh5", "same", "subdir", "/d/", "/s.set", "650M", "x"}, true, true, false,
                     ParameterKind::None, "", false},
        DecisionCase{"auto_three", {"auto", "lzh5", "same"}, true, true, false, ParameterKind::None, "", false},
        DecisionCase{"auto_two", {"auto", "auto"}, false, true, false, ParameterKind::None, "", false},
        DecisionCase{"AUTO_is_not_auto", {"AUTO", "lzh5", "same", "subdir", "/d/", "/s.set"}, false, false, false,
                     ParameterKind::Other, "", false}),
    [](const ::testing::TestParamInfo<DecisionCase>& i) { return std::string(i.param.name); });

// Each value of kAuto differs from the others, so two fields filled from swapped positions would
// fail here. The set name is not a parameter of its own: it is derived from the sixth,
// "/sets/HOME.set".
TEST(DecideStartup, AutoRunTakesItsFieldsFromParametersTwoToSix) {
    const ok::StartupDecision d = ok::DecideStartup(kAuto);
    EXPECT_EQ(d.compression, "lzh5");
    EXPECT_EQ(d.changedFlag, "same");
    EXPECT_EQ(d.subdirFlag, "subdir");
    EXPECT_EQ(d.destPath, "/media/usb/");
    EXPECT_EQ(d.setPath, "/sets/HOME.set");
    EXPECT_EQ(d.setName, "HOME");
}

TEST(DecideStartup, ASeventhAutoParameterIsTheSegmentSize) {
    // Without a seventh parameter the size stays 0.
    EXPECT_EQ(ok::DecideStartup(kAuto).segmentSize, 0);
    const ok::StartupDecision sized = ok::DecideStartup(AutoWith("1440K"));
    // K counts 1024 bytes: 1440 * 1024 = 1,474,560.
    EXPECT_EQ(sized.segmentSize, 1474560);
    EXPECT_EQ(sized.autoError, "");
    // 2G is 2 * 1024 * 1024 * 1024 = 2,147,483,648 bytes, above the limit of 2,100,000,000. The
    // message offers 2002M because that is the last whole M below the limit: 2,099,249,152 bytes,
    // where 2003M would be 2,100,297,728.
    EXPECT_EQ(ok::DecideStartup(AutoWith("2G")).autoError,
              "auto: the segment size 2G (2,147,483,648 bytes) is larger than a segment can be: at most "
              "2,100,000,000 bytes (2002M)");
}

// Only the all-lower and all-upper spellings of the set extension count, so "x.sEt" is Other. The
// four characters may be the whole parameter, as in ".set", but "set" is one short. An empty
// parameter is None, not Other.
TEST(KindOfParameter, LooksAtTheLastFourCharactersExactly) {
    EXPECT_EQ(ok::KindOfParameter(".set"), ParameterKind::Set);
    EXPECT_EQ(ok::KindOfParameter("x.SET"), ParameterKind::Set);
    EXPECT_EQ(ok::KindOfParameter("x.sEt"), ParameterKind::Other);
    EXPECT_EQ(ok::KindOfParameter("x.001"), ParameterKind::Archive);
    EXPECT_EQ(ok::KindOfParameter("x.002"), ParameterKind::Other);
    EXPECT_EQ(ok::KindOfParameter("set"), ParameterKind::Other);
    EXPECT_EQ(ok::KindOfParameter(""), ParameterKind::None);
}

struct SplitCase {
    const char* line;
    std::vector<std::string> params;
};

// A double quote only switches the meaning of blanks and is dropped, so it may stand inside a
// word: a"b c"d becomes "ab cd". An empty pair of quotes still yields an empty parameter, which
// keeps the later ones in their positions. A quote left open runs to the end of the line, and
// single quotes are ordinary characters.
TEST(SplitCommandLine, BlanksSeparateAndQuotesHoldBlanks) {
    const SplitCase cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"auto lzh5 same subdir /media/usb/ /sets/HOME.set",
         {"auto", "lzh5", "same", "subdir", "/media/usb/", "/sets/HOME.set"}},
        {"auto rle changed none \"/media/ann/my disk/\" \"/home/ann/my sets/HOME.set\"",
         {"auto", "rle", "changed", "none", "/media/ann/my disk/", "/home/ann/my sets/HOME.set"}},
        {"  a   b\tc  ", {"a", "b", "c"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"\"\" x", {"", "x"}},
        {"\"unterminated quote here", {"unterminated quote here"}},
        {"'single' quotes", {"'single'", "quotes"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ok::SplitCommandLine(c.line), c.params) << c.line;
}

// Runs the whole start against the fixture's core and ui, with the three hooks replaced by
// recorders. The tests can so see which hook was called and what state the core was in at that
// moment, without a real association, archive or backup.
class FormCreateTest : public oktest::AppFixture {
protected:
    ok::StartupResult Create(const std::vector<std::string>& params) { return ok::StartProgram(core, params, hooks); }

    FormCreateTest() {
        hooks.associateFileTypes = [this](ok::AppCore&) { ++associations; };
        // Folder and name are taken from the core during the call, so the test proves they were
        // set before the list was asked for. The three lines put in pickedbox are what the "3
        // files archived" status is later counted from.
        hooks.loadArchiveList = [this](ok::AppCore& c) {
            archiveListedFrom = c.SegBuilder.SegDir();
            archiveName = c.state.SetName;
            c.pickedbox.SetLines({"a.txt", "b.txt", "c.txt"});
        };
        // Records the options and state the core holds when the run begins, not the parameters
        // themselves. A value that was parsed but never applied to the core would therefore show
        // up as a difference.
        hooks.runAutoMode = [this](ok::AppCore& c, const std::vector<std::string>& notes) {
            autoNotes = notes;
            // The options are turned back into words so that a row can be compared with what was
            // typed. The order is compression, which files, subfolders, destination, set path, set
            // name; tests index into it.
            autoRuns.push_back({ok::CompressionNameOf(c.options.method), c.options.changedOnly ? "changed" : "same",
                                c.options.subfolders ? "subdir" : "none", c.state.DestPath,
                                c.state.SetPath, c.state.SetName});
            // Neither 0 nor the 1 of a refused start, so a test that sees 2 knows the hook's own
            // status was passed on.
            return 2;
        };
    }

    ok::StartupHooks hooks;
    int associations = 0;
    std::string archiveListedFrom, archiveName;
    std::vector<std::vector<std::string>> autoRuns;
    std::vector<std::string> autoNotes;
};

// The marker is an empty file whose existence alone counts. The second start uses a fresh core on
// the same program folder, so the file is the only thing that can tell it that it is not the
// first; the association count stays at 1.
TEST_F(FormCreateTest, FirstStartMakesTheMarkerAndAssociatesOnce) {
    const auto r = Create({});
    EXPECT_TRUE(r.firstRun);
    EXPECT_EQ(r.outcome, StartupOutcome::Plain);
    EXPECT_EQ(associations, 1);
    ASSERT_TRUE(std::filesystem::exists(programDir + "firsttime"));
    EXPECT_EQ(std::filesystem::file_size(programDir + "firsttime"), 0u);

    ok::AppCore again(ui);
    again.state.ProgramDir = programDir;
    const auto r2 = ok::StartProgram(again, {}, hooks);
    EXPECT_FALSE(r2.firstRun);
    EXPECT_EQ(associations, 1);
}

// Since no marker is left behind, a later start without parameters still finds none and counts as
// the first run.
TEST_F(FormCreateTest, AStartWithAParameterNeitherMakesTheMarkerNorAssociates) {
    Create({"/nowhere/x.txt", "/nowhere/x.txt"});
    EXPECT_FALSE(std::filesystem::exists(programDir + "firsttime"));
    EXPECT_EQ(associations, 0);
}

TEST_F(FormCreateTest, TheProgramFolderIsMadeAtStartAlsoWithAParameter) {
    // A folder below the temporary one that the start has to make itself, in place of the
    // fixture's own program folder.
    core.state.ProgramDir = tmp / "config/omni-keep/";
    Create({"/nowhere/x.txt", "/nowhere/x.txt"});
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "config/omni-keep"));
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(FormCreateTest, AMarkerThatCannotBeMadeIsReportedAndTheRestSkipped) {
    // ProgramDir below a plain file: no folder can be made there, whoever runs the test.
    oktest::WriteAll(tmp / "plain", std::string("x"));
    core.state.ProgramDir = tmp / "plain/prog/";
    const auto r = Create({});
    // Stopped differs from Plain in that the steps after the marker are not taken, which the
    // checks below confirm.
    EXPECT_EQ(r.outcome, StartupOutcome::Stopped);
    ASSERT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_EQ(associations, 0);
    // The options were not read and remove1 was not touched.
    EXPECT_EQ(core.options.tempFolder, "");
    EXPECT_FALSE(SelectionSets(&ok::SelectionPageView::removeEnabled, false));
}

TEST_F(FormCreateTest, ReadsTheOptionsThenTheMainSettingsAndDisablesRemove) {
    // One option per line, by position: compression, which files, subfolders, validation,
    // temporary folder, locked files. The words differ from the ones the auto tests pass, so a
    // value read from here can be told apart.
    oktest::WriteAll(programDir + "options64.ini",
                     CrLf({"rle", "changed", "nosubdir", "validate", "/var/tmp", "locked"}));
    oktest::WriteAll(programDir + "tesmol64.ini",
                     CrLf({"OLD", "OLD", "/media/usb/", "yes", "changed", "same", "/old/OLD.set"}));
    Create({});
    EXPECT_EQ(core.options.method, ok::coRLE);
    EXPECT_EQ(core.options.changedOnly, true);
    EXPECT_EQ(core.options.keepLocked, true);
    EXPECT_EQ(core.state.DestPath, "/media/usb/");
    EXPECT_EQ(core.options.eject, ok::EjectChoice::Yes);
    // A start that is not an auto run replaces SetName and SetPath (here: no parameter).
    EXPECT_EQ(core.state.SetName, "");
    EXPECT_EQ(core.state.SetPath, "");
    EXPECT_TRUE(SelectionSets(&ok::SelectionPageView::removeEnabled, false));
}

// One parameter asks for the usage message, but that does not stop the set from being opened. The
// positions in the event log show that the message comes before the page change.
TEST_F(FormCreateTest, ASetGivenOnceShowsTheUsageMessageThenOpensTheSet) {
    oktest::WriteAll(tmp / "HOME.set", std::string("/docs/b/*.*\r\n/DOCS/A/*.*\r\n"));
    const auto r = Create({tmp / "HOME.set"});
    EXPECT_EQ(r.outcome, StartupOutcome::SetOpened);
    EXPECT_TRUE(r.usageShown);
    const int usage = EventIndex("message", ok::kUsageMessage);
    const int page = EventIndex("step", "Selection");
    ASSERT_GE(usage, 0);
    ASSERT_GE(page, 0);
    EXPECT_LT(usage, page);
    EXPECT_EQ(core.state.SetName, "HOME");
    EXPECT_EQ(core.state.SetPath, tmp / "HOME.set");
    // The file holds /docs/b first and the box shows /DOCS/A first, so the lines appear sorted and
    // not in file order.
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"/DOCS/A/*.*", "/docs/b/*.*"}));
    EXPECT_EQ(ui.LastStatus(1), "HOME");
    for (auto b : kSetButtons) EXPECT_TRUE(SelectionSets(b, true));
}

// Passing the path a second time makes the count two, which suppresses the usage message; the
// second value opens nothing more.
TEST_F(FormCreateTest, ASetPassedTwiceOpensSilently) {
    oktest::WriteAll(tmp / "HOME.set", std::string("/docs/*.*\r\n"));
    const auto r = Create({tmp / "HOME.set", tmp / "HOME.set"});
    EXPECT_EQ(r.outcome, StartupOutcome::SetOpened);
    EXPECT_TRUE(ui.Dialogs().empty());
}

// The name is still derived from the parameter, but the path stays empty and the page does not
// change, since ".Set" is neither ".set" nor ".SET".
TEST_F(FormCreateTest, AMixedCaseSetIsNotOpened) {
    oktest::WriteAll(tmp / "HOME.Set", std::string("/docs/*.*\r\n"));
    const auto r = Create({tmp / "HOME.Set", tmp / "HOME.Set"});
    EXPECT_EQ(r.outcome, StartupOutcome::Plain);
    EXPECT_EQ(core.state.SetName, "HOME");
    EXPECT_EQ(core.state.SetPath, "");
    EXPECT_TRUE(core.backupbox.Empty());
    EXPECT_EQ(EventIndex("step", "Selection"), -1);
}

TEST_F(FormCreateTest, AnUnreadableSetIsReportedAndNotOpened) {
    // The path is passed twice to keep the usage message away, so the single dialog counted below
    // is the report of the unreadable file.
    const auto r = Create({tmp / "missing.set", tmp / "missing.set"});
    EXPECT_EQ(r.outcome, StartupOutcome::Plain);
    EXPECT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_EQ(EventIndex("step", "Selection"), -1);
}

TEST_F(FormCreateTest, AnArchiveOpensOnTheRestorePage) {
    std::filesystem::create_directories(tmp / "arc");
    oktest::WriteAll(tmp / "arc/NAME.001", std::string("SSeg"));
    // A path left from before, to show that opening an archive clears it and does not merely leave
    // an empty value alone.
    core.state.SetPath = "/kept/from/nowhere.set";
    const auto r = Create({tmp / "arc/NAME.001", tmp / "arc/NAME.001"});
    EXPECT_EQ(r.outcome, StartupOutcome::ArchiveOpened);
    EXPECT_EQ(archiveName, "NAME");
    // The delimiter is trimmed so that the check holds whether or not the segment folder carries
    // one at its end.
    EXPECT_EQ(ok::ExcludeTrailingPathDelimiter(archiveListedFrom), tmp / "arc");
    EXPECT_EQ(core.state.DestPath, tmp / "arc/");
    // SetPath stays empty, so nothing that saves the selection can write over the archive.
    EXPECT_EQ(core.state.SetPath, "");
    EXPECT_GE(EventIndex("status", "loading NAME"), 0);
    EXPECT_EQ(ui.LastStatus(3), "3 files archived");
    // The list's group shown with its Find, Select All and Unselect, on step 2 of the Restore tab.
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::listEnabled), true));
    EXPECT_TRUE(
        oktest::Contains(oktest::Given(ui.RestoreViews(), &ok::RestoreStepView::step), ok::RestoreStep::Select));
}

TEST_F(FormCreateTest, AnArchiveListThatFailsIsReported) {
    // Replaces the recorder with a loader that throws. The start has to catch the exception, show
    // its text and go on as Plain; the list was never filled, so the status counts 0 files.
    hooks.loadArchiveList = [](ok::AppCore&) { throw ok::Exception("(TSegArchiver) Invalid segment header"); };
    const auto r = Create({tmp / "NAME.001", tmp / "NAME.001"});
    EXPECT_EQ(r.outcome, StartupOutcome::Plain);
    EXPECT_TRUE(ui.Saw("message", "(TSegArchiver) Invalid segment header"));
    EXPECT_EQ(ui.LastStatus(3), "0 files archived");
}

TEST_F(FormCreateTest, SixAutoParametersRunTheBackupWithTheirValues) {
    // Both files hold values that differ from kAuto: rle against lzh5, changed against same, /old/
    // against /media/usb/. The recorded run can match only if the parameters win over the stored
    // settings.
    oktest::WriteAll(programDir + "options64.ini", CrLf({"rle", "changed", "nosubdir", "", "", ""}));
    oktest::WriteAll(programDir + "tesmol64.ini", CrLf({"OLD", "OLD", "/old/", "no", "/old/OLD.set"}));
    const auto r = Create(kAuto);
    EXPECT_EQ(r.outcome, StartupOutcome::AutoRun);
    EXPECT_EQ(r.autoExitStatus, 2);
    EXPECT_FALSE(r.usageShown);
    EXPECT_TRUE(core.state.AutoMode);
    ASSERT_EQ(autoRuns.size(), 1u);
    EXPECT_EQ(autoRuns[0],
              (std::vector<std::string>{"lzh5", "same", "subdir", "/media/usb/", "/sets/HOME.set", "HOME"}));
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(FormCreateTest, ASegmentSizeThatCannotBeReadIsToldAndNothingRuns) {
    // This test needs the segment size, which the fixture's recorder leaves out, so the hook is
    // replaced.
    hooks.runAutoMode = [this](ok::AppCore& c, const std::vector<std::string>&) {
        autoRuns.push_back({std::to_string(c.options.segmentSize)});
        return 0;
    };
    Create(AutoWith("650M"));
    ASSERT_EQ(autoRuns.size(), 1u);
    // 650M is 650 * 1024 * 1024 = 681,574,400 bytes.
    EXPECT_EQ(autoRuns[0], std::vector<std::string>{"681574400"});
    const auto r = Create(AutoWith("650Q"));
    EXPECT_NE(r.outcome, StartupOutcome::AutoRun);
    // Still the one run from the 650M start above; the second start added none.
    EXPECT_EQ(autoRuns.size(), 1u);
    ASSERT_FALSE(ui.Dialogs().empty());
    // rfind with position 0 can match only at the very start, so this is a prefix test: the
    // wording after it is left open.
    EXPECT_EQ(ui.Dialogs().back().rfind("auto: \"650Q\" is not a segment size", 0), 0u) << ui.Dialogs().back();
}

// A WHICH or SUBFOLDERS word that is not one of its words refuses the start before any backup; an
// unknown METHOD keeps the archive component's LZH, which the run tells first.
TEST_F(FormCreateTest, AutoWordsAreReadOnceAndAMistypedOneIsNotObeyed) {
    struct Case {
        std::vector<std::string> words;  // METHOD WHICH SUBFOLDERS
        std::vector<std::string> run;    // what the run was given; empty: refused
        std::string told;
    } cases[] = {
        {{"rle", "changed", "none"}, {"rle", "changed", "none"}, ""},
        {{"compr", "same", "nosubdir"}, {"lzh5", "same", "none"}, ""},
        {{"zip", "same", "subdir"}, {"lzh", "same", "subdir"}, "Unknown compression \"zip\": the archive is written with lzh"},
        {{"lzh5", "Same", "subdir"}, {},
         "Unknown changed-files word \"Same\": use \"changed\" or \"same\"; nothing was backed up"},
        {{"lzh5", "same", "subdirs"}, {},
         "Unknown subfolder word \"subdirs\": use \"subdir\" or \"none\"; nothing was backed up"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1] + " " + c.words[2]);
        // All rows share one core, one ui and one set of recorders. Without clearing them, the
        // second row would count two runs and see the dialogs of the first.
        autoRuns.clear();
        autoNotes.clear();
        ui.ClearEvents();
        const auto r = Create({"auto", c.words[0], c.words[1], c.words[2], "/media/usb/", "/sets/HOME.set"});
        // A refused start also reports AutoRun: the parameters were a valid auto call, and the
        // refusal shows in the exit status and the dialog.
        EXPECT_EQ(r.outcome, StartupOutcome::AutoRun);
        if (c.run.empty()) {
            EXPECT_TRUE(autoRuns.empty());
            // The hook would have returned 2, so this 1 comes from the start itself.
            EXPECT_EQ(r.autoExitStatus, 1);
            EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{c.told});
            continue;
        }
        ASSERT_EQ(autoRuns.size(), 1u);
        // Only the three words under test are compared; the destination and the set are the same
        // in each row.
        EXPECT_EQ(std::vector<std::string>(autoRuns[0].begin(), autoRuns[0].begin() + 3), c.run);
        // An unknown compression is handed to the run as a note, where the refused words above are
        // told in a dialog. A row with nothing to tell must give no notes at all.
        EXPECT_EQ(autoNotes, c.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.told});
    }
}

TEST_F(FormCreateTest, AutoWithThreeParametersShowsTheUsageAndOpensNothing) {
    // The five-line layout, in which the set path follows the eject word directly. The checks
    // below find it in SetPath, so this shorter form is read as well as the seven-line one.
    oktest::WriteAll(programDir + "tesmol64.ini", CrLf({"OLD", "OLD", "/old/", "no", "/old/OLD.set"}));
    oktest::WriteAll(tmp / "lzh5", std::string("not a set"));
    const auto r = Create({"auto", "lzh5", "same"});
    EXPECT_EQ(r.outcome, StartupOutcome::Plain);
    EXPECT_TRUE(r.usageShown);
    EXPECT_TRUE(autoRuns.empty());
    // The first word alone switches auto mode on, even though three parameters are too few to run.
    EXPECT_TRUE(core.state.AutoMode);
    // The settings file's set stays: nothing replaced it.
    EXPECT_EQ(core.state.SetName, "OLD");
    EXPECT_EQ(core.state.SetPath, "/old/OLD.set");
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{ok::kUsageMessage});
    EXPECT_EQ(EventIndex("step", "Selection"), -1);
}

TEST_F(FormCreateTest, ResolvesProgramDirWhenNoneIsSet) {
    core.state.ProgramDir.clear();
    const auto* previous = std::getenv("OMNIKEEP_HOME");
    // The text is copied because the pointer from getenv may no longer hold the old value after
    // setenv. The pointer itself is used later only to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    setenv("OMNIKEEP_HOME", (tmp / "home-here").c_str(), 1);
    Create({});
    // Restored before the checks, so that a failure in them cannot leave the changed variable to
    // the tests that follow in this process.
    if (previous) setenv("OMNIKEEP_HOME", saved.c_str(), 1);
    else unsetenv("OMNIKEEP_HOME");
    EXPECT_EQ(core.state.ProgramDir, tmp / "home-here/");
    EXPECT_TRUE(std::filesystem::exists(tmp / "home-here/firsttime"));
}

// The set name is written twice, and the set path comes last, after the destination, the eject
// word and two more words. The whole text is compared, so the CR LF after the last line counts
// too.
TEST_F(FormCreateTest, FormCloseWritesTheSevenLineLayout) {
    core.state.SetName = "HOME";
    core.state.DestPath = "/media/usb/";
    core.options.eject = ok::EjectChoice::No;
    core.state.SetPath = "/sets/HOME.set";
    ok::CloseProgram(core);
    EXPECT_EQ(FileText(programDir + "tesmol64.ini"),
              CrLf({"HOME", "HOME", "/media/usb/", "no", "changed", "same", "/sets/HOME.set"}));
}

TEST_F(FormCreateTest, FormCloseReportsASettingsFileThatCannotBeWritten) {
    oktest::WriteAll(tmp / "plain", std::string("x"));
    core.state.ProgramDir = tmp / "plain/prog/";
    // The write fails because "plain" is a file and not a folder. The failure must end in one
    // dialog and not escape as an exception, which would fail the test.
    ok::CloseProgram(core);
    EXPECT_EQ(ui.Dialogs().size(), 1u);
}

// The optional fields keep an unset variable (nullopt) apart from one set to an empty string.
struct ProgramDirCase {
    const char* name;
    std::optional<std::string> omnikeepHome;
    std::string exe;
    bool portable;
    std::optional<std::string> xdg;
    std::string home;
    std::string expected;
};

// The first source that applies wins: the override, then the executable's folder if portable, then
// an absolute XDG folder, then .config under home. An empty override counts as unset and a
// relative XDG value is skipped. The result ends in exactly one slash: "/srv/ok///" gives
// "/srv/ok/", and an executable directly in the root gives "/". With no known executable path, the
// portable flag has no effect.
TEST(ProgramDirFor, FollowsTheOverrideThePortableFolderAndTheConfigFolder) {
    const ProgramDirCase cases[] = {
        {"override", "/srv/ok", "/opt/ok/tesmol", true, "/x", "/home/ann", "/srv/ok/"},
        {"override_trailing", "/srv/ok///", "/opt/ok/tesmol", true, std::nullopt, "/home/ann", "/srv/ok/"},
        {"override_empty_is_unset", "", "/opt/ok/tesmol", true, std::nullopt, "/home/ann", "/opt/ok/"},
        {"portable", std::nullopt, "/opt/ok/tesmol", true, "/x", "/home/ann", "/opt/ok/"},
        {"portable_at_root", std::nullopt, "/tesmol", true, std::nullopt, "/home/ann", "/"},
        {"installed_xdg", std::nullopt, "/usr/bin/tesmol", false, "/home/ann/cfg/", "/home/ann",
         "/home/ann/cfg/omni-keep/"},
        {"installed_relative_xdg_ignored", std::nullopt, "/usr/bin/tesmol", false, "cfg", "/home/ann",
         "/home/ann/.config/omni-keep/"},
        {"installed_default", std::nullopt, "/usr/bin/tesmol", false, std::nullopt, "/home/ann/",
         "/home/ann/.config/omni-keep/"},
        {"unknown_exe", std::nullopt, "", true, std::nullopt, "/home/ann", "/home/ann/.config/omni-keep/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ok::ProgramDirFor(c.omnikeepHome, c.exe, c.portable, c.xdg, c.home), c.expected) << c.name;
}

// The executable's folder is the program folder only for a portable install: writable and
// holding "portable" or an options file already. A writable folder alone (root running an
// install in /usr/bin) is no portable install.
TEST(ProgramDir, APortableInstallIsMarkedNotMerelyWritable) {
    oktest::TempDir tmp;
    EXPECT_FALSE(ok::IsPortableInstall(tmp.path())) << "writable, without a marker";
    oktest::WriteAll(tmp / "portable", std::string());
    EXPECT_TRUE(ok::IsPortableInstall(tmp.path()));
    EXPECT_TRUE(ok::IsPortableInstall(tmp.path() + "/"));
    // The marker is removed first, so that the options file alone has to make the folder portable.
    std::filesystem::remove(tmp / "portable");
    oktest::WriteAll(tmp / "options64.ini", std::string("lzh5\r\n"));
    EXPECT_TRUE(ok::IsPortableInstall(tmp.path()));
    EXPECT_FALSE(ok::IsPortableInstall(tmp / "missing"));
    EXPECT_FALSE(ok::IsPortableInstall(""));
}

TEST(ProgramDir, EnsureMakesTheFolderWithItsParents) {
    oktest::TempDir tmp;
    ok::EnsureProgramDir(tmp / "a/b/c/");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b/c"));
    // A plain file where a parent folder is needed makes the creation fail, and the caller learns
    // of it by an exception.
    oktest::WriteAll(tmp / "file", std::string("x"));
    EXPECT_THROW(ok::EnsureProgramDir(tmp / "file/sub/"), ok::Exception);
}

}  // namespace
