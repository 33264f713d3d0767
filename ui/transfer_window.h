#pragma once
// The transfer window (Ttransform, "transform", title "Omni-Keep© Transfer Status"): progress bar
// with the files and megabytes done beside it (TransferCounts), the `backing` text, a busy
// animation and one wide button, "Abort" while a run goes and "OK" or "Validate" at its end.
// Fixed size, no close button while a run goes: the run decides when it closes. A run that ended
// in an error gives it a close box, which closes it (its Abort button only hides itself then).
// Created afresh for every run.
#include <QDialog>
#include <QElapsedTimer>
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
    QLabel* counts;  // TransferCounts: "3 of 9,584 files, 12.4 of 153.0 MB"
    QLabel* backing;
    BusyIndicator* AnimatedSymbol1;
    QPushButton* transbtn;

    // Shows view: progress, text, the button's caption and whether it is shown.
    void Apply(const TransferView& view);
    // The full text of `backing` (the label shows long paths shortened in the middle).
    const std::string& BackingText() const { return text_; }
    // Closes the window for good (its own close requests are refused, or passed on as
    // closeRequested once it is closable).
    void CloseWindow();
    // The window has a close box (the run ended in an error).
    bool Closable() const { return closable_; }

signals:
    // transbtn was pressed.
    void buttonClicked();
    // The close box (or Escape) of a closable window: the program closes it (CloseTransfer).
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowText();
    std::string text_;
    // The time still needed, from the rate since the first bytes were done.
    QString TimeLeft(const TransferView& view);
    QElapsedTimer since_;
    int64_t bytesAtStart_ = -1;
    bool closing_ = false;
    bool closable_ = false;
};

}  // namespace ok
