/*
 * Converts byte counts to the program's size unit, asks for the next disk between segments, and
 * hands eject, format and scan requests to the platform layer.
 */
#include "app/media.h"

#include "app/destination.h"
#include "platform/file_system.h"
#include "platform/volumes.h"

namespace ok {

int32_t MegabytesOf(int64_t bytes) {
    if (bytes <= 0) return 0;
    // Both divisions drop the remainder: 2,047,999 bytes give 1999, then 1.
    const int64_t units = bytes / 1024 / 1000;
    return units > INT32_MAX ? INT32_MAX : static_cast<int32_t>(units);
}

void ChangeDiskPrompt(AppCore& core) {
    AppState& s = core.state;
    if (!core.transferOpen || s.AutoMode || DestinationIsFixed(s.DestPath)) return;
    if (core.run.DiskNumber > 1 && !core.run.Validating)
        core.ui.ShowMessage("INSERT DISK " + std::to_string(core.run.DiskNumber), MessageKind::Information);
    // Advances even when no prompt was shown: at 1 the call is silent and leaves 2, so the next
    // call asks for disk 2.
    ++core.run.DiskNumber;
}

void EjectMedium(AppCore& core) {
    if (core.state.DestPath.empty()) return;
    EjectVolumeOf(core.state.DestPath);
}

void FormatDestinationMedium(AppCore& core, const std::string& fileViewFolder, const std::function<void()>& remeasure) {
    if (!fileViewFolder.empty()) StartDiskUtility(fileViewFolder, true);
    core.ui.SetCursor(Cursor::Busy);
    if (remeasure) remeasure();
    core.ui.SetCursor(Cursor::Normal);
}

void ScanDestinationMedium(AppCore& core) {
    if (core.state.DestPath.empty()) return;
    StartDiskUtility(core.state.DestPath, false);
}

}  // namespace ok
