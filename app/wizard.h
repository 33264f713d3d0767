#pragma once
// The Backup wizard's page steps that decide something: Selection Next, Destination Next, the Go
// page's entry (the search page's Next) and Built List. The window does the drawing (the file view, the drive chooser)
// and calls these for the rest.
#include <functional>
#include <string>

#include "app/app_core.h"

namespace ok {

// The mount point of the volume that holds path (with its trailing separator), for the drive
// choosers; "/" when it cannot be told.
std::string VolumeRootOf(const std::string& path);

// Selection Next (selectionnextClick) after the window has run the save step (when the set was modified). Measures
// the destination, reads the set's last backup and elapsed time, builds the backup list and shows
// the destination page. The destination page's drawing is the window's: selectDrive(volume) has
// the drive chooser show the volume that holds DestPath (when that is another volume than it
// showed, the chooser's change follows, which moves DestPath to that volume's root:
// ChooseDestinationVolume),
// and showFolder(path) points the file view at DestPath.
struct DestinationView {
    std::function<void(const std::string& volume)> selectDrive;
    std::function<void(const std::string& folder)> showFolder;
};
void EnterDestinationPage(AppCore& core, const DestinationView& view);

// The drive chooser's change (DriveComboBox2Change): the file view shows folder (the volume's
// root); DestPath follows, is measured, and the destination page's Next becomes available for good.
void ChooseDestinationVolume(AppCore& core, const std::string& folder);
// A folder of an rclone remote chosen on the destination page: DestPath is its text
// (rclone:REMOTE:PATH), measured, and the page's Next becomes available for good.
void ChooseRemoteDestination(AppCore& core, const std::string& destination);

// Destination Next (destinationnextClick): the search range is the last day, shown in the date boxes; the search page.
void EnterSearchPage(AppCore& core);

// The Go page's entry (the search page's Next, omnikeepnextClick): Go enabled, the destination's volume label in
// the disk-label box, the verify choice from the destination's kind and room, the set's
// exclusion list, the Go page.
void EnterGoPage(AppCore& core);

// Built List (built1Click): the backup list in the log window.
void ShowBackupList(AppCore& core);

}  // namespace ok
