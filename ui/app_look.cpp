#include "ui/app_look.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHash>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QStandardPaths>

namespace ok {

namespace {

bool ThemeInstalled(const QString& name) {
    for (const QString& folder : QIcon::themeSearchPaths())
        if (QFileInfo::exists(folder + "/" + name + "/index.theme")) return true;
    return false;
}

}  // namespace

QIcon ApplicationIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            i.addFile(QString(":/omni-keep/omni-keep-%1.png").arg(size), QSize(size, size));
        return i;
    }();
    return icon;
}

void SetUpApplicationLook() {
    QApplication::setWindowIcon(ApplicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("omni-keep"));

    // Icon themes live in the XDG data folders; some platforms search only the resources.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = QDir::cleanPath(data + "/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths << icons;
    }
    QIcon::setThemeSearchPaths(paths);
    // A session that names no theme gets hicolor, which holds application icons only: folders and
    // files would show no icons. A theme of the desktop's own fills in (the session's theme, when
    // it names one, keeps precedence). Set before any icon is looked up: lookups are cached.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
    if (QIcon::themeName() == QLatin1String("hicolor") || !ThemeInstalled(QIcon::themeName())) {
        for (const char* theme : {"Adwaita", "breeze", "oxygen", "gnome", "Tango"}) {
            if (!ThemeInstalled(QString::fromLatin1(theme))) continue;
            QIcon::setFallbackThemeName(QString::fromLatin1(theme));
            break;
        }
    }
}

QIcon ThemeIcon(const QString& name, QStyle::StandardPixmap fallback) {
    const QIcon themed = QIcon::fromTheme(name);
    if (!themed.isNull()) return themed;
    return QApplication::style()->standardIcon(fallback);
}

QIcon FileIconFor(const QString& fileName) {
    static QMimeDatabase mimes;
    static QHash<QString, QIcon> cache;
    const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    const QString name = type.iconName();
    const auto found = cache.constFind(name);
    if (found != cache.constEnd()) return *found;
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = ThemeIcon(QStringLiteral("text-x-generic"), QStyle::SP_FileIcon);
    cache.insert(name, icon);
    return icon;
}

void FitTitleOf(QMessageBox& box) {
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int needed = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 8 * titleFont.pointSize() + 120;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

}  // namespace ok
