// The log lines, the log and elapsed-time files, the last backup's date, View > Log File and the
// case-blind lookup of the per-set files.
#include "app/logfiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "tests/app/app_fixture.h"
#include "tests/support/fault_file_system.h"

namespace {

// The tests run the functions on the fixture's core, with real files in programDir, and judge them
// by what is left on disk (FileText, Names) and by what ui recorded. A per-set file's name comes
// from core.state.SetName plus an extension, so each test that needs a named set gives SetName
// before its first call.
class LogFilesTest : public oktest::AppFixture {
protected:
    // Packs a calendar time into the int32 form that SetFileDate takes and LastBackupStamp holds,
    // so a stamp put on a file can be compared for equality with the one read back.
    int32_t Stamp(int y, int mo, int d, int h, int mi, int s = 0) { return ok::PackFileDate({y, mo, d, h, mi, s}); }
};

// The difference of the two times is cut to whole seconds and whole days are dropped: 3723 s is 1
// h, 2 min and 3 s, while 25 h leaves 01:00:00. An end before the start, as with -30, counts as no
// time at all.
TEST(ElapsedTimeText, HoursMinutesSecondsWithoutDaysOrMilliseconds) {
    const ok::TDateTime t0 = ok::EncodeDateTime(2001, 6, 3, 9, 5, 0);
    // Times are counted in days, so one second is 1/86400 of a unit.
    const double second = 1.0 / 86400;
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},        {59, "00:00:59"},        {3723, "01:02:03"},     {25 * 3600, "01:00:00"},
        {0.999, "00:00:00"},    {36005.9, "10:00:05"},   {86399, "23:59:59"},    {-30, "00:00:00"},
    };
    // Adding a fraction of a day to t0 is rounded in a double, so a whole second can land a hair
    // below its true value. The function has to absorb that without lifting 0.999 s to a full
    // second.
    for (const auto& c : cases) EXPECT_EQ(ok::ElapsedTimeText(t0, t0 + c.seconds * second), c.text) << c.seconds;
}

TEST(LogLines, SummaryLinesHaveTheirFixedForms) {
    // The size comes in as ready text and is put in unchanged; the count stands before "files"
    // whatever its value.
    EXPECT_EQ(ok::BackupSummaryLine(3, "12", ok::EncodeDateTime(2001, 6, 3, 9, 5)),
              "3 files, 12 megs backed up at 06/03/2001 09:05");
    // Without a time the date encodes midnight, and the line then ends after the date instead of
    // showing 00:00.
    EXPECT_EQ(ok::BackupSummaryLine(0, "0", ok::EncodeDateTime(2001, 6, 3)), "0 files, 0 megs backed up at 06/03/2001");
    EXPECT_EQ(ok::RestoreSummaryLine(12345, ok::EncodeDateTime(2024, 12, 31, 23, 59)),
              "12345 filies restored at 12/31/2024 23:59");
    EXPECT_EQ(ok::CompressingLine("docs\\a.txt"), "Compressing docs\\a.txt");
    EXPECT_EQ(ok::ExpandingLine("/home/ann/a.txt"), "Expanding /home/ann/a.txt");
}

// PerSetFile looks in ProgramDir for an existing file whose name matches the set name and
// extension in any case, and falls back to the name built from SetName when none is there.
TEST_F(LogFilesTest, PerSetFilesAreFoundWithoutRegardToCase) {
    core.state.SetName = "home";
    EXPECT_EQ(ok::PerSetFile(core.state, ".log"), programDir + "home.log");  // none yet: the canonical name
    oktest::WriteAll(programDir + "HOME.log", std::string("x\r\n"));
    oktest::WriteAll(programDir + "Home.TIM", std::string("x\r\n"));
    // The name found on disk is returned in its own spelling, because on a case-sensitive file
    // system the built name would open a different file.
    EXPECT_EQ(ok::PerSetFile(core.state, ".log"), programDir + "HOME.log");
    EXPECT_EQ(ok::PerSetFile(core.state, ".tim"), programDir + "Home.TIM");
    // Files with other extensions do not help: nothing ends in .ex yet, so the built name comes
    // back.
    EXPECT_EQ(ok::PerSetFile(core.state, ".ex"), programDir + "home.ex");
    // The exact name wins over other spellings; a folder of that name is no per-set file.
    oktest::WriteAll(programDir + "home.log", std::string("y\r\n"));
    EXPECT_EQ(ok::PerSetFile(core.state, ".log"), programDir + "home.log");
    std::filesystem::create_directories(programDir + "HOME.ix");
    EXPECT_EQ(ok::PerSetFile(core.state, ".ix"), programDir + "home.ix");
    // Other names that only begin or end alike do not count.
    oktest::WriteAll(programDir + "homer.ex", std::string());
    EXPECT_EQ(ok::PerSetFile(core.state, ".ex"), programDir + "home.ex");
}

// The lines in core.log replace the whole file rather than being added to it, and the target goes
// through the same case-blind lookup.
TEST_F(LogFilesTest, SaveLogFileWritesTheLinesIntoTheExistingSpelling) {
    oktest::WriteAll(programDir + "HOME.LOG", std::string("old\r\n"));
    core.state.SetName = "home";
    core.Log("Compressing a.txt");
    core.Log("1 files, 0 megs backed up at 06/03/2001");
    ok::SaveLogFile(core);
    EXPECT_EQ(FileText(programDir + "HOME.LOG"), CrLf({"Compressing a.txt", "1 files, 0 megs backed up at 06/03/2001"}));
    // A single entry shows that no home.log appeared beside HOME.LOG and that no temporary file
    // stayed behind.
    EXPECT_EQ(Names(programDir), std::vector<std::string>{"HOME.LOG"});
}

TEST_F(LogFilesTest, AnEmptySetNameNamesTheFilesByTheirExtensionAlone) {
    core.run.StartTime = ok::EncodeDateTime(2001, 6, 3, 9, 5, 0);
    // 59 seconds, given as a fraction of a day.
    core.run.EndTime = core.run.StartTime + 59.0 / 86400;
    ok::SaveLogFile(core);
    ok::WriteElapsedTime(core);
    EXPECT_EQ(Names(programDir), (std::vector<std::string>{".log", ".tim"}));
    // A log without lines makes an empty file, not one holding a blank line.
    EXPECT_EQ(FileText(programDir + ".log"), "");
    EXPECT_EQ(FileText(programDir + ".tim"), "00:00:59\r\n");
}

TEST_F(LogFilesTest, AFailedLogWriteThrowsAndKeepsTheOldLog) {
    core.state.SetName = "HOME";
    oktest::WriteAll(programDir + "HOME.log", std::string("old\r\n"));
    core.Log("Compressing a.txt");
    {
        // Declared before the scope that installs it, so it is destroyed after that scope and
        // outlives its use as the file system.
        oktest::FaultFileSystem faults;
        ok::ScopedFileSystem scope(faults);
        faults.FailAt(oktest::FaultFileSystem::Op::Write, 1);
        EXPECT_THROW(ok::SaveLogFile(core), ok::EWriteError);
        // Confirms that the planned write failure was reached, so the exception was not raised by
        // something earlier.
        EXPECT_TRUE(faults.Hit());
    }
    EXPECT_EQ(FileText(programDir + "HOME.log"), "old\r\n");
    // The half-written new contents must not remain in the folder under another name.
    EXPECT_EQ(Names(programDir), std::vector<std::string>{"HOME.log"});
    // A ProgramDir that cannot be made.
    oktest::WriteAll(tmp / "plain", std::string("x"));
    // "plain" is a regular file, so no folder can be created beneath it, whatever rights the test
    // runs with.
    core.state.ProgramDir = tmp / "plain/prog/";
    EXPECT_THROW(ok::SaveLogFile(core), ok::Exception);
    EXPECT_THROW(ok::WriteElapsedTime(core), ok::Exception);
}

TEST_F(LogFilesTest, TheLastBackupStampIsTheLogFilesDate) {
    core.state.SetName = "HOME";
    // With no log on disk the stamp is 0, meaning no backup, and no view is sent to the window.
    ok::ReadLastBackupStamp(core);
    EXPECT_EQ(core.state.LastBackupStamp, 0);
    EXPECT_TRUE(ui.DestinationViews().empty());

    oktest::WriteAll(programDir + "home.LOG", std::string("x\r\n"));
    const struct {
        int32_t stamp;
        const char* label;
    } cases[] = {
        {Stamp(2001, 6, 3, 9, 5), "06/03/2001 09:05"},
        {Stamp(2001, 6, 3, 0, 0), "06/03/2001"},  // midnight: the date alone
        {Stamp(2023, 12, 31, 23, 59, 58), "12/31/2023 23:59"},
    };
    for (const auto& c : cases) {
        // The file is home.LOG while the set is HOME, so the date is read through the case-blind
        // lookup too.
        ASSERT_TRUE(ok::Fs().SetFileDate(programDir + "home.LOG", c.stamp));
        // Cleared in each round so that the single view expected below can only come from this
        // read.
        ui.ClearEvents();
        ok::ReadLastBackupStamp(core);
        EXPECT_EQ(core.state.LastBackupStamp, c.stamp);
        // Last Backed Up shows it.
        ASSERT_EQ(ui.DestinationViews().size(), 1u) << c.label;
        EXPECT_EQ(ui.DestinationViews().back().lastBackup, std::optional<std::string>(c.label));
    }
    // The auto mode reads the stamp but leaves the label alone.
    core.state.AutoMode = true;
    ui.ClearEvents();
    ok::ReadLastBackupStamp(core);
    // The file still carries the date set in the last round of the loop, so the third case's stamp
    // is expected.
    EXPECT_EQ(core.state.LastBackupStamp, cases[2].stamp);
    EXPECT_TRUE(ui.Events().empty());
}

// The status is the number of lines less one for the summary, less the lines that tell of the run,
// and not below 0. Four lines in "backup" give 3; "notes" has six, less the summary and three
// notes, which gives 2.
TEST_F(LogFilesTest, ViewLogFileCountsTheLinesBeforeTheSummary) {
    core.state.SetName = "HOME";
    const struct {
        const char* name;
        std::vector<std::string> lines;
        const char* status;
    } cases[] = {
        {"backup", {"Compressing a", "Compressing b", "Compressing c", "3 files, 0 megs backed up at 06/03/2001"},
         "3 files"},
        {"auto_run", {"Compressing a", "Compressing b", "Compressing c"}, "2 files"},
        {"empty", {}, "0 files"},
        // The lines that tell of the run rather than of a file are not counted.
        {"notes",
         {"Unknown compression \"zip\": the archive is written with lzh", "Left out /a/pipe: it is a FIFO, not a regular file",
          "Compressing a", "Compressing b", "Validation passed: home.001, 2 files listed",
          "2 files, 0 megs backed up at 06/03/2001"},
         "2 files"},
    };
    // The same file is rewritten each round, and core.log must then hold just the new lines, with
    // nothing left from the round before.
    for (const auto& c : cases) {
        oktest::WriteAll(programDir + "home.log", CrLf(c.lines));
        ui.ClearEvents();
        ASSERT_TRUE(ok::ViewLogFile(core)) << c.name;
        EXPECT_EQ(core.log.Lines(), c.lines) << c.name;
        const auto events = ui.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, "logwindow");
        // The caption is built from the set name and a fixed .LOG, not from the spelling on disk,
        // which is home.log here.
        EXPECT_EQ(events.back().text, "HOME.LOG");
        EXPECT_EQ(events.back().detail, c.status) << c.name;
    }
}

// Without a file the call returns false and names the set's log in a dialog. The lines already in
// core.log stay, so a failed view does not lose them.
TEST_F(LogFilesTest, ViewLogFileWithoutALogSaysSo) {
    core.state.SetName = "home";
    core.Log("kept");
    EXPECT_FALSE(ok::ViewLogFile(core));
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{"home.LOG does not exist."});
    EXPECT_EQ(core.log.Lines(), std::vector<std::string>{"kept"});
}

TEST_F(LogFilesTest, TheLastElapsedTimeLabelShowsTheFirstLine) {
    core.state.SetName = "HOME";
    ok::ShowLastElapsedTime(core);
    EXPECT_TRUE(ui.Events().empty());  // no file: the label keeps its text
    // The second line is there to show that only the first reaches the label.
    oktest::WriteAll(programDir + "HOME.TIM", std::string("01:02:03\r\nextra\r\n"));
    ok::ShowLastElapsedTime(core);
    // Last Elapsed Time shows it.
    ASSERT_EQ(ui.DestinationViews().size(), 1u);
    EXPECT_EQ(ui.DestinationViews().back().elapsedTime, std::optional<std::string>("01:02:03"));
}

TEST_F(LogFilesTest, WriteElapsedTimeWritesOneLine) {
    core.state.SetName = "HOME";
    core.run.StartTime = ok::EncodeDateTime(2001, 6, 3, 23, 0, 0);
    // The whole day falls away, which leaves 01:02:03, as in the table of ElapsedTimeText.
    core.run.EndTime = ok::EncodeDateTime(2001, 6, 5, 0, 2, 3);  // 25 h 2 min 3 s
    ok::WriteElapsedTime(core);
    EXPECT_EQ(FileText(programDir + "HOME.tim"), "01:02:03\r\n");
}

}  // namespace
