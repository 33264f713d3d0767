// The window program: one core with the Qt user interface, the main window and the hidden log
// window; the wizard opens on its first Backup page.
#include <QApplication>

#include "app/app_core.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_user_interface.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane Omni-Keep");

    ok::QtUserInterface ui;
    ok::AppCore core(ui);
    ok::Tmain window(core);
    ok::Tlogform1 logWindow;
    logWindow.setName = [&core] { return core.state.SetName; };
    ui.Attach(&window, &logWindow, &core);

    // wired in phase 2: FormCreate (ProgramDir, the first-run marker, the settings files, the
    // command line and the auto mode).
    window.EjectOnExit1->setChecked(core.state.EjectFlag == "yes");
    window.ShowPage("TabSheet3");
    window.show();
    return app.exec();
}
