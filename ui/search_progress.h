#pragma once
// The window that shows a running file search of the Omni-Keep step (Tsearchprogress): how many
// files the walk has listed, how many of them are tested and how many were found, with a Stop
// button. It is modal to the main window while the search runs on the window thread, so that
// nothing else can be started meanwhile; its close box stops the search too.
#include <QDialog>

#include "search/file_search.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace ok {

class Tsearchprogress : public QDialog {
    Q_OBJECT
public:
    Tsearchprogress(const QString& drive, QWidget* parent);

    // Shows p; returns false once the user has asked to stop.
    bool Show(const SearchProgress& p);
    bool Stopped() const { return stopped_; }
    // Asks the search to stop at its next report.
    void Stop();

    QLabel* SearchText;
    QProgressBar* SearchBar;
    QPushButton* StopSearch;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString drive_;
    bool stopped_ = false;
};

// The text of the window for p ("Looking through /home: 12,345 files", then "Testing 1,234 of
// 12,345 files: 56 found").
QString SearchProgressText(const QString& drive, const SearchProgress& p);

}  // namespace ok
