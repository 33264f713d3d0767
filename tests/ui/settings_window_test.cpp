// The settings as the window edits them: the Options dialog opened from the selection page and
// from Config > Options, what its boxes show and what closing it writes to "options64.ini" and
// (with a set) to "tesmol64.ini"; the password dialog from the Options dialog and from the
// Restore page: masked boxes, "PASSWORDS DO NOT MATCH", the key on SegBuilder and no password in
// any file; Eject On Exit and the settings written when the window closes.
#include <QComboBox>
#include <QDirIterator>
#include <QPointer>

#include "platform/paths.h"
#include "platform/text_file.h"
#include "tests/ui/window_fixture.h"
#include "ui/options_dialog.h"
#include "ui/password_dialog.h"

namespace {

using oktest::ReadText;

class SettingsWindow : public oktest::WindowFixture {
protected:
    QPointer<ok::Toptform> OpenOptions(bool fromMenu) {
        if (fromMenu) window.Options1->trigger();
        else window.options->click();
        return window.findChild<ok::Toptform*>("optform");
    }
    // The password dialog opened by parent's Password button, or nullptr.
    static QPointer<ok::Tpwform> PasswordDialogOf(QObject* parent) {
        for (ok::Tpwform* d : parent->findChildren<ok::Tpwform*>("pwform"))
            if (d->isVisible()) return d;
        return nullptr;
    }
    // True when no file under folder holds text.
    static bool NoFileHolds(const std::string& folder, const std::string& text) {
        QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (ReadText(it.next().toStdString()).find(text) != std::string::npos) return false;
        return true;
    }
};

TEST_F(SettingsWindow, OptionsShowTheFieldsAndClosingWritesBothFiles) {
    struct Case {
        const char* name;
        bool fromMenu;
        bool tickChanged;  // Backup changed files ticked when OK is pressed
        std::vector<std::string> mainSettings;
    } cases[] = {
        {"selection page, changed files off", false, false, {"HOME", "HOME", "", "no", "same", ""}},
        {"Config menu, changed files on", true, true, {"HOME", "HOME", "", "no", "changed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The options a user left last time.
        const std::string otherTemp = tmp / "other temp/";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(otherTemp)));
        ok::WriteTextLines(programDir + "options64.ini", {"rle", "changed", "nosubdir", "validate", temp, "locked"});
        ok::ReadOptionsFile(core);
        core.state.SetName = "HOME";
        core.state.DestPath = dest;
        core.options.eject = ok::EjectChoice::No;
        core.state.SetPath = tmp / "home.set";
        std::vector<std::string> expectedMain = c.mainSettings;
        expectedMain[2] = dest;
        if (expectedMain.size() == 6) expectedMain[5] = core.state.SetPath;

        QPointer<ok::Toptform> opt = OpenOptions(c.fromMenu);
        ASSERT_TRUE(opt);
        EXPECT_TRUE(opt->isVisible());
        EXPECT_EQ(opt->compbox->currentText(), "lzh5") << "every opening resets the compression";
        EXPECT_TRUE(opt->subfolder1->isChecked()) << "and ticks Include SubFolders";
        EXPECT_TRUE(opt->change_check->isChecked());
        EXPECT_TRUE(opt->validate1->isChecked());
        EXPECT_TRUE(opt->locked->isChecked());
        EXPECT_EQ(opt->TempFolder(), temp);

        // The user's changes: compression, changed files, locked files, the temporary folder.
        opt->compbox->setCurrentIndex(opt->compbox->findText("rle"));
        emit opt->compbox->activated(opt->compbox->currentIndex());
        EXPECT_EQ(core.options.method, ok::coRLE);
        if (!c.tickChanged) opt->change_check->click();
        EXPECT_EQ(core.options.changedOnly, c.tickChanged);
        opt->locked->click();
        EXPECT_EQ(core.options.keepLocked, false);
        opt->DriveComboBox1->setCurrentText(QString::fromStdString(otherTemp));
        opt->BitBtn1->click();
        ASSERT_TRUE(oktest::WaitFor([&] { return opt.isNull(); }));

        const std::string options = ReadText(programDir + "options64.ini");
        EXPECT_EQ(options, "rle\r\n" + std::string(c.tickChanged ? "changed" : "same") + "\r\nsubdir\r\nvalidate\r\n" +
                               otherTemp + "\r\nnotlocked\r\n");
        EXPECT_EQ(ok::ReadTextLines(programDir + "tesmol64.ini"), expectedMain);
        EXPECT_EQ(core.options.subfolders, true);
        EXPECT_EQ(core.options.verify, true);
        EXPECT_EQ(core.options.tempFolder, otherTemp);
        EXPECT_EQ(ok::IncludeTrailingPathDelimiter(core.SegBuilder.SegTmpDir()), otherTemp);
    }
}

TEST_F(SettingsWindow, OptionsWithoutASetWriteNoMainSettings) {
    QPointer<ok::Toptform> opt = OpenOptions(true);
    ASSERT_TRUE(opt);
    opt->subfolder1->click();  // cleared: "nonsub" at once, "nosubdir" in the file
    EXPECT_EQ(core.options.subfolders, false);
    opt->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return opt.isNull(); }));
    const std::vector<std::string> lines = ok::ReadTextLines(programDir + "options64.ini");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "nosubdir");
    EXPECT_EQ(core.options.subfolders, false);
    EXPECT_FALSE(oktest::Exists(programDir + "tesmol64.ini"));
}

TEST_F(SettingsWindow, PasswordDialogsMaskTheBoxesCheckTheEntriesAndSetTheKey) {
    QPointer<ok::Toptform> opt = OpenOptions(false);
    ASSERT_TRUE(opt);
    opt->BitBtn7->click();
    QPointer<ok::Tpwform> pw = PasswordDialogOf(opt);
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->windowTitle(), "Password");
    EXPECT_EQ(pw->Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->Edit2->echoMode(), QLineEdit::Password);

    struct Try {
        const char* first;
        const char* second;
    } mismatches[] = {{"Secret", "Secrets"}, {"", ""}, {"Secret", ""}};
    for (const Try& t : mismatches) {
        SCOPED_TRACE(std::string(t.first) + "/" + t.second);
        answers.ClearEvents();
        pw->Edit1->setText(t.first);
        pw->Edit2->setText(t.second);
        pw->BitBtn1->click();
        EXPECT_EQ(answers.Dialogs(), std::vector<std::string>{"PASSWORDS DO NOT MATCH"});
        ASSERT_FALSE(pw.isNull());
        EXPECT_TRUE(pw->isVisible());
        EXPECT_EQ(core.SegBuilder.Key, 0);
    }

    pw->Edit1->setText("Secret");
    pw->Edit2->setText("Secret");
    EXPECT_EQ(pw->Edit1->displayText().indexOf("Secret"), -1) << "the box shows no letter of it";
    pw->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return pw.isNull(); }));
    const int32_t key = core.SegBuilder.Key;
    EXPECT_NE(key, 0);
    EXPECT_EQ(core.state.PasswordText, std::to_string(key));
    opt->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return opt.isNull(); }));

    // The Restore page's Password: the same password in other letters gives the same key; the
    // boxes reopen with the key's text and the earlier second entry.
    window.rpassword->click();
    pw = PasswordDialogOf(&window);
    ASSERT_TRUE(pw);
    EXPECT_EQ(pw->Edit1->text().toStdString(), std::to_string(key));
    EXPECT_EQ(pw->Edit2->text(), "Secret");
    pw->Edit1->setText("SECRET");
    pw->Edit2->setText("SECRET");
    pw->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return pw.isNull(); }));
    EXPECT_EQ(core.SegBuilder.Key, key);

    // Neither the password nor its key reaches a file of the program.
    window.close();
    EXPECT_TRUE(oktest::Exists(programDir + "tesmol64.ini"));
    EXPECT_TRUE(NoFileHolds(programDir, "Secret"));
    EXPECT_TRUE(NoFileHolds(programDir, "SECRET"));
}

TEST_F(SettingsWindow, EjectOnExitIsWrittenWhenTheWindowCloses) {
    core.state.SetName = "HOME";
    core.state.DestPath = dest;
    core.state.SetPath = tmp / "home.set";
    core.options.eject = ok::EjectChoice::No;
    window.EjectOnExit1->trigger();
    EXPECT_TRUE(window.EjectOnExit1->isChecked());
    EXPECT_FALSE(oktest::Exists(programDir + "tesmol64.ini")) << "nothing is written until the window closes";
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Exit1->trigger();
    EXPECT_EQ(ok::ReadTextLines(programDir + "tesmol64.ini"),
              (std::vector<std::string>{"HOME", "HOME", dest, "yes", "changed", "same", tmp / "home.set"}));
}

}  // namespace
