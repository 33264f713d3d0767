#pragma once
// The desktop session of the user: where the desktop, data and configuration folders are, where
// this program's own executable lives, and the desktop tools the integration uses (the default
// opener, the MIME and desktop-entry cache refreshers, the file manager's trust mark).
//
// Every program is started from an argument vector, never through a shell, so that no text of a
// path can become a command. Tools that are not installed are simply not run.
#include <string>
#include <vector>

namespace ok {

// $HOME, else the home folder of the password database; "" when neither names one.
std::string HomeDir();
// $XDG_CONFIG_HOME when it is an absolute path, else HomeDir() + "/.config".
std::string UserConfigDir();
// $XDG_DATA_HOME when it is an absolute path, else HomeDir() + "/.local/share".
std::string UserDataDir();
// The folders of $XDG_DATA_DIRS that are absolute, else /usr/local/share and /usr/share.
std::vector<std::string> SystemDataDirs();

// The user's desktop folder, without a trailing separator: what `xdg-user-dir DESKTOP` prints
// when that tool is installed, else XDG_DESKTOP_DIR of UserConfigDir()/user-dirs.dirs, else
// HomeDir() + "/Desktop". The folder need not exist.
std::string UserDesktopDir();
// XDG_DESKTOP_DIR from the text of a user-dirs.dirs file ("$HOME/..." or an absolute path in
// double quotes); "" when the file does not set it, or sets it to something else.
std::string DesktopDirFromUserDirs(const std::string& fileText, const std::string& home);

// Asks the desktop's default opener (xdg-open, else `gio open`) to open a file or URL, detached.
// False when no opener is installed or it could not be started.
bool OpenWithDefaultApp(const std::string& fileOrUrl);

// The desktop entry id ("firefox-esr.desktop") of the application the desktop opens files of
// mimeType ("text/html") with: what `xdg-mime query default` answers, else the first one
// `gio mime` names. "" when none is named or neither tool is installed. (The opener of
// OpenWithDefaultApp starts even without one, and then shows nothing.)
std::string DefaultApplicationFor(const std::string& mimeType);

// Adds execute permission wherever read permission is set (a launcher a desktop will run).
bool MakeExecutable(const std::string& path);
// Marks a launcher on the desktop as trusted for file managers that ask (`gio set FILE
// metadata::trusted true`) when gio is installed. Failure is ignored.
void MarkLauncherTrusted(const std::string& path);
// update-mime-database on dataDir/mime, when installed. Failure is ignored.
void RefreshMimeDatabase(const std::string& dataDir);
// update-desktop-database on dataDir/applications, when installed. Failure is ignored.
void RefreshDesktopDatabase(const std::string& dataDir);

// The path with every symbolic link resolved when it exists, else the path itself; a file that
// is rewritten through this keeps a user's link to it in place.
std::string ResolveLinks(const std::string& path);

}  // namespace ok
