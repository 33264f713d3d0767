#pragma once
// Where the desktop integration writes and which program its launchers start. The window takes
// CurrentDesktopPlaces(); tests fill one in to point at a scratch folder and a stand-in program.
#include <string>
#include <vector>

namespace ok {

struct DesktopPlaces {
    std::string desktopDir;  // the user's desktop folder, no trailing separator
    std::string dataDir;     // $XDG_DATA_HOME: mime/packages and applications live below it
    std::string configDir;   // $XDG_CONFIG_HOME: mimeapps.list lives in it
    std::string program;     // full path of the window program `tesmol` that launchers start
    // $XDG_DATA_DIRS: where an installed desktop entry of the program's name would be.
    std::vector<std::string> systemDataDirs;
    // Run the optional desktop tools: the trust mark of launchers on the desktop and the MIME and
    // desktop-entry cache refreshers.
    bool runTools = true;
};

// The user's folders as the session names them, and the tesmol executable beside the running
// one (the running one itself when it is tesmol; "tesmol" on $PATH when neither can be found).
DesktopPlaces CurrentDesktopPlaces();
// The tesmol executable as CurrentDesktopPlaces() finds it.
std::string TesmolProgramPath();

// Replaces the file with text in one step: the text goes to a temporary file in the same folder,
// which then takes the file's name, so a failure leaves the old file as it was. A symbolic link
// in place of the file keeps pointing at it. Throws EFCreateError / EWriteError / EInOutError.
void ReplaceFileText(const std::string& path, const std::string& text);

}  // namespace ok
