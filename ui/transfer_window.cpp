/*
 * Builds the status window of a transfer and repaints it from each TransferView handed to Apply,
 * which also works out the remaining time. User actions leave only as signals: the button emits
 * buttonClicked, and Escape or the close box emits closeRequested once the window is closable.
 * Neither closes it directly, because closeEvent refuses until CloseWindow has set closing_. The
 * full text stays in text_, so the shortened label can be rebuilt after a resize.
 */
#include "ui/transfer_window.h"

#include <QCloseEvent>
#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/transfer_progress.h"
#include "ui/busy_indicator.h"

namespace ok {

Ttransform::Ttransform(QWidget* parent) : QDialog(parent) {
    setObjectName("transform");
    setWindowTitle(QString::fromUtf8("Omni-Keep\u00a9 Transfer Status"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);

    ProgressBar2 = new QProgressBar(this);
    ProgressBar2->setObjectName("ProgressBar2");
    ProgressBar2->setRange(0, 100);
    ProgressBar2->setValue(0);
    counts = new QLabel(this);
    counts->setObjectName("TransferCounts");
    counts->setVisible(false);
    backing = new QLabel(this);
    backing->setObjectName("backing");
    backing->setFrameShape(QFrame::Panel);
    backing->setFrameShadow(QFrame::Sunken);
    backing->setMinimumHeight(backing->fontMetrics().height() + 8);
    // With an ignored width, a long path can't widen the layout; ShowText fits the text to the
    // label instead.
    backing->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    backing->setTextInteractionFlags(Qt::NoTextInteraction);
    AnimatedSymbol1 = new BusyIndicator(this);
    AnimatedSymbol1->setFixedSize(40, 40);
    transbtn = new QPushButton(tr("Abort"), this);
    transbtn->setObjectName("transbtn");
    // Keeps Enter from pressing Abort, which an auto-default button in a dialog would allow.
    transbtn->setAutoDefault(false);
    transbtn->setMinimumHeight(30);

    auto* top = new QHBoxLayout;
    top->addWidget(AnimatedSymbol1, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->addWidget(ProgressBar2);
    right->addWidget(counts);
    right->addWidget(backing);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(4);
    layout->addWidget(transbtn);
    connect(transbtn, &QPushButton::clicked, this, &Ttransform::buttonClicked);

    // A layout gives hidden widgets no room, so the label must be visible while sizeHint is taken,
    // or the fixed height would be too small for it later.
    counts->setText(" ");  // the room it takes once shown
    counts->setVisible(true);
    setFixedSize(460, sizeHint().height());
    counts->setVisible(false);
    AnimatedSymbol1->Start();
}

void Ttransform::Apply(const TransferView& view) {
    // QProgressBar ignores a value outside its range, so 130 would leave the old position
    // standing; clamped, it shows 100.
    ProgressBar2->setValue(std::clamp(view.progress, 0, 100));
    text_ = view.text;
    ShowText();
    QString countsText = QString::fromStdString(TransferCountsText(view));
    const QString left = TimeLeft(view);
    if (!left.isEmpty()) countsText += QStringLiteral(", ") + left;
    counts->setText(countsText);
    counts->setVisible(!countsText.isEmpty());
    transbtn->setText(QString::fromStdString(view.buttonCaption));
    transbtn->setVisible(view.buttonVisible);
    // closable_ is never reset, so the flags change only once. The position is read before that
    // change, for move to restore.
    if (view.closable && !closable_) {
        closable_ = true;
        const bool shown = isVisible();
        const QPoint at = pos();
        setWindowFlags(windowFlags() | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
        if (shown) {  // changing the flags hides a window
            move(at);
            show();
        }
    }
    // The animation turns while the run goes; it rests once the run has ended.
    if (view.buttonCaption == "Abort" && !view.closable) AnimatedSymbol1->Start();
    else AnimatedSymbol1->Stop();
}

QString Ttransform::TimeLeft(const TransferView& view) {
    // While the run goes, and once it has done some bytes of a known total for a second.
    if (view.button != TransferButton::Abort || view.closable || view.bytesTotal <= 0) return QString();
    // The first view that gets here only sets the baseline, so bytes done earlier don't inflate
    // the rate.
    if (bytesAtStart_ < 0) {
        bytesAtStart_ = view.bytesDone;
        since_.start();
        return QString();
    }
    const double seconds = static_cast<double>(since_.elapsed()) / 1000.0;
    const double done = static_cast<double>(view.bytesDone - bytesAtStart_);
    if (seconds < 1.0 || done <= 0) return QString();
    // Remaining bytes divided by the rate since the baseline. With a baseline of 10 MB and 30 of
    // 100 MB done after 4 s, that is 70 * 4 / 20 = 14 s. The max keeps the result at zero if more
    // than the total is done.
    const double left = static_cast<double>(std::max<int64_t>(0, view.bytesTotal - view.bytesDone)) * seconds / done;
    return QString::fromStdString(TimeLeftText(static_cast<int64_t>(left + 0.5)));
}

void Ttransform::ShowText() {
    const QString full = QString::fromStdString(text_);
    const int room = std::max(20, backing->contentsRect().width() - 8);
    backing->setText(backing->fontMetrics().elidedText(full, Qt::ElideMiddle, room));
    backing->setToolTip(full);
}

void Ttransform::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ShowText();
}

void Ttransform::CloseWindow() {
    // Must be set before close(), which runs closeEvent at once and would be refused otherwise.
    closing_ = true;
    AnimatedSymbol1->Stop();
    close();
}

void Ttransform::keyPressEvent(QKeyEvent* event) {
    // Handled here because QDialog answers Escape with reject(), which would dismiss the window
    // during a run.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (closable_) emit closeRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Ttransform::closeEvent(QCloseEvent* event) {
    if (!closing_) {
        event->ignore();
        if (closable_) emit closeRequested();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace ok
