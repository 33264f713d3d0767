// The window program's start as the command line makes it: no parameter opens the first Backup
// page (and the very first start registers the file types, once); a ".set" file opens the set on
// the selection page; a ".001" file opens the archive on the Restore page, also when the archive
// is locked (the password dialog then comes first); the association's "--open FILE" is FILE FILE.
#include <QPointer>
#include <memory>

#include "app/startup.h"
#include "desktop/file_types.h"
#include "platform/text_file.h"
#include "tests/ui/window_fixture.h"
#include "ui/password_dialog.h"
#include "ui/window_start.h"

namespace {

using oktest::Exists;

// One start of the program: its own user interface, core and window, on a given program folder.
struct Program {
    // Each member is built from the one before it, so the declaration order matters: the user
    // interface takes the address of the script, the core takes the user interface and the window
    // takes the core. Destruction runs backwards, so the window goes first and the script last.
    oktest::ScriptedUi answers;
    ok::QtUserInterface ui{&answers};
    ok::AppCore core{ui};
    ok::Tmain window{core};
    ok::StartupResult start;

    // The window is attached and the program folder set before StartWindow runs, because the start
    // already shows messages and looks for the first-run marker in that folder. There is no log
    // window here, hence the null.
    Program(const std::string& programDir, const std::vector<std::string>& params) {
        ui.Attach(&window, nullptr, &core);
        core.state.ProgramDir = programDir;
        start = ok::StartWindow(core, window, params);
    }
    // Shutdown comes before the join: a worker still waiting for the window thread would otherwise
    // never end, as this thread is itself waiting in JoinWorker.
    ~Program() {
        ui.Shutdown();
        core.JoinWorker();
    }
    bool SawUsage() const { return answers.Saw("message", ok::kUsageMessage); }
};

// Two programs live side by side in these tests: the fixture's own core and window prepare
// archives and passwords, while a Program on the same folder is the start under test. They share
// files on disk, not state in memory.
class WindowStart : public oktest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The association's files and desktop links go below these.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "HOME"}) saved_.emplace_back(name, qgetenv(name));
        // The old values have been read by now; from here on the variables point into the scratch
        // folder, so registering file types leaves the user's real settings alone.
        dataHome = tmp / "data";
        configHome = tmp / "config";
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dataHome));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome));
        qputenv("HOME", QByteArray::fromStdString(tmp / "home"));
        // HOME now names a fresh folder, so the desktop that the shortcut step needs has to be
        // made.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tmp / "home/Desktop")));
    }
    void TearDown() override {
        // The environment belongs to the whole process, so redirected values would carry over into
        // later tests.
        for (const auto& [name, value] : saved_) qputenv(name, value);
        WindowFixture::TearDown();
    }

    std::string dataHome, configHome;
    std::string MimePackage() const { return dataHome + "/mime/packages/" + ok::kMimePackageFile; }
    std::string DesktopEntry() const { return dataHome + "/applications/" + ok::kDesktopEntryId; }

private:
    // The names are string literals, so keeping bare pointers past the loop that stored them is
    // fine.
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(WindowStart, NoParameterOpensTheFirstBackupPageAndTheFirstStartRegistersTheFileTypes) {
    {
        // The inner block destroys the first program before the second starts, so only what it
        // left on disk can affect the next start.
        Program first(programDir, {});
        EXPECT_EQ(first.start.outcome, ok::StartupOutcome::Plain);
        EXPECT_TRUE(first.start.firstRun);
        EXPECT_TRUE(first.window.BackupTabActive());
        EXPECT_EQ(first.window.CurrentBackupPage(), "TabSheet3");
        EXPECT_FALSE(first.SawUsage());
        EXPECT_TRUE(first.answers.Saw("message", ok::kAssociatingMessage));
        // The state keeps the name empty; "Untitled" is only what the status panel shows for it.
        EXPECT_EQ(first.core.state.SetName, "");
        EXPECT_EQ(first.window.StatusPanel(1)->text(), "Untitled");
    }
    EXPECT_TRUE(Exists(programDir + ok::kFirstRunMarker));
    ASSERT_TRUE(Exists(MimePackage()));
    ASSERT_TRUE(Exists(DesktopEntry()));
    const std::string entry = oktest::ReadText(DesktopEntry());
    // In a desktop entry %f stands for one file, so opening a file from the desktop gives the
    // "--open FILE" form tested below.
    EXPECT_NE(entry.find("--open %f"), std::string::npos) << entry;
    EXPECT_NE(oktest::ReadText(MimePackage()).find("*.set"), std::string::npos);
    EXPECT_NE(oktest::ReadText(configHome + "/mimeapps.list").find(ok::kDesktopEntryId), std::string::npos);

    // The next start finds the marker: the types are not registered again.
    QFile::remove(QString::fromStdString(MimePackage()));
    // With both files removed, a second registration would show itself by bringing them back.
    QFile::remove(QString::fromStdString(DesktopEntry()));
    Program second(programDir, {});
    EXPECT_EQ(second.start.outcome, ok::StartupOutcome::Plain);
    EXPECT_FALSE(second.start.firstRun);
    EXPECT_FALSE(second.answers.Saw("message", ok::kAssociatingMessage));
    EXPECT_FALSE(Exists(MimePackage()));
    EXPECT_FALSE(Exists(DesktopEntry()));
}

TEST_F(WindowStart, ASetFileOpensTheSetOnTheSelectionPage) {
    const std::string setFile = tmp / "week.set";
    ok::WriteTextLines(setFile, {src + "b/*.*", src + "a.doc"});
    struct Form {
        const char* name;
        std::vector<std::string> params;
        // Whether the usage message is expected: a lone parameter brings it up, but the set is
        // opened all the same.
        bool usage;
    } forms[] = {
        {"the association's two parameters", {setFile, setFile}, false},
        {"--open FILE", {"--open", setFile}, false},
        {"one parameter", {setFile}, true},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        Program p(programDir, f.params);
        EXPECT_EQ(p.start.outcome, ok::StartupOutcome::SetOpened);
        EXPECT_EQ(p.SawUsage(), f.usage);
        EXPECT_TRUE(p.window.BackupTabActive());
        EXPECT_EQ(p.window.CurrentBackupPage(), "TabSheet4");
        EXPECT_EQ(p.core.backupbox.Lines(), (std::vector<std::string>{src + "a.doc", src + "b/*.*"}));
        EXPECT_EQ(p.core.state.SetName, "week");
        EXPECT_EQ(p.core.state.SetPath, setFile);
        EXPECT_EQ(p.window.StatusPanel(1)->text(), "week");
        for (QPushButton* b : {p.window.selectionnext, p.window.remove1, p.window.find1, p.window.save1})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        // File > Shortcut falls back to the file the program was started with.
        EXPECT_TRUE(p.window.OpenDialogFile().empty());
        p.window.CreateShortcut1Click();
        EXPECT_EQ(p.window.OpenDialogFile(), setFile);
        EXPECT_TRUE(p.answers.Saw("message", "week SHORTCUT CREATED ON DESKTOP"));
    }
    // All three starts used the same program folder, so a marker written by any of them would
    // still be here.
    EXPECT_FALSE(Exists(programDir + ok::kFirstRunMarker)) << "a start with a file does not mark the first run";
}

TEST_F(WindowStart, AnArchiveOpensOnTheRestorePage) {
    oktest::WriteAll(src + "x.txt", std::string("x"));
    oktest::WriteAll(src + "y.bin", oktest::RandomBytes(3000, 9));
    // The fixture's core builds the archive and puts its own set name back afterwards, so the name
    // "week" expected below can only come from the file "week.001".
    BuildArchive("WEEK", dest, {src + "x.txt", src + "y.bin"});
    const std::string archive = dest + "week.001";
    for (const std::vector<std::string>& params :
         {std::vector<std::string>{archive, archive}, std::vector<std::string>{"--open", archive}}) {
        SCOPED_TRACE(params.front());
        Program p(programDir, params);
        EXPECT_EQ(p.start.outcome, ok::StartupOutcome::ArchiveOpened);
        EXPECT_FALSE(p.SawUsage());
        EXPECT_FALSE(p.window.BackupTabActive());
        EXPECT_EQ(p.window.CurrentRestorePage(), "TabSheet7");
        EXPECT_EQ(p.core.pickedbox.Count(), 2u);
        EXPECT_EQ(p.window.StatusPanel(3)->text(), "2 files archived");
        EXPECT_TRUE(p.window.GroupBox3->isVisibleTo(p.window.TabSheet7));
        for (QPushButton* b : {p.window.find2, p.window.select2, p.window.unselect2}) EXPECT_TRUE(b->isEnabled());
        EXPECT_EQ(p.core.state.SetName, "week");
        EXPECT_EQ(p.core.state.SetPath, "") << "nothing may save a set over the archive";
        // This also covers the association message: the folder has no first-run marker, yet a
        // start with an archive does not register the file types.
        EXPECT_TRUE(p.answers.Dialogs().empty());
    }
}

TEST_F(WindowStart, ALockedArchiveAsksForThePasswordFirst) {
    oktest::WriteAll(src + "x.txt", std::string("secret text"));
    // The password must be accepted before the build for the archive to be locked. It is held by
    // the fixture's core only, so the program started below has to ask for it.
    ASSERT_TRUE(ok::AcceptPassword(core, "hush", "hush"));
    BuildArchive("SAFE", dest, {src + "x.txt"});
    const std::string archive = dest + "safe.001";
    Program p(programDir, {"--open", archive});
    EXPECT_TRUE(p.answers.Saw("message", "File locked -- valid key required"));
    // Nothing is listed until the password has been given.
    EXPECT_EQ(p.core.pickedbox.Count(), 0u);
    // The start has already returned with the dialog still open, so it does not block; the test
    // finds it by object name among the window's children and fills it in.
    QPointer<ok::Tpwform> pw = p.window.findChild<ok::Tpwform*>("pwform");
    ASSERT_TRUE(pw);
    EXPECT_TRUE(pw->isVisible());
    pw->Edit1->setText("hush");
    pw->Edit2->setText("hush");
    pw->BitBtn1->click();
    // Polling keeps the test independent of whether the archive is opened within the click or
    // later from the event loop.
    ASSERT_TRUE(oktest::WaitFor([&] { return p.core.pickedbox.Count() == 1u; }));
    EXPECT_EQ(p.core.pickedbox.Line(0), src + "x.txt");
    EXPECT_EQ(p.window.CurrentRestorePage(), "TabSheet7");
}

TEST_F(WindowStart, OtherFilesOpenTheFirstBackupPage) {
    // The extension is matched with regard to case: "week.Set" holds valid set lines but is not
    // opened as a set. Its base name still becomes the set name, while the path stays empty and no
    // lines are loaded.
    const std::string mixedCase = tmp / "week.Set";
    ok::WriteTextLines(mixedCase, {src + "*.*"});
    Program p(programDir, {mixedCase, mixedCase});
    EXPECT_EQ(p.start.outcome, ok::StartupOutcome::Plain);
    EXPECT_EQ(p.window.CurrentBackupPage(), "TabSheet3");
    EXPECT_EQ(p.core.backupbox.Count(), 0u);
    EXPECT_EQ(p.core.state.SetName, "week");
    EXPECT_EQ(p.core.state.SetPath, "");
}

}  // namespace
