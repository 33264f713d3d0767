// The AutoBak dialog's schedule: the unattended backup its shortcut starts, run every day or every
// week at a time by the unit files omnikeep schedule writes (or the crontab line without a user
// systemd); the dialog's shortcut and texts stay as they were.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <cstdlib>
#include <filesystem>

#include "app/app_core.h"
#include "desktop/backup_schedule.h"
#include "desktop/desktop_places.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/stub_programs.h"
#include "tests/support/test_support.h"
#include "ui/autobak_dialog.h"

namespace {

namespace fs = std::filesystem;

std::string Text(const std::string& path) {
    const std::vector<uint8_t> bytes = oktest::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

class AutoBakSchedule : public ::testing::Test {
protected:
    oktest::ScriptedUi answers;
    ok::AppCore core{answers};
    oktest::TempDir tmp;
    std::string config, setFile, dest;
    std::string oldConfig, oldRuntime;
    bool hadConfig = false, hadRuntime = false;

    void SetUp() override {
        core.state.ProgramDir = tmp / "prog/";
        fs::create_directories(tmp / "prog");
        config = tmp / "config";
        setFile = tmp / "my sets/home 100%.set";
        dest = tmp / "dest/";
        fs::create_directories(tmp / "my sets");
        fs::create_directories(dest);
        oktest::WriteAll(setFile, std::string("/home/ann/*.*\r\n"));
        if (const char* v = std::getenv("XDG_CONFIG_HOME")) hadConfig = true, oldConfig = v;
        if (const char* v = std::getenv("XDG_RUNTIME_DIR")) hadRuntime = true, oldRuntime = v;
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");  // no user systemd: the crontab line is given
        core.options.method = ok::coRLE;
        core.options.changedOnly = true;
        core.options.subfolders = true;
        core.state.DestPath = dest;
        core.state.SetPath = setFile;
    }
    void TearDown() override {
        if (hadConfig) ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
        if (hadRuntime) ::setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    }
    std::string LastMessage() const {
        const std::vector<std::string> d = answers.Dialogs();
        return d.empty() ? "" : d.back();
    }
};

TEST_F(AutoBakSchedule, WritesTheUnitsOmnikeepScheduleWritesForTheShortcutsBackup) {
    oktest::StubPrograms stubs;  // a tesmol on the path: the program the shortcut starts
    stubs.Add("tesmol", 0, "");
    ASSERT_TRUE(ok::IsAbsolutePath(ok::CurrentDesktopPlaces().program)) << ok::CurrentDesktopPlaces().program;
    QPointer<ok::Tautobakform> ab = new ok::Tautobakform(core);
    EXPECT_EQ(ab->schedulebox->title(), "Schedule");
    EXPECT_EQ(ab->schedulebtn->text(), "S&chedule");
    ASSERT_EQ(ab->schedulewhen->count(), 8);
    EXPECT_EQ(ab->schedulewhen->itemText(0), "every day");
    EXPECT_EQ(ab->schedulewhen->itemText(7), "every Sunday");
    EXPECT_EQ(ab->BitBtn1->text(), "&OK");  // the shortcut's button as it was

    ab->schedulewhen->setCurrentIndex(7);
    ab->scheduletime->setTime(QTime(3, 30));
    if (const char* shots = std::getenv("OMNIKEEP_SCREENSHOT_DIR")) {
        ab->show();
        ab->grab().save(QString::fromStdString(std::string(shots) + "/autobak-schedule.png"));
    }
    ab->schedulebtn->click();
    const std::string unit = ok::ScheduleUnitName(setFile, dest);
    const std::string units = config + "/systemd/user/";
    const std::string timer = Text(units + unit + ".timer");
    const std::string service = Text(units + unit + ".service");
    EXPECT_NE(timer.find("OnCalendar=Sun *-*-* 03:30:00\n"), std::string::npos) << timer;
    EXPECT_NE(timer.find("Description=Omni-Keep backup of the set home 100%%, every sunday at 03:30\n"),
              std::string::npos)
        << timer;
    const std::string program = ok::CurrentDesktopPlaces().program;
    EXPECT_NE(service.find("ExecStart=" + ok::SystemdQuoted(program) + " \"auto\" \"rle\" \"changed\" \"subdir\" \"" +
                           dest + "\" \"" + tmp.path() + "/my sets/home 100%%.set\"\n"),
              std::string::npos)
        << service;
    // Without a user systemd the message gives the crontab line that does the same.
    EXPECT_NE(LastMessage().find("(crontab -e):\n30 3 * * 0 " + ok::CrontabQuoted(program) + " 'auto' 'rle'"),
              std::string::npos)
        << LastMessage();
    EXPECT_FALSE(ab.isNull()) << "the dialog stays open: its OK makes the shortcut";

    if (!ok::FindProgramOnPath("systemd-analyze").empty()) {
        std::string output;
        const int status = ok::RunAndCapture(
            {"sh", "-c", "out=$(systemd-analyze verify \"$0\" \"$1\" 2>&1); s=$?; echo \"$out\"; "
                         "[ $s -eq 0 ] && ! echo \"$out\" | grep -q .", units + unit + ".service", units + unit + ".timer"},
            60000, &output);
        EXPECT_EQ(status, 0) << output;
    }

    // Every day at 02:30 takes the place of the weekly one (one unit for the set and destination).
    ab->schedulewhen->setCurrentIndex(0);
    ab->scheduletime->setTime(QTime(2, 30));
    ab->schedulebtn->click();
    EXPECT_NE(Text(units + unit + ".timer").find("OnCalendar=*-*-* 02:30:00\n"), std::string::npos);
    size_t timers = 0;
    for (const auto& e : fs::directory_iterator(units)) timers += e.path().extension() == ".timer";
    EXPECT_EQ(timers, 1u);

    // A set file that is not there is told, and nothing is written for it.
    ab->Edit2->setText(QString::fromStdString(tmp / "gone.set"));
    ab->schedulebtn->click();
    EXPECT_EQ(LastMessage().rfind("The backup was not scheduled: the set file ", 0), 0u) << LastMessage();
    EXPECT_FALSE(fs::exists(units + ok::ScheduleUnitName(tmp / "gone.set", dest) + ".timer"));
    delete ab;
}

}  // namespace
