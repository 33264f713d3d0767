/*
 * Keeps one status line current on a terminal while work goes on. Begin starts the clock and a
 * ticker thread, Update stores new counts, and both Update and the ticker call Draw, which derives
 * rate and remaining time from recent samples and has ProgressText lay out the line. One mutex
 * guards the counts, samples and drawing flags across these threads. End stops and joins the
 * ticker, after which Begin may start another run.
 */
#include "tools/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "app/transfer_progress.h"
#include "platform/std_streams.h"
#include "tools/output_text.h"

namespace okcli {

namespace {

constexpr auto kMinInterval = std::chrono::milliseconds(100);  // at most ten lines a second
constexpr auto kMaxInterval = std::chrono::seconds(1);         // the clock moves at least this often
constexpr auto kRateWindow = std::chrono::seconds(10);         // the rate is that of the last seconds
constexpr auto kSampleSpacing = std::chrono::milliseconds(200);
constexpr size_t kFallbackWidth = 80;
constexpr size_t kMinNameWidth = 12;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::string ProgressText(const ProgressCounts& c, double elapsed, double rate, double eta, size_t width) {
    std::string line = "[" + ClockText(elapsed) + "]";
    if (c.filesTotal > 0) {
        // Files stand in when the byte total is unknown or zero, which also avoids a division by
        // zero.
        double fraction = c.bytesTotal > 0 ? static_cast<double>(c.bytesDone) / static_cast<double>(c.bytesTotal)
                                           : static_cast<double>(c.filesDone) / static_cast<double>(c.filesTotal);
        fraction = std::clamp(fraction, 0.0, 1.0);
        line += " " + std::to_string(static_cast<int>(fraction * 100.0)) + "%";
    }
    line += "  " + ok::GroupedCount(c.filesDone);
    if (c.filesTotal > 0) line += " of " + ok::GroupedCount(c.filesTotal);
    line += c.filesTotal == 1 ? " file" : " files";
    line += "  " + HumanBytes(c.bytesDone);
    if (c.bytesTotal >= 0) line += " of " + HumanBytes(c.bytesTotal);
    if (rate >= 0) line += "  " + HumanBytes(static_cast<int64_t>(rate)) + "/s";
    // Rounded up, so a remaining fraction of a second reads 0:01 and not 0:00.
    if (eta >= 0) line += "  ETA " + ClockText(std::ceil(eta));
    if (line.size() >= width) return line.substr(0, width);
    // The name gets what is left after two spaces: at width 80 with 60 used, 18 columns. With
    // fewer than 12 left for it, it is omitted.
    if (!c.current.empty() && width - line.size() >= kMinNameWidth + 2)
        line += "  " + TerminalSafe(c.current, width - line.size() - 2);
    return line;
}

ProgressLine::ProgressLine(int fd, bool enabled) : fd_(fd), shown_(enabled && ok::IsControllableTerminal(fd)) {}

ProgressLine::~ProgressLine() { End(); }

void ProgressLine::Begin(const std::string& what) {
    if (!shown_) return;
    std::unique_lock lock(mutex_);
    what_ = what;
    // A second Begin during a run only changes the label; clock, samples and thread carry on.
    if (running_) return;
    running_ = true;
    haveCounts_ = false;
    samples_.clear();
    started_ = Clock::now();
    Draw(started_);
    lock.unlock();
    ticker_ = std::thread([this] { Tick(); });
}

void ProgressLine::Update(const ProgressCounts& counts) {
    if (!shown_) return;
    std::lock_guard lock(mutex_);
    if (!running_) return;
    const Clock::time_point now = Clock::now();
    counts_ = counts;
    haveCounts_ = true;
    // Calls less than 200 ms after the last sample update the counts but add none, which keeps the
    // deque to about fifty entries. Trimming leaves at least two, so a rate can still be had after
    // a long pause.
    if (samples_.empty() || now - samples_.back().at >= kSampleSpacing)
        samples_.push_back({now, counts.bytesDone, counts.filesDone});
    while (samples_.size() > 2 && now - samples_.front().at > kRateWindow) samples_.pop_front();
    // Set before drawing because Draw resets it; when it is too soon to draw, the ticker finds it
    // set.
    dirty_ = true;
    if (now - lastDrawn_ >= kMinInterval) Draw(now);
}

void ProgressLine::End() {
    if (!shown_) return;
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        running_ = false;
        Clear();
    }
    wake_.notify_all();
    // Joined outside the lock: Tick must retake the mutex to leave its wait, so joining while
    // holding it would deadlock.
    if (ticker_.joinable()) ticker_.join();
}

void ProgressLine::Apart(const std::function<void()>& print) {
    if (!shown_) {
        print();
        return;
    }
    // The mutex stays held while print runs, so print must not call Begin, Update, End or Apart on
    // this object.
    std::lock_guard lock(mutex_);
    Clear();
    print();
    std::fflush(stdout);
    std::fflush(stderr);
    // The line comes back with the next drawing, within the rate.
    dirty_ = running_;
}

void ProgressLine::Draw(Clock::time_point now) {
    const int columns = ok::TerminalColumns(fd_);
    // One column short of the edge: a line that fills the last column wraps on some terminals.
    const size_t width = columns > 1 ? static_cast<size_t>(columns - 1) : kFallbackWidth;
    const double elapsed = Seconds(now - started_);
    std::string text;
    if (!haveCounts_) {
        text = TerminalSafe("[" + ClockText(elapsed) + "] " + what_, width);
    } else {
        double rate = -1, eta = -1;
        // A rate needs samples at least a second apart. With 8 MiB gained over 4 s and 30 MiB
        // left, it is 2 MiB/s and the ETA 15 s. Without a byte total or byte progress, the ETA
        // comes from files in the same way.
        if (samples_.size() >= 2 && samples_.back().at - samples_.front().at >= std::chrono::seconds(1)) {
            const double span = Seconds(samples_.back().at - samples_.front().at);
            rate = static_cast<double>(samples_.back().bytes - samples_.front().bytes) / span;
            const double fileRate = static_cast<double>(samples_.back().files - samples_.front().files) / span;
            if (counts_.bytesTotal >= 0 && rate > 0)
                eta = static_cast<double>(std::max<int64_t>(0, counts_.bytesTotal - counts_.bytesDone)) / rate;
            else if (counts_.filesTotal > 0 && fileRate > 0)
                eta = static_cast<double>(std::max<int64_t>(0, counts_.filesTotal - counts_.filesDone)) / fileRate;
        }
        text = ProgressText(counts_, elapsed, rate, eta, width);
    }
    // The line bypasses stdio, so buffered output must go first or it could land in the middle of
    // the line later.
    std::fflush(stdout);
    const std::string out = "\r" + text + "\x1b[K";
    try {
        ok::FdStream(fd_).Write(out.data(), out.size());
    } catch (const std::exception&) {
        // A terminal that went away takes no line; the run goes on.
    }
    drawn_ = true;
    dirty_ = false;
    lastDrawn_ = now;
}

void ProgressLine::Clear() {
    if (!drawn_) return;
    static constexpr char kClear[] = "\r\x1b[K";
    try {
        ok::FdStream(fd_).Write(kClear, sizeof kClear - 1);
    } catch (const std::exception&) {
    }
    drawn_ = false;
}

void ProgressLine::Tick() {
    std::unique_lock lock(mutex_);
    while (running_) {
        // The wait releases the mutex, so Update and End can run meanwhile. running_ is checked
        // again afterwards, or a line could be drawn after End cleared it.
        wake_.wait_for(lock, kMinInterval);
        if (!running_) break;
        const Clock::time_point now = Clock::now();
        // Counts not drawn yet, or a clock that should move.
        if (now - lastDrawn_ >= kMaxInterval || (dirty_ && now - lastDrawn_ >= kMinInterval)) Draw(now);
    }
}

}  // namespace okcli
