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

// The tests write the two ini files by hand and compare what the readers put into core, or go the
// other way and compare the written text. Options() turns the fields back into file words, so both
// directions can be checked against the same kind of list.
class SettingsTest : public oktest::AppFixture {
protected:
    std::string OptionsFile() const { return programDir + "options64.ini"; }
    std::string MainFile() const { return programDir + "tesmol64.ini"; }
    // The options as the words of the options file's six lines.
    std::vector<std::string> Options() const {
        const ok::Options& o = core.options;
        return {ok::CompressionNameOf(o.method), o.changedOnly ? "changed" : "same",
                o.subfolders ? "subdir" : "nosubdir",   o.verify ? "validate" : "novalidate",
                o.tempFolder,                           o.keepLocked ? "locked" : "notlocked"};
    }
    // Puts the ProgramDir below a plain file, where nothing can be written.
    void MakeProgramDirUnwritable() {
        oktest::WriteAll(tmp / "plain", std::string("x"));
        core.state.ProgramDir = tmp / "plain/prog/";
    }
};

struct OptionsFileCase {
    const char* name;
    const char* content;  // nullptr: no file
    std::vector<std::string> expected;  // "<tmp>" stands for the system temporary folder
};

// Missing lines count like empty ones: three_lines sets the first three options and leaves the
// other three at their defaults. A single drive letter such as "c" is not taken as a folder; the
// system's temporary folder is used in its place.
TEST_F(SettingsTest, ReadOptionsFileFollowsItsLayout) {
    const OptionsFileCase cases[] = {
        {"no_file", nullptr, {"lzh5", "same", "subdir", "novalidate", "<tmp>", "notlocked"}},
        {"three_lines", "lzh\r\nchanged\r\nnosubdir\r\n", {"lzh", "changed", "nosubdir", "novalidate", "<tmp>", "notlocked"}},
        {"six_lines_lf", "rle\nchanged\nnosubdir\nvalidate\n/var/tmp\nlocked\n",
         {"rle", "changed", "nosubdir", "validate", "/var/tmp", "locked"}},
        {"six_lines_crlf_no_final_end", "none\r\nsame\r\nsubdir\r\nnovalidate\r\n/var/tmp\r\nnotlocked",
         {"none", "same", "subdir", "novalidate", "/var/tmp", "notlocked"}},
        {"windows_drive_letter", "lzh5\r\nsame\r\nsubdir\r\n\r\nc\r\n\r\n",
         {"lzh5", "same", "subdir", "novalidate", "<tmp>", "notlocked"}},
        // Empty lines give each option its default, as a missing file does.
        {"empty_file", "", {"lzh5", "same", "subdir", "novalidate", "<tmp>", "notlocked"}},
        {"empty_lines", "\r\n\r\n\r\n\r\n\r\n\r\n", {"lzh5", "same", "subdir", "novalidate", "<tmp>", "notlocked"}},
    };
    // The folder depends on the environment of the machine, so the table holds a marker that is
    // replaced with this value.
    const std::string systemTmp = ok::SystemTemporaryFolder();
    for (const auto& c : cases) {
        // The no_file case needs the file to be absent; the others write it anew.
        std::filesystem::remove(OptionsFile());
        if (c.content) oktest::WriteAll(OptionsFile(), std::string(c.content));
        // Every option away from its default, so that a default left unset shows.
        core.options = {ok::coRLE, true, false, true, true, "", ok::EjectChoice::Yes};
        ok::ReadOptionsFile(core);
        std::vector<std::string> expected = c.expected;
        if (expected[4] == "<tmp>") expected[4] = systemTmp;
        EXPECT_EQ(Options(), expected) << c.name;
        // The segment builder has its own setting for the folder, which must agree with the option
        // after each read.
        EXPECT_EQ(core.SegBuilder.SegTmpDir(), expected[4]) << c.name;
        EXPECT_EQ(core.options.eject, ok::EjectChoice::Yes) << c.name << ": the main settings file's option";
        // A missing file or an empty line is normal and leaves no trace in the log, in contrast to
        // an unknown word.
        EXPECT_TRUE(core.log.Lines().empty()) << c.name;
    }
}

// A word that is not its option's (another case, a typing slip, a later version's word) is read
// as the option's default, and the log names the line and the word.
TEST_F(SettingsTest, AnUnknownWordGivesTheDefaultAndALogLine) {
    oktest::WriteAll(OptionsFile(), CrLf({"lzh9", "sometimes", "Subdir", "validate", "/var/tmp", "Locked"}));
    core.options = {ok::coRLE, true, false, false, true, "", ok::EjectChoice::Unset};
    ok::ReadOptionsFile(core);
    EXPECT_EQ(Options(), (std::vector<std::string>{"lzh5", "same", "subdir", "validate", "/var/tmp", "notlocked"}));
    EXPECT_EQ(core.log.Lines(), (std::vector<std::string>{
                                    "options64.ini line 1: \"lzh9\" is no compression; \"lzh5\" is used",
                                    "options64.ini line 2: \"sometimes\" is no changed-files word; \"same\" is used",
                                    "options64.ini line 3: \"Subdir\" is no subfolder word; \"subdir\" is used",
                                    "options64.ini line 6: \"Locked\" is no locked-files word; \"notlocked\" is used",
                                }));
    // Unknown words go to the log alone; a dialog is kept for files that cannot be read.
    EXPECT_TRUE(ui.Dialogs().empty());

    oktest::WriteAll(MainFile(), CrLf({"X", "HOME", "/bak/", "Yes", "/sets/HOME.set"}));
    // Starting from Yes shows that the unknown word leads to No and does not leave the old choice
    // standing. An empty word is different: it means Unset.
    core.options.eject = ok::EjectChoice::Yes;
    ok::ReadMainSettings(core);
    EXPECT_EQ(core.options.eject, ok::EjectChoice::No);
    EXPECT_EQ(core.log.Lines().back(), "tesmol64.ini line 4: \"Yes\" is no eject word; \"no\" is used");
}

TEST_F(SettingsTest, TheSystemTemporaryFolderIsAnAbsoluteTmpdirElseTmp) {
    const char* env = std::getenv("TMPDIR");
    // The text is copied because the setenv and unsetenv calls below may make the pointer from
    // getenv invalid.
    const std::optional<std::string> saved = env ? std::optional<std::string>(env) : std::nullopt;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    EXPECT_EQ(ok::SystemTemporaryFolder(), tmp.path());
    // A relative folder would change its meaning with the current directory, so it is passed over
    // in favour of /tmp.
    setenv("TMPDIR", "relative/tmp", 1);
    EXPECT_EQ(ok::SystemTemporaryFolder(), "/tmp");
    unsetenv("TMPDIR");
    EXPECT_EQ(ok::SystemTemporaryFolder(), "/tmp");
    // The environment belongs to the whole process, and later tests ask for the temporary folder
    // too. If TMPDIR was not set at the start, the unsetenv above has already restored that.
    if (saved) setenv("TMPDIR", saved->c_str(), 1);
}

TEST_F(SettingsTest, ReadMainSettingsTakesLinesTwoToFive) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<std::string> expected;  // SetName, DestPath, the eject word, SetPath
    } cases[] = {
        {"close_layout", "A\r\nHOME\r\n/media/usb/\r\nyes\r\nchanged\r\nsame\r\n/sets/HOME.set\r\n",
         {"HOME", "/media/usb/", "yes", "changed"}},
        {"options_ok_six", "HOME\r\nHOME\r\n/bak/\r\nno\r\nsame\r\n/sets/HOME.set\r\n", {"HOME", "/bak/", "no", "same"}},
        {"three_lines", "X\r\nHOME\r\n/bak/\r\n", {"HOME", "/bak/", "", ""}},
    };
    for (const auto& c : cases) {
        oktest::WriteAll(MainFile(), std::string(c.content));
        // Values that no case contains, so a field the reader skips shows up as "before".
        core.state.SetName = core.state.DestPath = core.state.SetPath = "before";
        core.options.eject = ok::EjectChoice::Yes;
        ok::ReadMainSettings(core);
        const auto& s = core.state;
        EXPECT_EQ((std::vector<std::string>{s.SetName, s.DestPath, ok::EjectWordOf(core.options.eject), s.SetPath}),
                  c.expected)
            << c.name;
    }
    // A missing file differs from a short one: it leaves the fields as they are, where a short
    // file empties those whose lines it lacks.
    std::filesystem::remove(MainFile());
    core.state.SetName = "kept";
    ok::ReadMainSettings(core);
    EXPECT_EQ(core.state.SetName, "kept");
    EXPECT_TRUE(ui.Dialogs().empty());
}

TEST_F(SettingsTest, AnUnreadableSettingsFileIsReportedAndTheFieldsStay) {
    // Both files hold valid values that differ from the fields set below, so a value taken over
    // despite the failure would be seen.
    oktest::WriteAll(MainFile(), CrLf({"X", "NEW", "/new/", "yes", "/new.set"}));
    oktest::WriteAll(OptionsFile(), CrLf({"rle", "changed", "nosubdir", "validate", "/var/tmp", "locked"}));
    core.state.SetName = "kept";
    core.options.method = ok::coLZH;
    oktest::FaultFileSystem faults;
    ok::ScopedFileSystem scope(faults);
    // The main settings fail when opened, the options only when read after a successful open. Both
    // ways must end in one dialog each.
    faults.FailAt(oktest::FaultFileSystem::Op::Open, 1);
    ok::ReadMainSettings(core);
    EXPECT_TRUE(faults.Hit());
    faults.FailAt(oktest::FaultFileSystem::Op::Read, 1);
    ok::ReadOptionsFile(core);
    EXPECT_TRUE(faults.Hit());
    EXPECT_EQ(ui.Dialogs().size(), 2u);
    EXPECT_EQ(core.state.SetName, "kept");
    EXPECT_EQ(core.options.method, ok::coLZH);
    EXPECT_EQ(core.options.tempFolder, ok::SystemTemporaryFolder());
}

// A folder exists at the path but has no lines to read. The main fields then stay and the options
// take their defaults, with no dialog, just as when there is no file.
TEST_F(SettingsTest, AFolderInPlaceOfASettingsFileCountsAsMissing) {
    std::filesystem::create_directories(MainFile());
    std::filesystem::create_directories(OptionsFile());
    core.state.SetName = "kept";
    ok::ReadMainSettings(core);
    ok::ReadOptionsFile(core);
    EXPECT_EQ(core.state.SetName, "kept");
    EXPECT_EQ(core.options.method, ok::coLZH5);
    EXPECT_TRUE(ui.Dialogs().empty());
}

// The set name fills the first two lines and the path comes last. Here a failed write is thrown to
// the caller, whereas the options dialog's SaveOptions reports its failure in a dialog and
// returns.
TEST_F(SettingsTest, WriteMainSettingsWritesTheSevenLineLayout) {
    core.state.SetName = "HOME";
    core.state.DestPath = "/media/usb/";
    core.options.eject = ok::EjectChoice::Yes;
    core.state.SetPath = "/sets/HOME.set";
    ok::WriteMainSettings(core);
    EXPECT_EQ(FileText(MainFile()),
              "HOME\r\nHOME\r\n/media/usb/\r\nyes\r\nchanged\r\nsame\r\n/sets/HOME.set\r\n");
    MakeProgramDirUnwritable();
    EXPECT_THROW(ok::WriteMainSettings(core), ok::Exception);
}

TEST_F(SettingsTest, TheMainSettingsFolderIsMadeWhenFirstNeeded) {
    // Neither "config" nor the folder below it exists, so the write has to create both levels
    // before the file.
    core.state.ProgramDir = tmp / "config/omni-keep/";
    ok::WriteMainSettings(core);
    EXPECT_TRUE(std::filesystem::exists(tmp / "config/omni-keep/tesmol64.ini"));
}

// Merely opening the dialog changes a live option: the method goes from coRLE to coLZH5 before a
// click is made. The subfolder box is ticked although the option is off, and the remaining boxes
// follow their options.
TEST_F(SettingsTest, OpeningTheDialogSetsTheChecksAndResetsTheCompression) {
    ok::Options& s = core.options;
    s.keepLocked = true;
    s.changedOnly = true;
    s.subfolders = false;
    s.verify = true;
    s.method = ok::coRLE;
    s.tempFolder = "/var/tmp";
    ok::OptionsDialogModel dlg(core);
    EXPECT_TRUE(dlg.locked);
    EXPECT_TRUE(dlg.change_check);
    EXPECT_TRUE(dlg.subfolder1);  // always ticked
    EXPECT_TRUE(dlg.validate1);
    EXPECT_EQ(dlg.compbox, "lzh5");
    EXPECT_EQ(s.method, ok::coLZH5);
    EXPECT_EQ(dlg.tempFolder, "/var/tmp");

    // A second dialog with the options off proves that the boxes are read from them and are not
    // simply ticked.
    s.keepLocked = false;
    s.changedOnly = false;
    s.verify = false;
    ok::OptionsDialogModel other(core);
    EXPECT_FALSE(other.locked);
    EXPECT_FALSE(other.change_check);
    EXPECT_FALSE(other.validate1);
}

// A click reaches core.options at once, without SaveOptions. Each handler is called with both
// values, so one that ignored its argument would fail in one of its two rows.
TEST_F(SettingsTest, EveryClickWritesItsField) {
    ok::OptionsDialogModel dlg(core);
    // Pairs a handler with the option it must change, both as member pointers, so a single loop
    // can apply them to dlg and core.options.
    struct Click {
        void (ok::OptionsDialogModel::*click)(bool);
        bool checked;
        bool ok::Options::*field;
    } clicks[] = {
        {&ok::OptionsDialogModel::VerifyChosen, true, &ok::Options::verify},
        {&ok::OptionsDialogModel::VerifyChosen, false, &ok::Options::verify},
        {&ok::OptionsDialogModel::ChangedOnlyChosen, true, &ok::Options::changedOnly},
        {&ok::OptionsDialogModel::ChangedOnlyChosen, false, &ok::Options::changedOnly},
        {&ok::OptionsDialogModel::SubfoldersChosen, false, &ok::Options::subfolders},
        {&ok::OptionsDialogModel::SubfoldersChosen, true, &ok::Options::subfolders},
        {&ok::OptionsDialogModel::LockedFilesChosen, true, &ok::Options::keepLocked},
        {&ok::OptionsDialogModel::LockedFilesChosen, false, &ok::Options::keepLocked},
    };
    for (const auto& c : clicks) {
        (dlg.*c.click)(c.checked);
        EXPECT_EQ(core.options.*c.field, c.checked);
    }
    dlg.CompressionChosen("rle");
    EXPECT_EQ(core.options.method, ok::coRLE);
}

// The file's "rle" and "nosubdir" do not survive: the constructor resets the compression, and the
// ticked subfolder box is what gets saved. The other four lines come back unchanged.
TEST_F(SettingsTest, OpeningAndClosingUntouchedWritesLzh5AndSubdir) {
    oktest::WriteAll(OptionsFile(), CrLf({"rle", "changed", "nosubdir", "validate", "/var/tmp", "locked"}));
    ok::ReadOptionsFile(core);
    ok::OptionsDialogModel dlg(core);
    dlg.SaveOptions();
    EXPECT_EQ(FileText(OptionsFile()), CrLf({"lzh5", "changed", "subdir", "validate", "/var/tmp", "locked"}));
    EXPECT_EQ(Options(), (std::vector<std::string>{"lzh5", "changed", "subdir", "validate", "/var/tmp", "locked"}));
}

TEST_F(SettingsTest, ClosingWritesTheFileAndSetsTheFields) {
    core.options.changedOnly = true;
    ok::OptionsDialogModel dlg(core);
    dlg.ChangedOnlyChosen(false);
    // Now the dialog's box says false and the option says true. The file gets "same" from the box
    // while the option stays "changed", so the two results below differ in their second word on
    // purpose.
    core.options.changedOnly = true;  // the closing pass leaves this option alone
    dlg.SubfoldersChosen(false);
    dlg.VerifyChosen(false);
    dlg.LockedFilesChosen(true);
    dlg.CompressionChosen("none");
    dlg.TempFolderChosen(tmp.path());
    dlg.SaveOptions();
    EXPECT_EQ(FileText(OptionsFile()), CrLf({"none", "same", "nosubdir", "novalidate", tmp.path(), "locked"}));
    EXPECT_EQ(Options(), (std::vector<std::string>{"none", "changed", "nosubdir", "novalidate", tmp.path(), "locked"}));
    // Saving passes the chosen folder on to the segment builder too, as reading the file does.
    EXPECT_EQ(core.SegBuilder.SegTmpDir(), tmp.path());
}

// The file has to be written before the fields are set. The dialog holds a ticked subfolder box
// and "/elsewhere", yet after the failed write the options still show false and "/var/tmp".
TEST_F(SettingsTest, ClosingWithAnUnwritableFolderKeepsTheFields) {
    core.options.subfolders = false;
    core.options.tempFolder = "/var/tmp";
    ok::OptionsDialogModel dlg(core);
    // Unlike the check boxes, the folder waits in the dialog until SaveOptions succeeds.
    dlg.TempFolderChosen("/elsewhere");
    MakeProgramDirUnwritable();
    dlg.SaveOptions();
    EXPECT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_EQ(core.options.subfolders, false);
    EXPECT_EQ(core.options.tempFolder, "/var/tmp");
}

// The fifth line is the changed-files word, and the set's path follows only when that word is
// "same". Ticked gives five lines, unticked six.
TEST_F(SettingsTest, OptionsOkWritesTheFiveOrSixLineLayout) {
    auto& s = core.state;
    s.SetName = "HOME";
    s.DestPath = "/bak/";
    core.options.eject = ok::EjectChoice::No;
    s.SetPath = "/sets/HOME.set";
    {
        ok::OptionsDialogModel dlg(core);
        dlg.ChangedOnlyChosen(true);
        dlg.SaveMainSettings();
        EXPECT_EQ(FileText(MainFile()), CrLf({"HOME", "HOME", "/bak/", "no", "changed"}));
        EXPECT_EQ(core.options.changedOnly, true);
    }
    {
        // A new dialog object stands for opening the dialog a second time; the file written by the
        // first is replaced whole.
        ok::OptionsDialogModel dlg(core);
        dlg.ChangedOnlyChosen(false);
        dlg.SaveMainSettings();
        EXPECT_EQ(FileText(MainFile()), CrLf({"HOME", "HOME", "/bak/", "no", "same", "/sets/HOME.set"}));
        EXPECT_EQ(core.options.changedOnly, false);
    }
}

// With no set there is nothing for the main settings to record, so OK leaves that file uncreated.
// The options do not depend on a set and are written all the same.
TEST_F(SettingsTest, OptionsOkWithoutASetWritesNoMainSettingsButClosingWritesTheOptions) {
    ok::OptionsDialogModel dlg(core);
    dlg.SaveMainSettings();
    dlg.SaveOptions();
    EXPECT_FALSE(std::filesystem::exists(MainFile()));
    EXPECT_TRUE(std::filesystem::exists(OptionsFile()));
}

// The option words are compared exactly: another case or a blank is no word of the option.
TEST(OptionWords, EachOptionKnowsItsWordsExactly) {
    using Parse = std::optional<bool> (*)(const std::string&);
    // An empty expected value means that the word is unknown, which is not the same as false:
    // readers turn an unknown word into the default and log it. VerifyWord takes an empty word as
    // false, while the other words tested with one report it as unknown.
    struct Case {
        Parse parse;
        const char* word;
        std::optional<bool> expected;
    } cases[] = {
        {ok::ChangedOnlyWord, "changed", true},   {ok::ChangedOnlyWord, "same", false},
        {ok::ChangedOnlyWord, "CHANGED", {}},     {ok::ChangedOnlyWord, "", {}},
        {ok::SubfoldersWord, "subdir", true},     {ok::SubfoldersWord, "nosubdir", false},
        {ok::SubfoldersWord, "nonsub", false},    {ok::SubfoldersWord, "none", false},
        {ok::SubfoldersWord, "subdir ", {}},      {ok::SubfoldersWord, "", {}},
        {ok::VerifyWord, "validate", true},       {ok::VerifyWord, "novalidate", false},
        {ok::VerifyWord, "nonvalidate", false},   {ok::VerifyWord, "", false},
        {ok::VerifyWord, "Validate", {}},         {ok::KeepLockedWord, "locked", true},
        {ok::KeepLockedWord, "notlocked", false}, {ok::KeepLockedWord, "Locked", {}},
    };
    // Both sides are optionals, so an unknown word and a known word for "off" do not compare
    // equal.
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.word), c.expected) << '"' << c.word << '"';
    EXPECT_EQ(ok::EjectWord("yes"), ok::EjectChoice::Yes);
    EXPECT_EQ(ok::EjectWord("no"), ok::EjectChoice::No);
    EXPECT_EQ(ok::EjectWord(""), ok::EjectChoice::Unset);
    EXPECT_EQ(ok::EjectWord("Yes"), std::nullopt);
    // Writing a choice and reading it back must give the same choice, including Unset, whose word
    // is empty.
    for (const auto choice : {ok::EjectChoice::Yes, ok::EjectChoice::No, ok::EjectChoice::Unset})
        EXPECT_EQ(ok::EjectWord(ok::EjectWordOf(choice)), choice);
}

// Unset counts as off, so the first toggle gives Yes. After that the choice alternates between Yes
// and No and does not return to Unset. The return value is the new state.
TEST_F(SettingsTest, EjectOnExitToggles) {
    core.options.eject = ok::EjectChoice::Unset;
    EXPECT_TRUE(ok::ToggleEjectOnExit(core));
    EXPECT_EQ(core.options.eject, ok::EjectChoice::Yes);
    EXPECT_FALSE(ok::ToggleEjectOnExit(core));
    EXPECT_EQ(core.options.eject, ok::EjectChoice::No);
    EXPECT_TRUE(ok::ToggleEjectOnExit(core));
    EXPECT_FALSE(std::filesystem::exists(MainFile()));  // nothing written until the window closes
}

// Letters count as the digit of their telephone key, in either case. Going from the right, a
// non-letter repeats the digit of its right neighbour, and at the end of the text, with no
// neighbour, it takes 0. In "a!!b" the 2 of 'b' is carried over both signs, and 'a' adds its own
// 2, which makes 8.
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

// "Hello" gives 4 + 3 + 5 + 5 + 6 = 23. The first box then holds the number and the second the
// word, so pressing OK on the reopened dialog is a mismatch and must leave the key at 23.
TEST_F(PasswordTest, MatchingEntriesSetTheKeyAndKeepOnlyItsText) {
    EXPECT_TRUE(ok::AcceptPassword(core, "Hello", "Hello"));
    EXPECT_EQ(core.SegBuilder.Key, 23);
    EXPECT_EQ(core.state.PasswordText, "23");
    EXPECT_TRUE(ui.Dialogs().empty());
    // Reopened: the key's text and the earlier second entry; OK at once then does not match.
    const ok::PasswordBoxes boxes = ok::PasswordDialogOpening(core.state);
    EXPECT_EQ(boxes.edit1, "23");
    EXPECT_EQ(boxes.edit2, "Hello");
    EXPECT_FALSE(ok::AcceptPassword(core, boxes.edit1, boxes.edit2));
    EXPECT_EQ(core.SegBuilder.Key, 23);
}

TEST_F(PasswordTest, MismatchOrEmptyIsRefusedAndChangesNothing) {
    // An accepted password first gives a key of 6, so that "unchanged" can be told from a key that
    // was reset to 0.
    ASSERT_TRUE(ok::AcceptPassword(core, "abc", "abc"));
    const struct {
        const char* a;
        const char* b;
    } cases[] = {{"hello", "hellO"}, {"", ""}, {"", "x"}, {"x", ""}};
    // "hello" and "hellO" would give the same key, yet they are refused: the entries themselves
    // are compared, with case. Two empty entries are equal but get the same refusal.
    for (const auto& c : cases) {
        ui.ClearEvents();
        EXPECT_FALSE(ok::AcceptPassword(core, c.a, c.b));
        EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"PASSWORDS DO NOT MATCH"});
        EXPECT_EQ(core.SegBuilder.Key, 6);
        EXPECT_EQ(core.state.PasswordText, "6");
        EXPECT_EQ(core.state.PasswordAgain, "abc");
    }
}

// 6 + 9 + 7 + 3 + 2 + 7 + 3 + 8 makes 45 for both spellings. The second call is asserted because a
// refusal would also leave the key as it was.
TEST_F(PasswordTest, TheSameWordInOtherCaseGivesTheSameKey) {
    ASSERT_TRUE(ok::AcceptPassword(core, "MySecret", "MySecret"));
    const int32_t key = core.SegBuilder.Key;
    ASSERT_TRUE(ok::AcceptPassword(core, "mysecret", "mysecret"));
    EXPECT_EQ(core.SegBuilder.Key, key);
}

// Runs the steps that write files, then searches what they left. A new kind of file written under
// the program folder should be added to these steps, as the search covers only what has been
// written by then.
TEST_F(PasswordTest, NoFileWrittenUnderProgramDirHoldsThePassword) {
    const std::string password = "Zebra-Quux-7731";
    // A failed attempt first, then the real one.
    ok::AcceptPassword(core, password, "typo");
    ASSERT_TRUE(ok::AcceptPassword(core, password, password));
    auto& s = core.state;
    // Without a set SaveMainSettings writes no file, and the test would then have nothing to
    // search there.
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
    core.run.StartTime = ok::Now();
    // Equal times are enough, since what matters is that the elapsed time file is written, not
    // what it says.
    core.run.EndTime = core.run.StartTime;
    ok::WriteElapsedTime(core);
    ASSERT_TRUE(ok::SaveSetAs(core, programDir + "HOME.set"));
    ok::CloseProgram(core);

    size_t files = 0;
    // Recursive, so files in subfolders are searched as well; folders themselves are passed over.
    for (const auto& e : std::filesystem::recursive_directory_iterator(programDir)) {
        if (!e.is_regular_file()) continue;
        ++files;
        const std::string text = FileText(e.path().string());
        EXPECT_EQ(text.find(password), std::string::npos) << e.path();
        // The first word is also looked for in lower and upper case, in case a changed form of the
        // entry was written.
        EXPECT_EQ(text.find("zebra"), std::string::npos) << e.path();
        EXPECT_EQ(text.find("ZEBRA"), std::string::npos) << e.path();
    }
    // Without this the loop would pass on an empty folder, having searched nothing.
    EXPECT_GE(files, 5u);  // options, main settings, log, elapsed time, set
    // The log and the user interface events are searched in memory too, because text shown there
    // need not have reached a file.
    for (const auto& line : core.log.Lines()) EXPECT_EQ(line.find(password), std::string::npos);
    for (const auto& e : ui.Events()) {
        EXPECT_EQ(e.text.find(password), std::string::npos) << e.kind;
        EXPECT_EQ(e.detail.find(password), std::string::npos) << e.kind;
    }
}

}  // namespace
