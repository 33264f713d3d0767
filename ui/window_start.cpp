#include "ui/window_start.h"

#include <QAction>

#include "app/app_core.h"
#include "ui/control_names.h"
#include "app/unattended_backup.h"
#include "app/settings.h"
#include "desktop/file_types.h"
#include "desktop/installed_entry.h"
#include "restore/restore_list.h"
#include "ui/main_window.h"

namespace ok {

StartupHooks WindowStartupHooks() {
    StartupHooks hooks;
    hooks.associateFileTypes = [](AppCore& core) { AssociateFileTypes(core); };
    hooks.runAutoMode = [](AppCore& core, const std::vector<std::string>& notes) { return RunAutoMode(core, notes); };
    hooks.loadArchiveList = [](AppCore& core) { LoadArchiveList(core); };
    return hooks;
}

StartupResult StartWindow(AppCore& core, Tmain& window, const std::vector<std::string>& params) {
    // File > Shortcut falls back to the set the program was started with: the file itself, also
    // when the launcher passed it as "--open FILE".
    const std::vector<std::string> effective = LauncherParameters(params);
    // An installed program keeps the user's own desktop entry of its name from shadowing its own.
    TidyUserEntry(CurrentDesktopPlaces());
    window.SetCommandLine(effective);
    window.MessageShown(std::string());  // the archive's listing below tells how it went
    const StartupResult start = StartProgram(core, params, WindowStartupHooks());
    if (start.outcome == StartupOutcome::AutoRun) return start;
    window.EjectOnExit1->setChecked(EjectOnExitChecked(core.options));
    window.RestoreWindowPlace();
    if (start.outcome == StartupOutcome::Plain || start.outcome == StartupOutcome::Stopped)
        window.ShowPage(kBackupStartPage);
    else if (start.outcome == StartupOutcome::ArchiveOpened && !effective.empty() &&
             window.LastMessage() == EInvalidKey().Message())
        window.AskKeyAndReopen(effective.front());
    return start;
}

}  // namespace ok
