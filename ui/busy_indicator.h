#pragma once
// The transfer window's busy animation (AnimatedSymbol1), drawn by Qt: a ring of spokes that
// turns while a run goes. No clip file is needed.
#include <QTimer>
#include <QWidget>

namespace ok {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    void Start();
    void Stop();
    bool Running() const { return timer_.isActive(); }
    QSize sizeHint() const override { return QSize(40, 40); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer_;
    int step_ = 0;
};

}  // namespace ok
