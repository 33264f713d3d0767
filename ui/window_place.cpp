/*
 * Fits a window's frame into its screen and keeps the window's saved state as one line of text.
 * FitToScreen measures or estimates the frame, FittedGeometry calculates with the frame included,
 * and the frame is taken off again for the resize. An Exception while reading or writing is
 * swallowed, so it costs no more than the stored place.
 */
#include "ui/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "app/safe_save.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/text_file.h"

namespace ok {

namespace {

const char kGeometryKey[] = "geometry=";

}  // namespace

QRect FittedGeometry(const QPoint& framePos, const QSize& client, const QMargins& frame, const QRect& available,
                     const QSize& minimum) {
    const int frameW = frame.left() + frame.right();
    const int frameH = frame.top() + frame.bottom();
    // The minimum is applied last and wins: with 1024 available and a frame of 8, a client width
    // of 1200 becomes 1016, but a minimum of 1100 makes it 1100, wider than the screen.
    const int width = std::max(std::min(client.width(), available.width() - frameW), minimum.width());
    const int height = std::max(std::min(client.height(), available.height() - frameH), minimum.height());
    QRect outer(framePos, QSize(width + frameW, height + frameH));
    // The right and bottom edges first, then the left and top ones: a window larger than the
    // screen keeps its title bar on it.
    if (outer.right() > available.right()) outer.moveRight(available.right());
    if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
    // In that case the frame is 1108 wide; moveRight put its left edge at -84, and this brings it
    // back to 0.
    if (outer.left() < available.left()) outer.moveLeft(available.left());
    if (outer.top() < available.top()) outer.moveTop(available.top());
    return outer;
}

void FitToScreen(QWidget* window) {
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QMargins frame;
    const QRect outerNow = window->frameGeometry();
    const QRect inner = window->geometry();
    // Equal rectangles on a visible window mean that no frame is known, so its size is estimated
    // as for a hidden one.
    if (window->isVisible() && outerNow != inner) {
        frame = QMargins(inner.left() - outerNow.left(), inner.top() - outerNow.top(), outerNow.right() - inner.right(),
                         outerNow.bottom() - inner.bottom());
    } else {
        // Not framed yet: room for a title bar and thin borders.
        const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
        frame = QMargins(4, std::max(title, 24) + 4, 4, 4);
    }
    const QRect outer =
        FittedGeometry(window->pos(), window->size(), frame, screen->availableGeometry(), window->minimumSize());
    // resize() takes the client size, without the frame.
    window->resize(outer.width() - frame.left() - frame.right(), outer.height() - frame.top() - frame.bottom());
    window->move(outer.topLeft());  // the frame's top-left corner
}

QByteArray ReadWindowPlace(const std::string& programDir) {
    const std::string path = programDir + kWindowPlaceFile;
    try {
        if (!Fs().FileExists(path)) return {};
        for (const std::string& line : ReadTextLines(path)) {
            if (line.rfind(kGeometryKey, 0) != 0) continue;
            // sizeof counts the terminating null too, so 9 characters are skipped. The first
            // matching line decides.
            return QByteArray::fromBase64(QByteArray::fromStdString(line.substr(sizeof kGeometryKey - 1)));
        }
    } catch (const Exception&) {
    }
    return {};
}

void SaveWindowPlace(const std::string& programDir, const QByteArray& geometry) {
    // Without a directory the path would be relative, and the file would land in the current one.
    if (programDir.empty()) return;
    try {
        // Base64 keeps the binary state on a single line, which becomes the file's whole content.
        ReplaceTextFile(programDir + kWindowPlaceFile, {kGeometryKey + geometry.toBase64().toStdString()});
    } catch (const Exception&) {
    }
}

}  // namespace ok
