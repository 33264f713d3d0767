// The options and main settings files in their layouts, the Options dialog, Eject On Exit and
// the password dialog with the key derivation.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/logfiles.h"
#include "app/sets.h"
#include "app/startup.h"
#include "tests/app/app_fixture.h"
#include "tests/support/fault_file_system.h"

namespace {

// Follows the settings from the two files in the program folder into the string fields of the
// core's state, through the Options dialog model and back to disk, and then tests the password
// entry. The dialog copies fields when it is built, its clicks change fields at once, and its two
// save calls write one file each. Options are held as words, not booleans, so their exact spelling
// is part of what is tested. Several words can mean "off", and the word in memory may differ from
// the one in the file.
class SettingsTest : public oktest::AppFixture {
protected:
    // Built from the fixture's own folder, not from the state's ProgramDir, so both paths stay put
    // when a test moves ProgramDir elsewhere.
    std::string OptionsFile() const { return programDir + "options64.ini"; }
    std::string MainFile() const { return programDir + "tesmol64.ini"; }
    // The order is that of the lines in the options file, so one expected list can serve for the
    // fields and for the file.
    std::vector<std::string> Options() const {
        const auto& s = core.state;
        return {s.CompressionName, s.ChangedFlag, s.SubdirFlag, s.ValidateFlag, s.TempDrive, s.LockedFlag};
    }
    // Puts the ProgramDir below a plain file, where nothing can be written.
    void MakeProgramDirUnwritable() {
        // A plain file in the middle of a path makes every creation below it fail, whatever rights
        // the user running the tests has; permission bits would not stop root.
        oktest::WriteAll(tmp / "plain", std::string("x"));
        core.state.ProgramDir = tmp / "plain/prog/";
    }
};

struct OptionsFileCase {
    const char* name;
    const char* content;  // nullptr: no file
    std::vector<std::string> expected;  // "<tmp>" stands for the system temporary folder
};

// A missing file gives the defaults lzh5, same and subdir, while an empty file gives empty words:
// defaults stand in for the file, not for single lines. The fifth line counts only if it can serve
// as a folder here, so both a missing line and the drive letter "c" fall back to the system
// temporary folder.
TEST_F(SettingsTest, ReadOptionsFileFollowsItsLayout) {
    const OptionsFileCase cases[] = {
        {"no_file", nullptr, {"lzh5", "same", "subdir", "", "<tmp>", ""}},
        {"three_lines", "lzh\r\nchanged\r\nnosubdir\r\n", {"lzh", "changed", "nosubdir", "", "<tmp>", ""}},
        {"six_lines_lf", "rle\nchanged\nnosubdir\nvalidate\n/var/tmp\nlocked\n",
         {"rle", "changed", "nosubdir", "validate", "/var/tmp", "locked"}},
        {"six_lines_crlf_no_final_end", "none\r\nsame\r\nsubdir\r\nnovalidate\r\n/var/tmp\r\nnotlocked",
         {"none", "same", "subdir", "novalidate", "/var/tmp", "notlocked"}},
        {"windows_drive_letter", "lzh5\r\nsame\r\nsubdir\r\n\r\nc\r\n\r\n", {"lzh5", "same", "subdir", "", "<tmp>", ""}},
        {"empty_file", "", {"", "", "", "", "<tmp>", ""}},
    };
    const std::string systemTmp = ok::SystemTemporaryFolder();
    for (const auto& c : cases) {
        std::filesystem::remove(OptionsFile());
        if (c.content) oktest::WriteAll(OptionsFile(), std::string(c.content));
        // Every field is emptied first, so each value seen afterwards comes from this read and not
        // from the case before.
        for (std::string* f : {&core.state.CompressionName, &core.state.ChangedFlag, &core.state.SubdirFlag,
                               &core.state.ValidateFlag, &core.state.TempDrive, &core.state.LockedFlag})
            f->clear();
        ok::ReadOptionsFile(core);
        std::vector<std::string> expected = c.expected;
        if (expected[4] == "<tmp>") expected[4] = systemTmp;
        EXPECT_EQ(Options(), expected) << c.name;
        // The segment builder keeps its own copy of the temporary folder, which has to follow the
        // field.
        EXPECT_EQ(core.SegBuilder.SegTmpDir(), expected[4]) << c.name;
    }
}

TEST_F(SettingsTest, TheSystemTemporaryFolderIsAnAbsoluteTmpdirElseTmp) {
    const char* env = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv
    // changes the variable.
    const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_EQ(ok::SystemTemporaryFolder(), tmp.path());
    // A relative folder would depend on the current directory, so it is passed over in favour of
    // /tmp.
    setenv("TMPDIR", "relative/tmp", 1);
    EXPECT_EQ(ok::SystemTemporaryFolder(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(ok::SystemTemporaryFolder(), "/tmp");
    // Puts the variable back for the tests that run later in this process. If it was unset at the
    // start, the unsetenv above has already restored that.
    if (saved) setenv("TMPDIR", saved->c_str(), 1);
}

// Fields are taken purely by position. The first line is skipped, as "A" and "X" show, and the
// fifth goes into SetPath whatever it holds, so the first two layouts leave "changed" and "same"
// there.
TEST_F(SettingsTest, ReadMainSettingsTakesLinesTwoToFive) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<std::string> expected;  // SetName, DestPath, EjectFlag, SetPath
    } cases[] = {
        {"close_layout", "A\r\nHOME\r\n/media/usb/\r\nyes\r\nchanged\r\nsame\r\n/sets/HOME.set\r\n",
         {"HOME", "/media/usb/", "yes", "changed"}},
        {"options_ok_six", "HOME\r\nHOME\r\n/bak/\r\nno\r\nsame\r\n/sets/HOME.set\r\n", {"HOME", "/bak/", "no", "same"}},
        {"three_lines", "X\r\nHOME\r\n/bak/\r\n", {"HOME", "/bak/", "", ""}},
    };
    for (const auto& c : cases) {
        oktest::WriteAll(MainFile(), std::string(c.content));
        // The marker tells a field set to empty from one never touched: in the three-line case the
        // last two must become empty, not stay "before".
        core.state.SetName = core.state.DestPath = core.state.EjectFlag = core.state.SetPath = "before";
        ok::ReadMainSettings(core);
        const auto& s = core.state;
        EXPECT_EQ((std::vector<std::string>{s.SetName, s.DestPath, s.EjectFlag, s.SetPath}), c.expected) << c.name;
    }
    // Without a main settings file the fields are left alone and nothing is reported, whereas a
    // missing options file brings in defaults.
    std::filesystem::remove(MainFile());
    core.state.SetName = "kept";
    ok::ReadMainSettings(core);
    EXPECT_EQ(core.state.SetName, "kept");
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(SettingsTest, AnUnreadableSettingsFileIsReportedAndTheFieldsStay) {
    // Both files hold complete contents that differ from the fields, so a value taken over in
    // spite of the fault would show up below.
    oktest::WriteAll(MainFile(), CrLf({"X", "NEW", "/new/", "yes", "/new.set"}));
    oktest::WriteAll(OptionsFile(), CrLf({"rle", "changed", "nosubdir", "validate", "/var/tmp", "locked"}));
    core.state.SetName = "kept";
    core.state.CompressionName = "lzh";
    oktest::FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    // The two reads fail at different points, the first on opening and the second on reading, and
    // each must produce one dialog.
    faults.FailAt(oktest::FaultFileSystem::Op::Open, 1);
    ok::ReadMainSettings(core);
    EXPECT_TRUE(faults.Hit());
    faults.FailAt(oktest::FaultFileSystem::Op::Read, 1);
    ok::ReadOptionsFile(core);
    EXPECT_TRUE(faults.Hit());
    EXPECT_EQ(ui.Dialogs().size(), 2u);
    EXPECT_EQ(core.state.SetName, "kept");
    EXPECT_EQ(core.state.CompressionName, "lzh");
    // The temporary folder is still given a usable value: the system's, not the /var/tmp of the
    // file that could not be read.
    EXPECT_EQ(core.state.TempDrive, ok::SystemTemporaryFolder());
}

// A folder bearing the file's name is handled like no file at all: the options get their defaults,
// the main fields stay, and no dialog appears, unlike a file that exists but fails to read.
TEST_F(SettingsTest, AFolderInPlaceOfASettingsFileCountsAsMissing) {
    std::filesystem::create_directories(MainFile());
    std::filesystem::create_directories(OptionsFile());
    core.state.SetName = "kept";
    ok::ReadMainSettings(core);
    ok::ReadOptionsFile(core);
    EXPECT_EQ(core.state.SetName, "kept");
    EXPECT_EQ(core.state.CompressionName, "lzh5");
    EXPECT_TRUE(ui.Dialogs().empty());
}

// The set name is written twice, and lines five and six hold "changed" and "same" one after the
// other, which puts the set path on line seven.
TEST_F(SettingsTest, WriteMainSettingsWritesTheSevenLineLayout) {
    core.state.SetName = "HOME";
    core.state.DestPath = "/media/usb/";
    core.state.EjectFlag = "yes";
    core.state.SetPath = "/sets/HOME.set";
    ok::WriteMainSettings(core);
    EXPECT_EQ(FileText(MainFile()),
              "HOME\r\nHOME\r\n/media/usb/\r\nyes\r\nchanged\r\nsame\r\n/sets/HOME.set\r\n");
    MakeProgramDirUnwritable();
    // This function reports failure by throwing, while the dialog's SaveOptions shows a message
    // itself, so callers have to be ready for the exception.
    EXPECT_THROW(ok::WriteMainSettings(core), ok::Exception);
}

TEST_F(SettingsTest, TheMainSettingsFolderIsMadeWhenFirstNeeded) {
    // Neither "config" nor the folder below it exists yet, so both levels have to be made.
    core.state.ProgramDir = tmp / "config/omni-keep/";
    ok::WriteMainSettings(core);
    EXPECT_TRUE(std::filesystem::exists(tmp / "config/omni-keep/tesmol64.ini"));
}

TEST_F(SettingsTest, OpeningTheDialogSetsTheChecksAndResetsTheCompression) {
    auto& s = core.state;
    s.LockedFlag = "locked";
    s.ChangedFlag = "changed";
    s.SubdirFlag = "nonsub";
    s.ValidateFlag = "validate";
    s.CompressionName = "rle";
    s.TempDrive = "/var/tmp";
    // Building the dialog already changes the state: CompressionName goes from "rle" to "lzh5"
    // before anything is clicked or saved. The subfolder box is ticked even though the field says
    // "nonsub".
    ok::OptionsDialogModel dlg(core);
    EXPECT_TRUE(dlg.locked);
    EXPECT_TRUE(dlg.change_check);
    EXPECT_TRUE(dlg.subfolder1);  // always ticked
    EXPECT_TRUE(dlg.validate1);
    EXPECT_EQ(dlg.compbox, "lzh5");
    EXPECT_EQ(s.CompressionName, "lzh5");
    EXPECT_EQ(dlg.tempFolder, "/var/tmp");

    s.LockedFlag = "notlocked";
    s.ChangedFlag = "same";
    s.ValidateFlag = "nonvalidate";
    // The checks are read from the state on construction only, so the changed words need a second
    // dialog to be seen.
    ok::OptionsDialogModel other(core);
    EXPECT_FALSE(other.locked);
    EXPECT_FALSE(other.change_check);
    EXPECT_FALSE(other.validate1);
}

// A click takes effect in memory at once, without any save call. Unticking subfolders writes
// "nonsub" here, while closing puts "same" in memory and "nosubdir" in the file. All three mean
// off, because only the exact word "subdir" turns subfolders on.
TEST_F(SettingsTest, EveryClickWritesItsField) {
    ok::OptionsDialogModel dlg(core);
    struct Click {
        void (ok::OptionsDialogModel::*click)(bool);
        bool checked;
        std::string ok::AppState::*field;
        const char* value;
    } clicks[] = {
        {&ok::OptionsDialogModel::VerifyChosen, true, &ok::AppState::ValidateFlag, "validate"},
        {&ok::OptionsDialogModel::VerifyChosen, false, &ok::AppState::ValidateFlag, "novalidate"},
        {&ok::OptionsDialogModel::ChangedOnlyChosen, true, &ok::AppState::ChangedFlag, "changed"},
        {&ok::OptionsDialogModel::ChangedOnlyChosen, false, &ok::AppState::ChangedFlag, "same"},
        {&ok::OptionsDialogModel::SubfoldersChosen, true, &ok::AppState::SubdirFlag, "subdir"},
        {&ok::OptionsDialogModel::SubfoldersChosen, false, &ok::AppState::SubdirFlag, "nonsub"},
        {&ok::OptionsDialogModel::LockedFilesChosen, true, &ok::AppState::LockedFlag, "locked"},
        {&ok::OptionsDialogModel::LockedFilesChosen, false, &ok::AppState::LockedFlag, "notlocked"},
    };
    for (const auto& c : clicks) {
        (dlg.*c.click)(c.checked);
        EXPECT_EQ(core.state.*c.field, c.value);
    }
    dlg.CompressionChosen("rle");
    EXPECT_EQ(core.state.CompressionName, "rle");
}

// Opening and closing is not neutral. The compression falls back to lzh5 and subfolders are turned
// on, because the dialog starts from those values, while the other four lines pass through
// unchanged.
TEST_F(SettingsTest, OpeningAndClosingUntouchedWritesLzh5AndSubdir) {
    oktest::WriteAll(OptionsFile(), CrLf({"rle", "changed", "nosubdir", "validate", "/var/tmp", "locked"}));
    ok::ReadOptionsFile(core);
    ok::OptionsDialogModel dlg(core);
    dlg.SaveOptions();
    EXPECT_EQ(FileText(OptionsFile()), CrLf({"lzh5", "changed", "subdir", "validate", "/var/tmp", "locked"}));
    EXPECT_EQ(Options(), (std::vector<std::string>{"lzh5", "changed", "subdir", "validate", "/var/tmp", "locked"}));
}

TEST_F(SettingsTest, ClosingWritesTheFileAndSetsTheFields) {
    core.state.ChangedFlag = "changed";
    ok::OptionsDialogModel dlg(core);
    // The dialog remembers this choice in its own check. The file's "same" comes from there, so it
    // is written even though the field is overwritten on the next line.
    dlg.ChangedOnlyChosen(false);
    core.state.ChangedFlag = "left alone";  // the closing pass does not write this field
    dlg.SubfoldersChosen(false);
    dlg.VerifyChosen(false);
    dlg.LockedFilesChosen(true);
    dlg.CompressionChosen("none");
    dlg.TempFolderChosen(tmp.path());
    dlg.SaveOptions();
    EXPECT_EQ(FileText(OptionsFile()), CrLf({"none", "same", "nosubdir", "novalidate", tmp.path(), "locked"}));
    // Unticked subfolders: "same" in memory, "nosubdir" in the file.
    EXPECT_EQ(Options(), (std::vector<std::string>{"none", "left alone", "same", "novalidate", tmp.path(), "locked"}));
    // The chosen folder has to reach the segment builder as well, or segments would still be built
    // in the old one.
    EXPECT_EQ(core.SegBuilder.SegTmpDir(), tmp.path());
}

// The file is written before the closing pass sets the fields, so a failed write leaves memory as
// it was: SubdirFlag does not become "subdir" from the ticked box, and the folder just chosen is
// not taken on.
TEST_F(SettingsTest, ClosingWithAnUnwritableFolderKeepsTheFields) {
    core.state.SubdirFlag = "nonsub";
    core.state.TempDrive = "/var/tmp";
    ok::OptionsDialogModel dlg(core);
    dlg.TempFolderChosen("/elsewhere");
    // Done only after the dialog exists, so the failure happens in the save and nowhere earlier.
    MakeProgramDirUnwritable();
    dlg.SaveOptions();
    EXPECT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_EQ(core.state.SubdirFlag, "nonsub");
    EXPECT_EQ(core.state.TempDrive, "/var/tmp");
}

// Whether the path line is written depends on the changed-only check: ticked gives five lines
// ending in "changed", unticked gives "same" followed by the set path as a sixth.
TEST_F(SettingsTest, OptionsOkWritesTheFiveOrSixLineLayout) {
    auto& s = core.state;
    s.SetName = "HOME";
    s.DestPath = "/bak/";
    s.EjectFlag = "no";
    s.SetPath = "/sets/HOME.set";
    {
        ok::OptionsDialogModel dlg(core);
        dlg.ChangedOnlyChosen(true);
        dlg.SaveMainSettings();
        EXPECT_EQ(FileText(MainFile()), CrLf({"HOME", "HOME", "/bak/", "no", "changed"}));
        EXPECT_EQ(s.ChangedFlag, "changed");
    }
    {
        // A second dialog saves over the first one's file, which must be replaced as a whole and
        // not appended to.
        ok::OptionsDialogModel dlg(core);
        dlg.ChangedOnlyChosen(false);
        dlg.SaveMainSettings();
        EXPECT_EQ(FileText(MainFile()), CrLf({"HOME", "HOME", "/bak/", "no", "same", "/sets/HOME.set"}));
        EXPECT_EQ(s.ChangedFlag, "same");
    }
}

// The main settings describe a set, so with none named there is nothing to write; the options
// stand on their own and are saved regardless.
TEST_F(SettingsTest, OptionsOkWithoutASetWritesNoMainSettingsButClosingWritesTheOptions) {
    ok::OptionsDialogModel dlg(core);
    dlg.SaveMainSettings();
    dlg.SaveOptions();
    EXPECT_FALSE(std::filesystem::exists(MainFile()));
    EXPECT_TRUE(std::filesystem::exists(OptionsFile()));
}

// The option words are compared exactly: another case, a blank or a near word means the option
// is off, whatever the settings file or the command line held.
TEST(OptionWords, EachPredicateTakesItsOneWordExactly) {
    struct Case {
        // Pointers to members let each row name the field it fills and the predicate it asks, so a
        // new option word needs only a new row.
        std::string ok::AppState::*field;
        bool (ok::AppState::*predicate)() const;
        const char* word;
        bool expected;
    } cases[] = {
        {&ok::AppState::EjectFlag, &ok::AppState::EjectsOnExit, "yes", true},
        {&ok::AppState::EjectFlag, &ok::AppState::EjectsOnExit, "no", false},
        {&ok::AppState::EjectFlag, &ok::AppState::EjectsOnExit, "Yes", false},
        {&ok::AppState::ChangedFlag, &ok::AppState::ChangedOnly, "changed", true},
        {&ok::AppState::ChangedFlag, &ok::AppState::ChangedOnly, "same", false},
        {&ok::AppState::ChangedFlag, &ok::AppState::ChangedOnly, "CHANGED", false},
        {&ok::AppState::ChangedFlag, &ok::AppState::TakesEveryFile, "same", true},
        {&ok::AppState::ChangedFlag, &ok::AppState::TakesEveryFile, "changed", false},
        {&ok::AppState::ChangedFlag, &ok::AppState::TakesEveryFile, "", false},
        {&ok::AppState::SubdirFlag, &ok::AppState::IncludeSubfolders, "subdir", true},
        {&ok::AppState::SubdirFlag, &ok::AppState::IncludeSubfolders, "nosubdir", false},
        {&ok::AppState::SubdirFlag, &ok::AppState::IncludeSubfolders, "subdir ", false},
        {&ok::AppState::ValidateFlag, &ok::AppState::Validates, "validate", true},
        {&ok::AppState::ValidateFlag, &ok::AppState::Validates, "novalidate", false},
        {&ok::AppState::ValidateFlag, &ok::AppState::Validates, "", false},
        {&ok::AppState::LockedFlag, &ok::AppState::KeepsLocked, "locked", true},
        {&ok::AppState::LockedFlag, &ok::AppState::KeepsLocked, "notlocked", false},
        {&ok::AppState::LockedFlag, &ok::AppState::KeepsLocked, "Locked", false},
    };
    // ChangedOnly and TakesEveryFile are not opposites: an empty ChangedFlag makes TakesEveryFile
    // false, and it is not the word "changed" either. Code that needs one of them must ask for
    // that one and not negate the other.
    for (const auto& c : cases) {
        // A fresh state for each row leaves only the field under test filled in.
        ok::AppState s;
        s.*c.field = c.word;
        EXPECT_EQ((s.*c.predicate)(), c.expected) << '"' << c.word << '"';
    }
}

// Only the exact word "yes" counts as on, so the first toggle from an empty field switches to
// "yes", not to "no". The result is the new setting, ready for a menu's check mark.
TEST_F(SettingsTest, EjectOnExitToggles) {
    core.state.EjectFlag = "";
    EXPECT_TRUE(ok::ToggleEjectOnExit(core));
    EXPECT_EQ(core.state.EjectFlag, "yes");
    EXPECT_FALSE(ok::ToggleEjectOnExit(core));
    EXPECT_EQ(core.state.EjectFlag, "no");
    EXPECT_TRUE(ok::ToggleEjectOnExit(core));
    EXPECT_FALSE(std::filesystem::exists(MainFile()));  // nothing written until the window closes
}

// Each letter counts as its digit on a telephone keypad, in either case. Any other character
// repeats the digit of its right-hand neighbour, or counts 0 when nothing follows, which is why
// the sum has to run from the right. The position of a non-letter therefore matters: "a1" gives 2,
// but "1a" gives 4.
TEST(PasswordKey, SumsTheKeypadDigitsFromTheRight) {
    const struct {
        const char* password;
        int32_t key;
    } cases[] = {
        {"abc", 6},        // 2 + 2 + 2
        {"ABC", 6},
        {"hello", 23},     // 4 3 5 5 6
        {"HeLLo", 23},
        {"qz", 16},        // 7 + 9
        {"!", 0},          // one character that is no letter
        {"a1", 2},         // the last character takes 0, 'a' 2
        {"1a", 4},         // '1' takes the digit of 'a' to its right
        {"a!!b", 8},       // b 2, ! 2, ! 2, a 2
        {"\xc3\xa9", 0},   // bytes outside a-z count as non-letters
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ok::PasswordKey(c.password), c.key) << c.password;
}

class PasswordTest : public oktest::AppFixture {};

TEST_F(PasswordTest, MatchingEntriesSetTheKeyAndKeepOnlyItsText) {
    EXPECT_TRUE(ok::AcceptPassword(core, "Hello", "Hello"));
    EXPECT_EQ(core.SegBuilder.Key, 23);
    // The first box's text is replaced by the key in decimal, so the word typed there is not kept,
    // while the second entry is held for the next opening of the dialog.
    EXPECT_EQ(core.state.PasswordText, "23");
    EXPECT_TRUE(ui.Dialogs().empty());
    // Reopened: the key's text and the earlier second entry; OK at once then does not match.
    const ok::PasswordBoxes boxes = ok::PasswordDialogOpening(core.state);
    EXPECT_EQ(boxes.edit1, "23");
    EXPECT_EQ(boxes.edit2, "Hello");
    EXPECT_FALSE(ok::AcceptPassword(core, boxes.edit1, boxes.edit2));
    // A refused entry leaves the earlier key in force.
    EXPECT_EQ(core.SegBuilder.Key, 23);
}

TEST_F(PasswordTest, MismatchOrEmptyIsRefusedAndChangesNothing) {
    // An accepted password first gives every field a known value, so the checks below can tell
    // "unchanged" from "never set".
    ASSERT_TRUE(ok::AcceptPassword(core, "abc", "abc"));
    // The entries are compared with their case, although "hello" and "hellO" would both give the
    // key 23. Two empty boxes are equal but still refused, so an empty password cannot be set this
    // way.
    const struct {
        const char* a;
        const char* b;
    } cases[] = {{"hello", "hellO"}, {"", ""}, {"", "x"}, {"x", ""}};
    for (const auto& c : cases) {
        ui.ClearEvents();
        EXPECT_FALSE(ok::AcceptPassword(core, c.a, c.b));
        EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"PASSWORDS DO NOT MATCH"});
        EXPECT_EQ(core.SegBuilder.Key, 6);
        EXPECT_EQ(core.state.PasswordText, "6");
        EXPECT_EQ(core.state.PasswordAgain, "abc");
    }
}

// Case matters between the two boxes but not in the key, so files made under one spelling get the
// same key under another.
TEST_F(PasswordTest, TheSameWordInOtherCaseGivesTheSameKey) {
    ASSERT_TRUE(ok::AcceptPassword(core, "MySecret", "MySecret"));
    const int32_t key = core.SegBuilder.Key;
    ASSERT_TRUE(ok::AcceptPassword(core, "mysecret", "mysecret"));
    EXPECT_EQ(core.SegBuilder.Key, key);
}

// Runs the steps that write to the program folder one after another, then searches everything they
// left there. A new function that writes a file there should be added to the sequence.
TEST_F(PasswordTest, NoFileWrittenUnderProgramDirHoldsThePassword) {
    const std::string password = "Zebra-Quux-7731";
    // A failed attempt first, then the real one.
    ok::AcceptPassword(core, password, "typo");
    ASSERT_TRUE(ok::AcceptPassword(core, password, password));
    auto& s = core.state;
    s.SetName = "HOME";
    s.DestPath = tmp / "dest/";
    s.SetPath = programDir + "HOME.set";
    core.backupbox.SetLines({tmp / "docs/*.*"});
    ok::OptionsDialogModel dlg(core);
    dlg.SaveMainSettings();
    dlg.SaveOptions();
    core.Log("Compressing docs\\a.txt");
    core.Log(ok::BackupSummaryLine(1, "0", ok::Now()));
    ok::SaveLogFile(core);
    // Both times are set by hand because no backup runs here; being equal, they describe a run of
    // no length.
    s.StartTime = ok::Now();
    s.EndTime = s.StartTime;
    ok::WriteElapsedTime(core);
    ASSERT_TRUE(ok::SaveSetAs(core, programDir + "HOME.set"));
    // Called last so that whatever closing the program writes is searched as well.
    ok::CloseProgram(core);

    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(programDir)) {
        // The walk also yields folders, which have no text to read.
        if (!e.is_regular_file()) continue;
        ++files;
        const std::string text = FileText(e.path().string());
        EXPECT_EQ(text.find(password), std::string::npos) << e.path();
        // The key ignores case, so a converted copy could slip past the exact search; the first
        // part of the word is therefore looked for in small letters and in capitals too.
        EXPECT_EQ(text.find("zebra"), std::string::npos) << e.path();
        EXPECT_EQ(text.find("ZEBRA"), std::string::npos) << e.path();
    }
    // Guards against an empty result: if the files went elsewhere, the loop would find nothing to
    // object to and the test would pass without having checked anything.
    EXPECT_GE(files, 5u);  // options, main settings, log, elapsed time, set
    for (const auto& line : core.log.Lines()) EXPECT_EQ(line.find(password), std::string::npos);
    // The events are never cleared in this test, so they cover the refused attempt too, including
    // its dialog.
    for (const auto& e : ui.Events()) {
        EXPECT_EQ(e.text.find(password), std::string::npos) << e.kind;
        EXPECT_EQ(e.detail.find(password), std::string::npos) << e.kind;
    }
}

}  // namespace
