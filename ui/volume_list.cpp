#include "ui/volume_list.h"

#include <QStorageInfo>
#include <algorithm>

namespace ok {

namespace {

QString WithSlash(QString path) {
    if (!path.endsWith('/')) path += '/';
    return path;
}

}  // namespace

bool IsUserMountPoint(const QString& mountPoint) {
    const QString m = WithSlash(mountPoint);
    if (m == "/" || m == "/home/") return true;
    for (const char* prefix : {"/media/", "/run/media/", "/mnt/"})
        if (m.startsWith(prefix) && m.size() > static_cast<qsizetype>(qstrlen(prefix))) return true;
    return false;
}

// The one place that asks the system for its volumes; the platform layer's own volume list
// replaces this when it offers one.
std::vector<VolumeEntry> UserVolumes() {
    std::vector<VolumeEntry> out;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid() || !IsUserMountPoint(info.rootPath())) continue;
        VolumeEntry e;
        e.mountPoint = WithSlash(info.rootPath());
        if (std::any_of(out.begin(), out.end(), [&](const VolumeEntry& v) { return v.mountPoint == e.mountPoint; }))
            continue;
        e.label = info.name();
        out.push_back(e);
    }
    if (std::none_of(out.begin(), out.end(), [](const VolumeEntry& v) { return v.mountPoint == "/"; }))
        out.push_back(VolumeEntry{"/", QString(), QString()});
    std::sort(out.begin(), out.end(), [](const VolumeEntry& a, const VolumeEntry& b) { return a.mountPoint < b.mountPoint; });
    for (VolumeEntry& e : out) e.display = e.label.isEmpty() ? e.mountPoint : e.mountPoint + "  [" + e.label + "]";
    return out;
}

int VolumeIndexFor(const std::vector<VolumeEntry>& volumes, const QString& path) {
    const QString p = WithSlash(path);
    int best = -1;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const QString& m = volumes[i].mountPoint;
        if (p.startsWith(m) && (best < 0 || m.size() > volumes[static_cast<size_t>(best)].mountPoint.size()))
            best = static_cast<int>(i);
    }
    return best;
}

}  // namespace ok
