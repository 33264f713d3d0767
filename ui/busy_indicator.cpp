/*
 * Draws a ring of fading spokes and turns it by a timer that advances a step counter and asks for
 * a repaint. The timer's active state is also the only record of whether the animation runs, so
 * painting reads it directly.
 */
#include "ui/busy_indicator.h"

#include <QPainter>
#include <algorithm>

namespace ok {

namespace {
constexpr int kSpokes = 12;
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName("AnimatedSymbol1");
    // Twelve steps of 80 ms make one turn in 960 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BusyIndicator::Start() {
    if (!timer_.isActive()) timer_.start();
}

void BusyIndicator::Stop() {
    timer_.stop();
    // With the timer stopped nothing else would ask for the repaint that dims the spokes.
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const double outer = side / 2.0 - 1, inner = outer * 0.45;
    QColor color = palette().color(QPalette::Highlight);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the darkest; the others fade behind it. Stopped, all
        // spokes show evenly dim.
        const int age = (step_ - i + kSpokes) % kSpokes;
        // With step_ 0, spoke 0 has age 0 and alpha 1.0, spoke 11 has age 1 and about 0.93, and
        // spoke 1 has age 11 and about 0.22.
        color.setAlphaF(timer_.isActive() ? 1.0 - age / double(kSpokes) * 0.85 : 0.25);
        p.setPen(QPen(color, std::max(2.0, side / 12.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.rotate(360.0 / kSpokes);
    }
}

}  // namespace ok
