// The window program: one core with the Qt user interface, the main window and the hidden log
// window. FormCreate decides from the command line whether the wizard opens on its first Backup
// page, on a set, on an archive, or whether an unattended backup runs and the program ends. An
// unattended run without a display runs with the console user interface and no window at all.
#include <QApplication>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/backup_run.h"
#include "app/settings.h"
#include "app/startup.h"
#include "desktop/file_types.h"
#include "restore/restore_list.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_user_interface.h"

namespace {

std::vector<std::string> Parameters(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }

bool HaveDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

ok::StartupHooks Hooks() {
    ok::StartupHooks hooks;
    hooks.associateFileTypes = [](ok::AppCore& core) { ok::AssociateFileTypes(core); };
    hooks.runAutoMode = [](ok::AppCore& core) { return ok::RunAutoMode(core); };
    hooks.loadArchiveList = [](ok::AppCore& core) { ok::LoadArchiveList(core); };
    return hooks;
}

}  // namespace

int main(int argc, char** argv) {
    if (ok::DecideStartup(Parameters(argc, argv)).runAuto && !HaveDisplay()) {
        ok::ConsoleUserInterface console;
        ok::AppCore core(console);
        return ok::FormCreate(core, Parameters(argc, argv), Hooks()).autoExitStatus;
    }

    QApplication app(argc, argv);  // takes its own options out of argv
    QApplication::setApplicationName("Corvane Omni-Keep");
    const std::vector<std::string> params = Parameters(argc, argv);

    ok::QtUserInterface ui;
    ok::AppCore core(ui);
    ok::Tmain window(core);
    ok::Tlogform1 logWindow;
    logWindow.setName = [&core] { return core.state.SetName; };
    ui.Attach(&window, &logWindow, &core);
    window.SetCommandLine(params);

    const ok::StartupResult start = ok::FormCreate(core, params, Hooks());
    if (start.outcome == ok::StartupOutcome::AutoRun) return start.autoExitStatus;
    window.EjectOnExit1->setChecked(ok::EjectOnExitChecked(core.state));
    if (start.outcome == ok::StartupOutcome::Plain || start.outcome == ok::StartupOutcome::Stopped)
        window.ShowPage("TabSheet3");
    window.show();
    const int status = app.exec();

    // A run still going stops at its next progress report; its calls no longer wait for windows.
    ui.Shutdown();
    core.state.AbortRequested = true;
    ok::JoinWorker(core);
    return status;
}
