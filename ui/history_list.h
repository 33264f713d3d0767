#pragma once
// The Restore tab's history of the opened archive's set: every backup of the set in the archive's
// folder (when it was made, full or changed, its files, whether it is complete), from which the
// user picks one and restores the set as it was then into a folder ("Restore as of..."). Shown
// below the file list of the opened archive when the set has more than one backup; the restore
// steps themselves stay as they are.
#include <QGroupBox>
#include <memory>
#include <string>
#include <thread>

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
    ~HistoryList() override;

    // Reads the history of the set whose segment firstSegment is on a thread of its own (every
    // backup's lists are read) and shows it when read (hidden when the set has one backup there,
    // or the folder cannot be read). historyShown tells that it was shown.
    void ShowHistoryOf(const std::string& firstSegment);
    void Clear();
    // Waits until a history being read is read (a restore is to open the segments it reads).
    void FinishReading();
    // A restore as of a backup is running.
    bool Running() const { return running_; }
    // The backup a row stands for (row from 0).
    const history::SetHistory& History() const { return history_; }

    QTreeWidget* list;
    QPushButton* restoreAsOf;
    QLabel* note;

signals:
    // A restore as of a backup ended; summary is what the user was told.
    void restoreEnded(const QString& summary);
    // The history asked for last was read (shown or not).
    void historyRead();

private:
    void Show(std::shared_ptr<history::SetHistory> read, const std::string& base, uint64_t request);
    void RestoreAsOfClick();
    void RowChosen();
    void Finished(const QString& summary);

    AppCore& core_;
    history::SetHistory history_;
    bool running_ = false;
    std::thread reader_;
    uint64_t request_ = 0;  // the last history asked for: an older one read later is dropped
};

}  // namespace ok
