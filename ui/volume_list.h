#pragma once
// The volumes a user sees in a drive chooser: the root, the home file system and whatever is
// mounted under /media, /run/media and /mnt, each shown by its mount point and label.
#include <QString>
#include <vector>

namespace ok {

struct VolumeEntry {
    QString mountPoint;  // with exactly one trailing '/'
    QString label;       // the file system's label, may be empty
    QString display;     // what a chooser shows: the mount point, and the label in brackets
    QString iconName;    // the icon theme's name for its kind of volume ("drive-harddisk", ...)
};

// The volumes to list (the platform's volume list), sorted by mount point, the root first. Never
// empty: the root is always listed, also when the mount table cannot be read.
std::vector<VolumeEntry> UserVolumes();

// The entry of volumes whose mount point holds path (the longest matching mount point); -1 when
// none does.
int VolumeIndexFor(const std::vector<VolumeEntry>& volumes, const QString& path);

}  // namespace ok
