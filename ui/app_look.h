#pragma once
// How the program looks on the desktop: the application icon of its own (window icon and the
// desktop entry's), the desktop entry it belongs to, and the icons of the desktop's icon theme
// for files, folders and volumes.
#include <QIcon>
#include <QString>
#include <QStyle>

class QFileInfo;
class QMessageBox;

namespace ok {

// Once, right after the QApplication is made and before any window: the window icon, the desktop
// entry ("omni-keep"), and an icon theme to fall back on when the session names none (a bare X
// server, a window manager without a desktop): the first installed of Adwaita, breeze, oxygen,
// gnome, Tango; the theme's folders are searched in the XDG data folders too.
void SetUpApplicationLook();

// The program's own icon, from its resources (every size of the packaged icon).
QIcon ApplicationIcon();

// The theme's icon of that name; the style's standard icon when the theme has none.
QIcon ThemeIcon(const QString& name, QStyle::StandardPixmap fallback);
// The theme's icon of a file by its name's MIME type (no content is read), as the file managers
// show it; the generic file icon when the theme has none. Cached by icon name.
QIcon FileIconFor(const QString& fileName);

// Window managers cut a title that is wider than its window ("Cor... eep"): the box is made wide
// enough for its title, the window's icon and its title-bar buttons.
void FitTitleOf(QMessageBox& box);

}  // namespace ok
