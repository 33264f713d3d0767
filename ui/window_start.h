#pragma once
// The start of the window program once its windows exist: FormCreate with the hooks of the other
// layers, then what the window shows after it: the first Backup page on a plain start, the Eject
// On Exit check mark from the settings, and for an archive given on the command line whose lists
// are written under a key, the password dialog (the archive is read again once a key is set).
#include <string>
#include <vector>

#include "app/startup.h"

namespace ok {

class AppCore;
class Tmain;

// FormCreate's hooks: the file-type association, the archive list loader and the auto run.
StartupHooks WindowStartupHooks();

// params are the program's arguments as given ("--open FILE" included).
StartupResult StartWindow(AppCore& core, Tmain& window, const std::vector<std::string>& params);

}  // namespace ok
