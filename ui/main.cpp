// The window program: one core with the Qt user interface, the main window and the hidden log
// window. FormCreate decides from the command line whether the wizard opens on its first Backup
// page, on a set, on an archive, or whether an unattended backup runs and the program ends. An
// unattended run without a display runs with the console user interface and no window at all;
// without a display nothing else can run, and the program says so instead of starting Qt.
// "--help" and "--version" print their text and open nothing.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/startup.h"
#include "app/unattended_backup.h"
#include "desktop/about_help.h"
#include "platform/rclone_file_system.h"
#include "platform/std_streams.h"
#include "ui/app_look.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_user_interface.h"
#include "ui/window_start.h"

namespace {

std::vector<std::string> Parameters(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // rclone:REMOTE:PATH destinations and archives go to the remote, everything else to the disk.
    const ok::ScopedFileSystem remotes(ok::RemoteAwareFileSystem());
    const std::vector<std::string> given = Parameters(argc, argv);
    if (!given.empty() && (given[0] == "--help" || given[0] == "-h")) {
        std::fputs(ok::kCommandLineHelp, stdout);
        return ok::kExitDone;
    }
    if (!given.empty() && given[0] == "--version") {
        std::printf("%s\n", ok::AboutInfo{}.version.c_str());
        return ok::kExitDone;
    }
    if (!HaveDisplay()) {
        const ok::StartupDecision start = ok::DecideStartup(ok::LauncherParameters(given));
        if (start.runAuto) {
            ok::ConsoleUserInterface console;
            ok::AppCore core(console);
            // Ctrl-C stops the run as Abort does: the previous backup, its log and its mark kept,
            // nothing of this run left behind.
            const ok::InterruptStop interruptStop(core.run.AbortRequested);
            const int status = ok::StartProgram(core, given, ok::WindowStartupHooks()).autoExitStatus;
            if (ok::InterruptSignal() != 0 && core.run.last.aborted)
                std::fprintf(stderr, "tesmol: interrupted by %s: the backup stopped and removed what it had begun\n",
                             ok::SignalName(ok::InterruptSignal()).c_str());
            return status;
        }
        if (!start.autoError.empty()) std::fprintf(stderr, "tesmol: error: %s\n", start.autoError.c_str());
        else if (start.autoMode) std::fprintf(stderr, "tesmol: %s\n", ok::kUsageMessage);
        else std::fprintf(stderr, "tesmol: there is no display for the window (see tesmol --help)\n");
        return ok::kExitUsage;
    }

    QApplication app(argc, argv);  // takes its own options out of argv
    QApplication::setApplicationName("Corvane Omni-Keep");
    ok::SetUpApplicationLook();
    const std::vector<std::string> params = Parameters(argc, argv);

    ok::QtUserInterface ui;
    ok::AppCore core(ui);
    if (ok::DecideStartup(ok::LauncherParameters(params)).runAuto) {
        // An unattended run shows its transfer window and its messages only: the main window (its
        // pages, folder tree and drive lists) is not made for it.
        ok::Tlogform1 logWindow;
        ui.Attach(nullptr, &logWindow, &core);
        return ok::StartProgram(core, params, ok::WindowStartupHooks()).autoExitStatus;
    }
    ok::Tmain window(core);
    ok::Tlogform1 logWindow;
    logWindow.setName = [&core] { return core.state.SetName; };
    ui.Attach(&window, &logWindow, &core);

    const ok::StartupResult start = ok::StartWindow(core, window, params);
    if (start.outcome == ok::StartupOutcome::AutoRun) return start.autoExitStatus;
    window.show();
    const int status = app.exec();

    // A run still going stops at its next progress report; its calls no longer wait for windows.
    ui.Shutdown();
    core.run.AbortRequested = true;
    core.JoinWorker();
    return status;
}
