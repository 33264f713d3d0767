// Whole backups through the window, as a user makes them: the Backup wizard from New to Go, the
// run on its worker, the transfer window's button, the verify pass on its timer, and what is left
// on disk; Abort in the middle of a run; a window that keeps working while a run goes and a
// change-disk prompt that holds the run until it is answered.
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <regex>

#include "platform/file_system.h"
#include "platform/text_file.h"
#include "platform/volumes.h"
#include "segment/seg_archiver.h"
#include "tests/ui/window_fixture.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/options_dialog.h"

namespace {

using oktest::Exists;
using oktest::ReadText;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class BackupWizardRun : public oktest::WindowFixture {
protected:
    // The templates of the archives in the segments of base name in folder.
    std::vector<std::string> ArchivedTemplates(const std::string& base, const std::string& folder) {
        ok::TSegArchiver reader;
        reader.SegPopUp = false;
        reader.SetSegDir(folder);
        reader.SetSegBaseName(base);
        reader.SetSegTmpDir(temp);
        ok::TSegArcList list;
        ok::TSegHeader header;
        reader.SegReadArcList(list, header);
        std::vector<std::string> out;
        for (const ok::TSegArc& arc : list) out.push_back(arc.Template);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Opens a set file through File > Open's dialog.
    void OpenSet(const std::string& setFile) {
        chooserAnswers.push_back(setFile);
        window.open1->click();
        ASSERT_EQ(window.CurrentBackupPage(), "TabSheet4");
    }

    void ClickLine(ok::PathListView* list, int row) {
        const QRect r = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
};

TEST_F(BackupWizardRun, FromNewThroughGoToFileValidationDone) {
    ASSERT_TRUE(QDir().mkpath(Q(src + "sub")));
    oktest::WriteAll(src + "a.txt", oktest::RandomBytes(30000, 1));
    oktest::WriteAll(src + "b.doc", std::string("a letter"));
    oktest::WriteAll(src + "sub/c.txt", oktest::RandomBytes(5000, 2));
    oktest::WriteAll(src + "README", std::string("no dot: *.* takes it all the same"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // New: the selection page, with nothing to go on with yet.
    window.new1->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet4");
    for (QPushButton* b : {window.selectionnext, window.find1, window.save1, window.remove1})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    // The folder dragged from the tree, twice by mistake, and one of the two removed again.
    ASSERT_TRUE(window.DirTree1->SelectPath(Q(src)));
    window.backupboxDragDrop(window.DirTree1);
    window.backupboxDragDrop(window.DirTree1);
    ASSERT_EQ(core.backupbox.Lines(), (std::vector<std::string>{src + "*.*", src + "*.*"}));
    for (QPushButton* b : {window.selectionnext, window.find1, window.save1}) EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(window.remove1->isEnabled());
    ClickLine(window.backupbox, 1);
    EXPECT_TRUE(core.backupbox.IsSelected(1));
    ASSERT_TRUE(window.remove1->isEnabled());
    window.remove1->click();
    EXPECT_EQ(core.backupbox.Lines(), std::vector<std::string>{src + "*.*"});
    EXPECT_TRUE(core.state.SetModified);
    EXPECT_FALSE(window.remove1->isEnabled());

    // Options: Verify ticked; closing writes the options file.
    window.options->click();
    QPointer<ok::Toptform> options = window.findChild<ok::Toptform*>("optform");
    ASSERT_TRUE(options);
    options->validate1->click();
    options->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return options.isNull(); }));
    EXPECT_EQ(core.options.verify, true);
    EXPECT_EQ(ok::ReadTextLines(programDir + "options64.ini").at(3), "validate");

    // Selection Next: the changed set is saved first, under the name the user gives it.
    const std::string setFile = tmp / "week.set";
    chooserAnswers.push_back(setFile);
    window.selectionnext->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, ok::FileDialogRequest::Save);
    EXPECT_EQ(asked[0].proposal, "untitled");
    EXPECT_EQ(ReadText(setFile), src + "*.*\r\n");
    EXPECT_EQ(core.state.SetName, "week");
    EXPECT_EQ(window.StatusPanel(1)->text(), "week");
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet5");
    EXPECT_EQ(core.state.BackupList.size(), 4u) << "a.txt, b.doc, README and sub/c.txt";
    EXPECT_EQ(window.Label2->text(), "0 MB");
    EXPECT_EQ(window.StatusPanel(3)->text(), "select where you want your backup");

    // The destination: the volume in the drive chooser, then the folder in its file view.
    PickDestination(dest);
    EXPECT_EQ(core.state.DestPath, dest);
    EXPECT_TRUE(window.Label7->text().endsWith(" MB"));
    ASSERT_TRUE(window.destinationnext->isEnabled());
    window.destinationnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet10");
    EXPECT_TRUE(std::regex_match(window.beginstr->text().toStdString(), std::regex(R"(\d\d/\d\d/\d{4})")));
    EXPECT_EQ(window.StatusPanel(3)->text(), "click ADVANCED for Omni-Keep(TM)");
    window.omnikeepnext->click();
    ASSERT_EQ(window.CurrentBackupPage(), "TabSheet11");
    EXPECT_EQ(window.StatusPanel(3)->text().toStdString(), "backing up to " + dest);

    // Go: the run goes on its worker; Go waits for the next entry to the page.
    window.Timer2.setInterval(20);  // the one-second verify ticks, shortened
    QSignalSpy ticks(&window.Timer2, &QTimer::timeout);
    ASSERT_TRUE(window.BitBtn8->isEnabled());
    window.BitBtn8->click();
    EXPECT_FALSE(window.BitBtn8->isEnabled());
    ASSERT_TRUE(WaitForTransferButton("Validate")) << TransferCaption().toStdString();
    EXPECT_EQ(Transfer()->BackingText(), "4 files successfully backed up");
    EXPECT_EQ(core.state.SetName, "WEEK");
    EXPECT_TRUE(Exists(dest + "week.001"));
    EXPECT_FALSE(Exists(programDir + "WEEK.log")) << "the log is written when the run is confirmed";

    // Validate: five ticks of the verify timer, then the scan, the end and the message.
    Transfer()->transbtn->click();
    EXPECT_TRUE(window.Timer2.isActive());
    EXPECT_TRUE(core.run.Validating);
    EXPECT_EQ(window.StatusPanel(3)->text(), "checking archive integrity");
    EXPECT_FALSE(Transfer()->transbtn->isVisibleTo(Transfer()));
    ASSERT_TRUE(WaitForMessage("File Validation Done\nValidation passed: week.001, 4 files listed", 10000));
    EXPECT_EQ(ticks.count(), 5);
    EXPECT_FALSE(window.Timer2.isActive());
    EXPECT_FALSE(core.run.Validating);
    EXPECT_TRUE(ErrorMessages().empty()) << ErrorMessages().front();
    EXPECT_EQ(Transfer(), nullptr);
    EXPECT_TRUE(window.BackupTabActive());
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet3");
    EXPECT_TRUE(window.StatusPanel(3)->text().endsWith(Q(" MB free on " + dest)))
        << window.StatusPanel(3)->text().toStdString();

    // The log: one line per file, the verify pass's verdict and the summary, in the file and in
    // the log window.
    const std::vector<std::string> log = ok::ReadTextLines(programDir + "WEEK.log");
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[4], "Validation passed: week.001, 4 files listed");
    std::vector<std::string> compressed(log.begin(), log.begin() + 4);
    std::sort(compressed.begin(), compressed.end());
    EXPECT_EQ(compressed, (std::vector<std::string>{"Compressing README", "Compressing a.txt", "Compressing b.doc",
                                                    "Compressing c.txt"}));
    EXPECT_EQ(log[5].rfind("4 files, 0 megs backed up at ", 0), 0u) << log[5];
    EXPECT_EQ(logWindow.Lines(), log);
    const std::vector<std::string> elapsed = ok::ReadTextLines(programDir + "WEEK.tim");
    ASSERT_EQ(elapsed.size(), 1u);
    EXPECT_TRUE(std::regex_match(elapsed[0], std::regex(R"(\d\d:\d\d:\d\d)"))) << elapsed[0];
    EXPECT_TRUE(Exists(programDir + "week.ex")) << "written by Go, before the set name is upper-cased";
    EXPECT_TRUE(core.state.BackupList.empty());

    // The segments hold the four files.
    EXPECT_EQ(ArchivedTemplates("week", dest),
              (std::vector<std::string>{src + "README", src + "a.txt", src + "b.doc", src + "sub/c.txt"}));
}

TEST_F(BackupWizardRun, AbortStopsTheRunLeavesNothingHalfWrittenAndWritesNoLog) {
    for (int i = 0; i < 12; ++i)
        oktest::WriteAll(src + "big" + std::to_string(i) + ".bin", oktest::RandomBytes(192 * 1024, 100 + i));
    const std::string setFile = tmp / "big.set";
    ok::WriteTextLines(setFile, {src + "*.bin"});
    OpenSet(setFile);
    WalkToGoPage(dest);
    ASSERT_EQ(core.state.BackupList.size(), 12u);

    window.BitBtn8->click();
    // Abort while the third file is coded: every file begins with a call to this thread, so the
    // run cannot get far past it before the button is pressed.
    ASSERT_TRUE(oktest::WaitFor([&] { return core.run.FileCount >= 3; }, 30000));
    ASSERT_EQ(TransferCaption(), "Abort");
    Transfer()->transbtn->click();
    ASSERT_TRUE(WaitForMessage("Transfer Aborted"));
    EXPECT_EQ(Transfer(), nullptr);
    EXPECT_TRUE(window.BackupTabActive());
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet3");
    EXPECT_FALSE(core.run.AbortRequested);
    EXPECT_TRUE(ErrorMessages().empty()) << ErrorMessages().front();
    // The run ends just after the message, and takes its temporaries along.
    EXPECT_TRUE(oktest::WaitFor([&] { return QDir(Q(dest)).entryList(QDir::Files).isEmpty(); }))
        << "on a fixed disk an aborted run leaves no half-written set, nor a temporary";
    EXPECT_FALSE(Exists(programDir + "BIG.log")) << "an aborted run writes no log file";
    EXPECT_EQ(core.state.BackupList.size(), 12u) << "the lists are not emptied";
    const std::vector<std::string> lines = core.log.Lines();
    EXPECT_GE(lines.size(), 3u);
    EXPECT_LE(lines.size(), 5u) << "no further file is archived";
    for (const std::string& l : lines) EXPECT_EQ(l.rfind("Compressing ", 0), 0u) << l;
    EXPECT_EQ(logWindow.Lines(), lines) << "the log window keeps its lines";
    EXPECT_FALSE(window.BitBtn8->isEnabled());

    // The same set goes again, whole this time: nothing of the abort is left in the way. (The
    // aborted run closes the file it was reading just after the message; a user takes longer to
    // answer it than the script does.)
    ASSERT_TRUE(oktest::WaitFor([&] {
        for (int i = 0; i < 12; ++i)
            if (!ok::Fs().CanOpenExclusive(src + "big" + std::to_string(i) + ".bin")) return false;
        return true;
    }));
    answers.ClearEvents();
    OpenSet(setFile);
    WalkToGoPage(dest);
    EXPECT_EQ(core.state.BackupList.size(), 12u);
    window.BitBtn8->click();
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->BackingText(), "12 files successfully backed up");

    Transfer()->transbtn->click();
    EXPECT_EQ(Transfer(), nullptr);
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet3");
    EXPECT_EQ(ok::ReadTextLines(programDir + "BIG.log").size(), 13u);
    EXPECT_EQ(ArchivedTemplates("big", dest).size(), 12u);
    EXPECT_TRUE(ErrorMessages().empty()) << ErrorMessages().front();
}

TEST_F(BackupWizardRun, TheWindowWorksDuringARunAndAChangeDiskPromptHoldsIt) {
    for (int i = 0; i < 3; ++i)
        oktest::WriteAll(src + "part" + std::to_string(i) + ".bin", oktest::RandomBytes(12000, 7 + i));
    const std::string setFile = tmp / "floppy.set";
    ok::WriteTextLines(setFile, {src + "part*.bin"});
    // The destination stands for a floppy disk: removable, segments of 16 KB.
    ok::ScopedVolumeLookup removable([this](const std::string&, bool) {
        ok::VolumeInfo v;
        v.mountPoint = dest;
        v.type = ok::VolumeType::Removable;
        return v;
    });
    OpenSet(setFile);
    WalkToGoPage(dest);
    EXPECT_EQ(core.options.verify, true) << "a removable destination is verified";
    core.options.method = ok::coNone;
    core.state.DiskSizeMB = 2;  // a floppy's capacity keeps the segment size
    core.SegBuilder.SetSegSize(16384);

    // A heartbeat on the window thread, and what the prompt finds while it is up.
    int beats = 0, beatsWhileRunning = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        ++beats;
        if (TransferCaption() == "Abort") ++beatsWhileRunning;
    });
    heartbeat.start();
    struct {
        bool seen = false;
        bool secondSegmentBefore = true, secondSegmentAfterWait = true;
        int beatsDuring = 0;
        int filesBefore = -1, filesAfterWait = -1;
    } prompt;
    answers.onEvent = [&](const oktest::ScriptedUi::Event& e) {
        if (e.kind != "message" || e.text != "INSERT DISK 2") return;
        // The user takes a while to change the disk: the run waits, the window does not.
        prompt.seen = true;
        prompt.secondSegmentBefore = Exists(dest + "floppy.002");
        prompt.filesBefore = core.run.FileCount;
        const int before = beats;
        QTest::qWait(250);
        prompt.beatsDuring = beats - before;
        prompt.filesAfterWait = core.run.FileCount;
        prompt.secondSegmentAfterWait = Exists(dest + "floppy.002");
    };

    window.BitBtn8->click();
    ASSERT_TRUE(WaitForTransferButton("Validate"));
    answers.onEvent = nullptr;
    ASSERT_TRUE(prompt.seen);
    EXPECT_FALSE(prompt.secondSegmentBefore);
    EXPECT_FALSE(prompt.secondSegmentAfterWait) << "the next segment waits for the answer";
    EXPECT_EQ(prompt.filesAfterWait, prompt.filesBefore) << "the run is held";
    EXPECT_GE(prompt.beatsDuring, 5) << "the window keeps handling its events";
    EXPECT_GT(beatsWhileRunning, 0);
    EXPECT_EQ(answers.Texts("message"), (std::vector<std::string>{"INSERT DISK 2", "INSERT DISK 3"}));
    EXPECT_TRUE(Exists(dest + "floppy.003"));

    // The verify pass asks for no disk.
    window.Timer2.setInterval(10);
    Transfer()->transbtn->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return answers.Texts("message").size() == 3; }, 10000));
    const std::vector<std::string> messages = answers.Texts("message");
    EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 2),
              (std::vector<std::string>{"INSERT DISK 2", "INSERT DISK 3"}));
    EXPECT_EQ(messages[2].rfind("File Validation Done\nValidation passed: floppy.001, ", 0), 0u) << messages[2];
}

}  // namespace
