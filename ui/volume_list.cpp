/*
 * Turns the platform's volumes into entries ready for a chooser and finds the entry a path belongs
 * to. Both sides of that lookup pass through WithSlash, so the prefix test compares whole
 * directory names.
 */
#include "ui/volume_list.h"

#include "platform/volumes.h"

namespace ok {

namespace {

// Adds a slash only where none ends the path; an empty path becomes "/".
QString WithSlash(QString path) {
    if (!path.endsWith('/')) path += '/';
    return path;
}

QString IconNameFor(VolumeType type) {
    switch (type) {
        case VolumeType::Removable: return QStringLiteral("drive-removable-media");
        case VolumeType::Network: return QStringLiteral("folder-remote");
        case VolumeType::Optical: return QStringLiteral("media-optical");
        default: return QStringLiteral("drive-harddisk");
    }
}

}  // namespace

std::vector<VolumeEntry> UserVolumes() {
    std::vector<VolumeEntry> out;
    for (const VolumeInfo& v : ListUserVolumes()) {
        VolumeEntry e;
        e.mountPoint = WithSlash(QString::fromStdString(v.mountPoint));
        e.label = QString::fromStdString(v.label);
        e.display = e.label.isEmpty() ? e.mountPoint : e.mountPoint + "  [" + e.label + "]";
        e.iconName = IconNameFor(v.type);
        out.push_back(e);
    }
    if (out.empty()) out.push_back(VolumeEntry{"/", QString(), "/", IconNameFor(VolumeType::Fixed)});
    return out;
}

int VolumeIndexFor(const std::vector<VolumeEntry>& volumes, const QString& path) {
    const QString p = WithSlash(path);
    int best = -1;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const QString& m = volumes[i].mountPoint;
        // The slash keeps "/media/usb2/" from matching "/media/usb/". For "/home/ann", both "/"
        // and "/home/" match and the longer one wins; between equal lengths the first stays.
        if (p.startsWith(m) && (best < 0 || m.size() > volumes[static_cast<size_t>(best)].mountPoint.size()))
            best = static_cast<int>(i);
    }
    return best;
}

}  // namespace ok
