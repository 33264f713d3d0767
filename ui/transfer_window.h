#pragma once
// The transfer window (Ttransform, "transform", title "Omni-Keep© Transfer Status"): progress bar,
// the `backing` text, a busy animation and one wide button, "Abort" while a run goes and "OK" or
// "Validate" at its end. Fixed size, no close button: the run decides when it closes. Created
// afresh for every run.
#include <QDialog>
#include <string>

#include "app/user_interface.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ok {

class BusyIndicator;

class Ttransform : public QDialog {
    Q_OBJECT
public:
    explicit Ttransform(QWidget* parent = nullptr);

    QProgressBar* ProgressBar2;
    QLabel* backing;
    BusyIndicator* AnimatedSymbol1;
    QPushButton* transbtn;

    // Shows view: progress, text, the button's caption and whether it is shown.
    void Apply(const TransferView& view);
    // The full text of `backing` (the label shows long paths shortened in the middle).
    const std::string& BackingText() const { return text_; }
    // Closes the window for good (its own close requests are refused).
    void CloseWindow();

signals:
    // transbtn was pressed.
    void buttonClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowText();
    std::string text_;
    bool closing_ = false;
};

}  // namespace ok
