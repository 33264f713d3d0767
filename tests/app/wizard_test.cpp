// The Backup wizard's steps that decide something: Selection Next, Destination Next, the Go
// page's entry and Built List.
#include "app/wizard.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_file.h"
#include "platform/volumes.h"
#include "tests/app/app_fixture.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

// Fixture whose source folder holds two three-byte files, both matched by the one pattern in the
// backup box. googletest builds a new object for each test, so a test may change the state, the
// options or the lists without affecting the next one.
class Wizard : public oktest::AppFixture {
protected:
    Wizard() {
        // The slash at the end matters: file names and the pattern are appended directly, and the
        // same string serves as a destination path.
        src = tmp / "src/";
        fs::create_directories(src);
        oktest::WriteAll(src + "a.txt", std::string("aaa"));
        oktest::WriteAll(src + "b.txt", std::string("bbb"));
        core.state.SetName = "week";
        core.options.changedOnly = false;
        core.backupbox.SetLines({src + "*.txt"});
    }
    std::string src;
};

// Makes a volume lookup that ignores both its arguments, so whatever path is asked about lies on
// /media/disk/ and has the given type. The type is captured by value because the lambda outlives
// this call. Callers keep the result in a named local while the page is entered.
ScopedVolumeLookup FakeVolume(VolumeType type) {
    return ScopedVolumeLookup([type](const std::string&, bool) {
        VolumeInfo v;
        v.mountPoint = "/media/disk/";
        v.type = type;
        return v;
    });
}

}  // namespace

TEST_F(Wizard, SelectionNextBuildsTheListAndShowsTheDestinationPage) {
    std::vector<std::string> drives, folders;
    DestinationView view;
    view.selectDrive = [&](const std::string& v) { drives.push_back(v); };
    view.showFolder = [&](const std::string& f) { folders.push_back(f); };
    const auto volume = FakeVolume(VolumeType::Fixed);
    core.state.DestPath.clear();
    EnterDestinationPage(core, view);
    EXPECT_FALSE(core.state.DestPath.empty()) << "an empty destination gets the default";
    // Comparing whole vectors also checks the number of calls: the drive is selected once and the
    // folder shown once, with the default just chosen.
    EXPECT_EQ(drives, (std::vector<std::string>{"/media/disk/"}));
    EXPECT_EQ(folders, (std::vector<std::string>{core.state.DestPath}));
    EXPECT_EQ(core.state.BackupList, (std::vector<std::string>{src + "a.txt", src + "b.txt"}));
    EXPECT_EQ(ui.LastStatus(), "select where you want your backup");
    EXPECT_EQ(ui.Texts("step").back(), "Destination");
}

TEST_F(Wizard, DriveChangeMovesTheDestinationToTheVolumeRoot) {
    core.state.DestPath = src + "deeper/";
    ChooseDestinationVolume(core, src);
    EXPECT_EQ(core.state.DestPath, src);
    // Next on, the destination's file view shown.
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.DestinationViews(), &ok::DestinationPageView::nextEnabled), true));
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.DestinationViews(), &ok::DestinationPageView::fileViewShown), true));
}

TEST_F(Wizard, DestinationNextSetsTheLastDay) {
    EnterSearchPage(core);
    // Dates count in days, so 1.0 is one day. The comparison allows for the rounding in a
    // difference of two doubles.
    EXPECT_DOUBLE_EQ(core.state.SearchTo - core.state.SearchFrom, 1.0);
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.SearchViews(), &ok::SearchPageView::fromBox),
                                 FormatDate(core.state.SearchFrom)));
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.SearchViews(), &ok::SearchPageView::toBox),
                                 FormatDate(core.state.SearchTo)));
    EXPECT_EQ(ui.LastStatus(), "click ADVANCED for Omni-Keep(TM)");
    EXPECT_EQ(ui.Texts("step").back(), "Search");
}

TEST_F(Wizard, GoPageEntryChoosesTheVerifyFromTheDestination) {
    struct Case {
        VolumeType type;
        int32_t freeMB;
        const char* sizeText;
        bool before;  // verify
        // In the first three rows the option starts opposite to the expected value, so a page that
        // left it alone would fail. The two Fixed rows start on and off and must both stay as they
        // were.
        bool after;
    } cases[] = {
        {VolumeType::Removable, 100, "5", false, true},
        {VolumeType::Removable, 1, "5", true, false},  // too little room
        {VolumeType::Network, 100, "5", true, false},
        {VolumeType::Fixed, 100, "5", true, true},
        {VolumeType::Fixed, 100, "5", false, false},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that each case has its own lookup, gone before the next case
        // sets up another.
        const auto volume = FakeVolume(c.type);
        core.state.DestPath = src;
        core.state.FreeMB = c.freeMB;
        core.state.SizeText = c.sizeText;
        core.options.verify = c.before;
        EnterGoPage(core);
        EXPECT_EQ(core.options.verify, c.after) << int(c.type) << " " << c.freeMB;
    }
    EXPECT_TRUE(oktest::Contains(oktest::Given(ui.GoViews(), &ok::GoPageView::goEnabled), true));  // Go
    EXPECT_EQ(ui.LastStatus(), "backing up to " + src);
}

TEST_F(Wizard, GoPageEntryLoadsTheSetsExclusionList) {
    // The set is called "week", yet its list is read from WEEK.ex: the case matters where file
    // names are case sensitive.
    WriteTextLines(programDir + "WEEK.ex", {src + "x/", src + "y.txt"});
    // The old line must be gone afterwards, which shows that the list is replaced and not appended
    // to.
    core.ListBox1.SetLines({"stale"});
    EnterGoPage(core);
    EXPECT_EQ(core.ListBox1.Lines(), (std::vector<std::string>{src + "x/", src + "y.txt"}));
}

TEST_F(Wizard, BuiltListShowsTheBackupList) {
    core.state.BackupList = {"/a/1", "/a/2", "/b/3"};
    ShowBackupList(core);
    EXPECT_EQ(core.log.Lines(), core.state.BackupList);
    EXPECT_TRUE(ui.Saw("logwindow", "files to be backed up"));
    // The loop would pass with no such event at all, so the Saw check before it is needed.
    for (const auto& e : ui.Events()) {
        if (e.kind == "logwindow") {
            EXPECT_EQ(e.detail, "3 files");
        }
    }
}
