#pragma once
// Where the main window opens: the size and place it had when it was last closed, kept in
// ProgramDir + "window.ini", always fitted to the screen it opens on, so that its title bar and
// its edges are within reach (also at a high scale factor, where the screen is small in the
// window's units).
#include <QByteArray>
#include <QMargins>
#include <QRect>
#include <string>

class QWidget;

namespace ok {

inline constexpr const char* kWindowPlaceFile = "window.ini";

// The frame geometry (title bar and borders included, as `frame` adds them around the client
// area) of a window whose frame's top-left corner is at framePos and whose client area has the
// size `client`, moved and if need be shrunk so that the whole frame lies within `available`.
// The client size never goes below `minimum`; a window that cannot shrink enough keeps its
// title bar on the screen.
QRect FittedGeometry(const QPoint& framePos, const QSize& client, const QMargins& frame, const QRect& available,
                     const QSize& minimum);

// Fits the top-level window to the available area of its screen (see FittedGeometry), with the
// frame the window system gives it, or a title bar's height when it is not shown yet.
void FitToScreen(QWidget* window);

// The window's saved state (QWidget::saveGeometry) in the file's "geometry=" line; empty when the
// file is missing or unreadable.
QByteArray ReadWindowPlace(const std::string& programDir);
// Writes it; failures are ignored (the window just opens at its default place next time).
void SaveWindowPlace(const std::string& programDir, const QByteArray& geometry);

}  // namespace ok
