#pragma once
// Which desktop entry of the program's name a desktop uses, and keeping the user's own one from
// shadowing the installed one.
//
// A desktop looks for omni-keep.desktop in the user's data folder first and in the system data
// folders after it, so an entry the user's own start wrote hides the one a package installed.
// Hence:
//   - an installed program (its own entry lies in PREFIX/share/applications beside PREFIX/bin)
//     writes no user entry of its name: the system's entry is the one to use;
//   - a program run from elsewhere (a build tree, a copy) writes one only when no system data
//     folder holds an installed entry;
//   - every start of an installed program removes a user entry of its name that starts a program
//     that no longer exists, or that is, unedited, the entry such a start of a program elsewhere
//     wrote (a build tree's, shadowing the package installed after it), together with the user
//     MIME package of its name (the installed one holds the same types).
#include <string>
#include <vector>

#include "desktop/desktop_places.h"

namespace ok {

// PREFIX/share/applications/omni-keep.desktop for a program PREFIX/bin/NAME when that file is
// there; "" otherwise.
std::string OwnInstalledEntry(const std::string& program);
// The first applications/omni-keep.desktop in the system data folders; "" when none holds one.
std::string InstalledEntry(const std::vector<std::string>& systemDataDirs);
// The user's entry of the program's name: dataDir/applications/omni-keep.desktop.
std::string UserEntryPath(const DesktopPlaces& places);
// The program the desktop entry file starts (the first word of its Exec); "" when the file cannot
// be read or has no Exec that can be split.
std::string EntryProgram(const std::string& entryPath);

// Whether a start of places.program writes a desktop entry and MIME package of its own: not when
// it is installed, nor when an installed entry is there.
bool WritesUserEntry(const DesktopPlaces& places);

// At the start of an installed program (nothing otherwise): the user's entry and MIME package are
// removed as said above, and the caches refreshed when places.runTools. True when the entry was
// removed.
bool TidyUserEntry(const DesktopPlaces& places);

}  // namespace ok
