/*
 * Keeps the running counts of a transfer and turns them into a percentage, view fields and short
 * texts. Callers feed in file sizes and percents; BytesDone adds the part reached of the current
 * size to the finished bytes, or takes the run's own measure, as the counting mode says. Fill and
 * Counts take their bytes from it, and so does Percent when a total is known, so the bar and the
 * megabytes agree. Start comes first, as it resets all but the mode, and Finish last.
 * FoldIntoTransfer goes the other way, from an event back into a view.
 */
#include "app/transfer_progress.h"

#include <algorithm>
#include <cstdio>

namespace ok {

namespace {

constexpr auto kUpdateInterval = std::chrono::milliseconds(100);

std::string Megabytes(int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(std::max<int64_t>(bytes, 0)) / 1048576.0);
    return text;
}

}  // namespace

void TransferProgress::Start(int64_t files, int64_t bytes) {
    // The mode outlives the reset below, so CountWrittenBlocks may be called before Start.
    const Counting counting = counting_;
    *this = TransferProgress{};
    counting_ = counting;
    filesTotal_ = std::max<int64_t>(files, 0);
    bytesTotal_ = bytes;
}

void TransferProgress::BeginFile(int64_t size) {
    const int64_t bytes = std::max<int64_t>(size, 0);
    if (counting_ == Counting::WrittenBlocks) {
        currentSize_ += bytes;  // waits for its block
    } else {
        // The file before counts whole from here, whatever percent it last reported.
        finishedBytes_ += currentSize_;
        currentSize_ = bytes;
    }
    currentPercent_ = 0;
    ++filesDone_;
    // Restarts the interval, so a file done within 100 ms brings no update of its own through
    // Progress.
    lastShown_ = Clock::now();
}

bool TransferProgress::Due() {
    const Clock::time_point now = Clock::now();
    // A refused call leaves lastShown_ alone; otherwise frequent calls would keep putting the next
    // update off.
    if (now - lastShown_ < kUpdateInterval) return false;
    lastShown_ = now;
    return true;
}

bool TransferProgress::Progress(int32_t percent) {
    if (percent < 0) return false;
    currentPercent_ = std::min(percent, 100);
    return Due();
}

void TransferProgress::CountWrittenBlocks() { counting_ = Counting::WrittenBlocks; }

bool TransferProgress::BlockProgress(int32_t percent) {
    if (percent < 0) return false;
    blockPercent_ = std::min(percent, 100);
    return Due();
}

void TransferProgress::BlockWritten() {
    // In the other modes currentSize_ is a file still being done, which must not count as finished
    // here.
    if (counting_ != Counting::WrittenBlocks) return;
    finishedBytes_ += currentSize_;
    currentSize_ = 0;
    blockPercent_ = 0;
}

void TransferProgress::SetBytesDone(int64_t bytes) {
    counting_ = Counting::Measured;
    measured_ = std::max<int64_t>(bytes, 0);
}

void TransferProgress::Finish() {
    finishedBytes_ += currentSize_;
    currentSize_ = 0;
    currentPercent_ = 0;
    blockPercent_ = 0;
    if (counting_ == Counting::Measured) finishedBytes_ = measured_;
    // Leaving Measured makes BytesDone read finishedBytes_, which the next line sets to the total
    // when that is known.
    counting_ = Counting::Coding;
    if (bytesTotal_ >= 0) finishedBytes_ = bytesTotal_;
    finished_ = true;
}

int64_t TransferProgress::BytesDone() const {
    int64_t done = finishedBytes_;
    switch (counting_) {
        // Multiplied before dividing, since percent / 100 alone would be 0 in whole numbers: 2000
        // bytes at 25 percent add 500.
        case Counting::Coding: done += currentSize_ * currentPercent_ / 100; break;
        case Counting::WrittenBlocks: done += currentSize_ * blockPercent_ / 100; break;
        case Counting::Measured: done = measured_; break;
    }
    return bytesTotal_ >= 0 ? std::min(done, bytesTotal_) : done;
}

int32_t TransferProgress::Percent() const {
    // Without this a run with no bytes and no files to do would end at 0, as whole stays 0 below.
    if (finished_) return 100;
    int64_t part = 0, whole = 0;
    if (bytesTotal_ > 0) {
        part = BytesDone();
        whole = bytesTotal_;
    } else if (filesTotal_ > 0) {
        part = std::min(filesDone_, filesTotal_);
        whole = filesTotal_;
    }
    if (whole <= 0) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(part * 100 / whole, 0, 100));
}

void TransferProgress::Fill(TransferView& v) const {
    v.filesDone = std::min(filesDone_, filesTotal_);
    v.filesTotal = filesTotal_;
    v.bytesDone = BytesDone();
    v.bytesTotal = bytesTotal_;
    v.progress = Percent();
}

RunEvent TransferProgress::Counts(RunKind run, std::string current) const {
    TransferView v;
    Fill(v);
    RunEvent e = RunEvent::Counts(run, v.filesDone, v.filesTotal, v.bytesDone, v.bytesTotal, std::move(current));
    e.percent = v.progress;
    return e;
}

bool FoldIntoTransfer(const RunEvent& e, TransferView& v) {
    if (e.kind == RunEventKind::Finished && (e.status == RunStatus::Done || e.status == RunStatus::Incomplete)) {
        v.text = RunEndText(e);
        return true;
    }
    if (e.kind != RunEventKind::Progress) return false;
    v.filesDone = e.filesDone;
    v.filesTotal = e.filesTotal;
    v.bytesDone = e.bytesDone;
    v.bytesTotal = e.bytesTotal;
    v.progress = e.percent;
    if (!e.path.empty()) v.text = e.path;
    return true;
}

std::string GroupedCount(int64_t n) {
    std::string digits = std::to_string(std::max<int64_t>(n, 0));
    // Works from the right, so an inserted comma never shifts a place still to come: 1234567 has i
    // = 7 and becomes 1234,567, then i = 4 makes it 1,234,567, and i = 1 ends the loop.
    for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

std::string TransferCountsText(const TransferView& v) {
    if (v.filesTotal <= 0) return "";
    std::string text = GroupedCount(v.filesDone) + " of " + GroupedCount(v.filesTotal) +
                       (v.filesTotal == 1 ? " file, " : " files, ");
    if (v.bytesTotal >= 0) text += Megabytes(v.bytesDone) + " of " + Megabytes(v.bytesTotal) + " MB";
    else text += Megabytes(v.bytesDone) + " MB";
    return text;
}

std::string TimeLeftText(int64_t seconds) {
    const int64_t s = std::max<int64_t>(seconds, 0);
    char text[48];
    // 3729 seconds give 1, 62 % 60 = 2 and 9, so "1:02:09 left"; below an hour the minutes lead
    // and are not padded.
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld left", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld left", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

}  // namespace ok
