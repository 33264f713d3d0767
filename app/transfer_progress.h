#pragma once
// What a run has done of what it has to do, for the counts the transfer window shows beside its
// percentage ("3 of 9,584 files, 12.4 of 153.0 MB"): the run's progress handlers tell it when a
// file begins and how far its coding is; it says when the window is due an update (at most ten
// times a second between files, so that a large file shows its bytes going while it is coded).
#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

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
    // Every file is done: the bytes done are the bytes to do, when those are known.
    void Finish();
    // Puts the counts into v.
    void Fill(TransferView& v) const;

    int64_t FilesDone() const { return filesDone_; }
    int64_t BytesDone() const;

private:
    using Clock = std::chrono::steady_clock;
    int64_t filesDone_ = 0, filesTotal_ = 0;
    int64_t bytesTotal_ = -1;
    int64_t finishedBytes_ = 0;  // of the files before the current one
    int64_t currentSize_ = 0;
    int32_t currentPercent_ = 0;
    Clock::time_point lastShown_{};
};

// The counts as the window shows them: "3 of 9,584 files, 12.4 of 153.0 MB" (megabytes of
// 1,048,576 bytes, one decimal); "12.4 MB" alone when the bytes to do are not known; "" when
// there are no files to count.
std::string TransferCountsText(const TransferView& v);
// A count with a comma between thousands: 9584 gives "9,584".
std::string GroupedCount(int64_t n);

}  // namespace ok
