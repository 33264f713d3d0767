/*
 * Keeps the bytes of finished files apart from the size and percent of the current one, so the
 * bytes done can be worked out at any moment. Start comes first, then BeginFile and Progress for
 * the files in turn, then Finish. Fill copies the counts into a view, which TransferCountsText
 * turns into words.
 */
#include "app/transfer_progress.h"

#include <algorithm>
#include <cstdio>

#include "platform/file_system.h"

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
    *this = TransferProgress{};
    filesTotal_ = std::max<int64_t>(files, 0);
    bytesTotal_ = bytes;
}

void TransferProgress::BeginFile(int64_t size) {
    // The file before counts at its full size, whatever percent it last reported; for the first
    // file this adds 0.
    finishedBytes_ += currentSize_;
    currentSize_ = std::max<int64_t>(size, 0);
    currentPercent_ = 0;
    ++filesDone_;
    // Restarting the clock here means that a file coded in under 100 ms asks for no update of its
    // own.
    lastShown_ = Clock::now();
}

bool TransferProgress::Progress(int32_t percent) {
    if (percent < 0) return false;
    currentPercent_ = std::min(percent, 100);
    const Clock::time_point now = Clock::now();
    if (now - lastShown_ < kUpdateInterval) return false;
    lastShown_ = now;
    return true;
}

void TransferProgress::Finish() {
    finishedBytes_ += currentSize_;
    currentSize_ = 0;
    currentPercent_ = 0;
    if (bytesTotal_ >= 0) finishedBytes_ = bytesTotal_;
}

int64_t TransferProgress::BytesDone() const {
    // Multiplies before dividing, as integers need: 2,000 bytes at 37 percent give 740, while 37 /
    // 100 first would give 0.
    const int64_t done = finishedBytes_ + currentSize_ * currentPercent_ / 100;
    return bytesTotal_ >= 0 ? std::min(done, bytesTotal_) : done;
}

void TransferProgress::Fill(TransferView& v) const {
    v.filesDone = std::min(filesDone_, filesTotal_);
    v.filesTotal = filesTotal_;
    v.bytesDone = BytesDone();
    v.bytesTotal = bytesTotal_;
}

std::string GroupedCount(int64_t n) {
    std::string digits = std::to_string(std::max<int64_t>(n, 0));
    // Works from the right: 1234567 gets a comma at index 4, then i is 4 and the next goes in at
    // 1, giving 1,234,567.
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

}  // namespace ok
