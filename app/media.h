#pragma once
// The media utilities of the destination: its free space and capacity in the program's unit,
// Eject On Exit, Format and Scan. Every failure (no such device, a refused volume, a tool that is
// not installed or does not start) leaves everything as it was and shows nothing.
#include <cstdint>
#include <functional>
#include <string>

#include "app/app_core.h"

namespace ok {

// Bytes divided by 1024 and then by 1000, as a non-negative 32-bit number (a failed query, -1,
// gives 0; more than 2^31 - 1 units stay at that).
int32_t MegabytesOf(int64_t bytes);

// Before each segment of a run on a destination that is not a fixed disk (OnSegBefore of a backup
// or a restore): "INSERT DISK n" from the second disk on, unless the verify pass is pending, and
// the disk number advances. Nothing while no transfer window is open, or in auto mode.
void ChangeDiskPrompt(AppCore& core);

// Unmounts and ejects the removable (or optical) medium holding DestPath. Fixed, network and RAM
// volumes are never touched.
void EjectMedium(AppCore& core);
// Format (format1Click): for a removable medium shown in the destination file view (folder), the desktop's
// disk utility opens on its format dialog; then, with the busy cursor, remeasure runs (the
// backup run's MeasureDestination, which refreshes the Free Space label).
void FormatDestinationMedium(AppCore& core, const std::string& fileViewFolder, const std::function<void()>& remeasure);
// Scan (scan1Click): the desktop's disk utility, detached, for the device holding DestPath.
void ScanDestinationMedium(AppCore& core);

}  // namespace ok
