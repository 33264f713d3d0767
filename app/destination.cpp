#include "app/destination.h"

#include <cstdlib>
#include <vector>

#include "app/media.h"
#include "app/settings.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/volumes.h"

namespace ok {

std::string DefaultDestination() {
    const char* home = std::getenv("HOME");
    return IncludeTrailingPathDelimiter(home && *home ? home : "/");
}

std::string TemporaryFolder(const AppState& state) {
    return state.TempDrive.empty() ? SystemTemporaryFolder() : state.TempDrive;
}

void MeasureDestination(AppCore& core) {
    AppState& s = core.state;
    s.DriveNumber = 0;
    if (s.DestPath.empty()) s.DestPath = DefaultDestination();
    s.FreeMB = MegabytesOf(Fs().FreeSpace(s.DestPath));
    if (!s.AutoMode) core.ui.SetText("Label7", std::to_string(s.FreeMB) + " MB");
    s.DiskSizeMB = MegabytesOf(Fs().DiskSize(s.DestPath));
}

bool DestinationIsFixed(const std::string& destPath) {
    return VolumeTypeOf(destPath) == VolumeType::Fixed;
}

void SetDestinationLabel(const std::string& destPath, const std::string& typed) {
    if (typed.empty()) return;
    const VolumeInfo v = VolumeOf(destPath, true);
    if (v.type != VolumeType::Removable || !v.labelKnown || typed == v.label) return;
    SetVolumeLabel(destPath, typed.substr(0, 11));
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    if (Fs().FileExists(dir + name)) return dir + name;
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(folder.empty() ? "." : folder, entries)) return "";
    for (const auto& e : entries)
        if (!e.isDirectory && SameTextAscii(e.name, name)) return dir + e.name;
    return "";
}

}  // namespace ok
