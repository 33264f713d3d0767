#pragma once
// The Restore tab's history of the opened archive's set: every backup of the set in the archive's
// folder (when it was made, full or changed, its files, whether it is complete), from which the
// user picks one and restores the set as it was then into a folder ("Restore as of..."). Shown
// below the file list of the opened archive when the set has more than one backup; the restore
// steps themselves stay as they are.
#include <QGroupBox>
#include <string>

#include "restore/history.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace ok {

class AppCore;

class HistoryList : public QGroupBox {
    Q_OBJECT
public:
    HistoryList(AppCore& core, QWidget* parent);

    // Reads the history of the set whose segment firstSegment is and shows it (hidden when the set
    // has one backup there, or the folder cannot be read).
    void ShowHistoryOf(const std::string& firstSegment);
    void Clear();
    // The backup a row stands for (row from 0).
    const history::SetHistory& History() const { return history_; }

    QTreeWidget* list;
    QPushButton* restoreAsOf;
    QLabel* note;

signals:
    // A restore as of a backup ended; summary is what the user was told.
    void restoreEnded(const QString& summary);

private:
    void RestoreAsOfClick();
    void RowChosen();
    void Finished(const QString& summary);

    AppCore& core_;
    history::SetHistory history_;
    bool running_ = false;
};

}  // namespace ok
