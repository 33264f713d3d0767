#pragma once
// The main window as the program builds it, for tests that walk the wizards end to end: the
// window and its log window on the Qt user interface, whose message boxes and questions a script
// answers (oktest::ScriptedUi), the open and save dialogs answered through ui/file_dialogs, and
// scratch folders for the program's own files, the trees to back up, the destinations and the
// temporary files. A run still going at the end is stopped and joined before the window goes.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QCheckBox>
#include <QGroupBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/backup_run.h"
#include "app/settings.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"
#include "tests/ui/qt_test_environment.h"
#include "ui/file_dialogs.h"
#include "ui/file_view.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_user_interface.h"
#include "ui/transfer_window.h"

namespace oktest {

inline std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

inline bool Exists(const std::string& path) { return QFileInfo::exists(QString::fromStdString(path)); }

// The names in a folder, sorted ("" for none).
inline std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    const QDir::Filters filter = QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& n : QDir(QString::fromStdString(folder)).entryList(filter, QDir::Name)) out.push_back(n.toStdString());
    return out;
}

class WindowFixture : public ::testing::Test {
protected:
    ScriptedUi answers;
    ok::QtUserInterface ui{&answers};
    ok::AppCore core{ui};
    ok::Tmain window{core};
    ok::Tlogform1 logWindow;
    TempDir tmp;
    std::string programDir, src, dest, temp;

    // What the open and save dialogs were asked, and the answers they give in turn (nullopt:
    // cancelled; no answer left: cancelled too).
    std::vector<ok::FileDialogRequest> asked;
    std::deque<std::optional<std::string>> chooserAnswers;

    void SetUp() override {
        logWindow.setName = [this] { return core.state.SetName; };
        ui.Attach(&window, &logWindow, &core);
        programDir = tmp / "prog/";
        src = tmp / "src/";
        dest = tmp / "dest/";
        temp = tmp / "tmp/";
        for (const std::string& d : {programDir, src, dest, temp}) ASSERT_TRUE(QDir().mkpath(QString::fromStdString(d)));
        core.state.ProgramDir = programDir;
        ok::ReadOptionsFile(core);  // no file yet: the program's defaults
        core.options.tempFolder = temp;
        ok::SetFileChooser([this](const ok::FileDialogRequest& r) {
            asked.push_back(r);
            if (chooserAnswers.empty()) return std::optional<std::string>();
            std::optional<std::string> a = chooserAnswers.front();
            chooserAnswers.pop_front();
            return a;
        });
    }

    void TearDown() override {
        ok::SetFileChooser(nullptr);
        // A run still going ends at its next progress report; its calls no longer wait for the
        // window thread, which now waits for it.
        ui.Shutdown();
        core.run.AbortRequested = true;
        core.JoinWorker();
    }

    ok::Ttransform* Transfer() const { return ui.Transfer(); }
    QString TransferCaption() const { return Transfer() ? Transfer()->transbtn->text() : QString(); }
    // Waits until the transfer window's button reads caption (and is shown).
    bool WaitForTransferButton(const QString& caption, int timeoutMs = 30000) {
        return WaitFor(
            [&] { return Transfer() && TransferCaption() == caption && Transfer()->transbtn->isVisibleTo(Transfer()); },
            timeoutMs);
    }
    bool WaitForMessage(const std::string& text, int timeoutMs = 30000) {
        return WaitFor([&] { return answers.Saw("message", text); }, timeoutMs);
    }
    std::vector<std::string> ErrorMessages() const {
        std::vector<std::string> out;
        for (const std::string& d : answers.Dialogs())
            if (d.rfind("Error: ", 0) == 0 || d.rfind("Exception: ", 0) == 0) out.push_back(d);
        return out;
    }

    // The destination page's drive chooser, as the user picks the volume shown, then the folder
    // in its file view.
    void PickDestination(const std::string& folder) {
        ASSERT_GE(window.DriveComboBox2->count(), 1);
        emit window.DriveComboBox2->activated(window.DriveComboBox2->currentIndex());
        ASSERT_TRUE(window.LsFileListView252->isVisibleTo(window.TabSheet5));
        ASSERT_TRUE(window.LsFileListView252->SetDirectory(QString::fromStdString(folder)) ||
                    window.LsFileListView252->Directory() == folder);
    }

    // From the selection page (with the set's lines in place) to the Go page: Selection Next,
    // the destination, Destination Next, the search page's Next.
    void WalkToGoPage(const std::string& destination) {
        ASSERT_TRUE(window.selectionnext->isEnabled());
        window.selectionnext->click();
        ASSERT_EQ(window.CurrentBackupPage(), "TabSheet5");
        PickDestination(destination);
        ASSERT_TRUE(window.destinationnext->isEnabled());
        window.destinationnext->click();
        ASSERT_EQ(window.CurrentBackupPage(), "TabSheet10");
        window.omnikeepnext->click();
        ASSERT_EQ(window.CurrentBackupPage(), "TabSheet11");
        ASSERT_TRUE(window.BitBtn8->isEnabled());
    }

    // A segmented archive of files, made with the core as a backup makes it: base name setName
    // (lower-cased by the component) in folder, from these paths.
    void BuildArchive(const std::string& setName, const std::string& folder, const std::vector<std::string>& files,
                      const std::string& compression = "lzh5") {
        ok::AppState& s = core.state;
        const std::string keepName = s.SetName, keepDest = s.DestPath;
        const ok::Options keepOptions = core.options;
        s.SetName = setName;
        s.DestPath = folder;
        core.options.method = ok::MethodNamed(compression).value();
        core.options.changedOnly = false;
        s.RunList = files;
        core.OpenTransfer(ok::TransferView{});
        ok::RunArchiveBuild(core);
        core.CloseTransfer();
        s.RunList.clear();
        s.SetName = keepName;
        s.DestPath = keepDest;
        core.options = keepOptions;
        ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
    }
};

}  // namespace oktest
