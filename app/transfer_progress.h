#pragma once
// What a run has done of what it has to do, for the transfer window's bar and the counts beside it
// ("3 of 9,584 files, 12.4 of 153.0 MB"): the run's progress handlers tell it when a file begins
// and how far it is; it says when the window is due an update (at most ten times a second between
// files, so that a large file shows its bytes going while it is done). The bar and the megabytes
// are one measure: the bytes done of the bytes to do (the files begun of the files to do when the
// bytes are not known), and both end full.
//
// The bytes done are counted in one of three ways:
//   - by default, a file's bytes as its coding goes (Progress);
//   - a backup's, as they reach the archive: the files begun since the last archive block was
//     written count as that block is written (BlockProgress, BlockWritten), since the coding of a
//     file may have been done ahead, on another core, before the file's turn;
//   - a restore's, as the run measures them itself (SetBytesDone).
#include <chrono>
#include <cstdint>
#include <string>

#include "app/run_events.h"
#include "app/user_interface.h"

namespace ok {

class TransferProgress {
public:
    // The run has files to do, of bytes in all (-1: not known).
    void Start(int64_t files, int64_t bytes);
    // A file of size bytes (-1: not known) begins; the one before is done.
    void BeginFile(int64_t size);
    // The current file's coding has reached percent (0 to 100). True when the window is due an
    // update.
    bool Progress(int32_t percent);
    // From now on the bytes count as the archive blocks that hold them are written.
    void CountWrittenBlocks();
    // The archive block being written is percent written (0 to 100); true when an update is due.
    bool BlockProgress(int32_t percent);
    // The archive block holding the files begun since the last one is written.
    void BlockWritten();
    // The run's own measure of the bytes done (from now on the only one).
    void SetBytesDone(int64_t bytes);
    // Every file is done: the bytes done are the bytes to do, when those are known, and the bar
    // is full.
    void Finish();
    // Puts the counts and the bar's percentage into v.
    void Fill(TransferView& v) const;
    // The counts and the bar's percentage as a Progress event of run, current the file being done.
    RunEvent Counts(RunKind run, std::string current) const;

    int64_t FilesDone() const { return filesDone_; }
    int64_t BytesDone() const;
    int32_t CurrentPercent() const { return currentPercent_; }
    // The bar: bytes done of bytes to do, else files begun of files to do, in whole percent.
    int32_t Percent() const;

private:
    using Clock = std::chrono::steady_clock;
    bool Due();
    enum class Counting { Coding, WrittenBlocks, Measured };
    Counting counting_ = Counting::Coding;
    int64_t filesDone_ = 0, filesTotal_ = 0;
    int64_t bytesTotal_ = -1;
    int64_t finishedBytes_ = 0;  // of the files before the current one (written blocks)
    int64_t currentSize_ = 0;    // the current file's (the files waiting for their block)
    int32_t currentPercent_ = 0;
    int32_t blockPercent_ = 0;
    int64_t measured_ = 0;
    bool finished_ = false;
    Clock::time_point lastShown_{};
};

// What a run's event changes in the transfer window's view: a Progress event brings the counts,
// the bar and the file being done (when it names one); the Finished event of a run that went to
// its end (Done, Incomplete) its end text (RunEndText). True when it changed the view; every other
// event leaves it alone (the window's button and close box are set by the run).
bool FoldIntoTransfer(const RunEvent& e, TransferView& v);

// The counts as the window shows them: "3 of 9,584 files, 12.4 of 153.0 MB" (megabytes of
// 1,048,576 bytes, one decimal); "12.4 MB" alone when the bytes to do are not known; "" when
// there are no files to count.
std::string TransferCountsText(const TransferView& v);
// A count with a comma between thousands: 9584 gives "9,584".
std::string GroupedCount(int64_t n);
// The time still needed as the window shows it: "0:17 left", "12:05 left", "1:02:09 left".
std::string TimeLeftText(int64_t seconds);

}  // namespace ok
