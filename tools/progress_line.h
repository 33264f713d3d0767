#pragma once
// The live progress line of omnikeep on a terminal: one line on standard error, redrawn in place
// as a run goes ("[0:12] 41%  1,204 of 8,445 files  51.2 of 124.8 MiB  4.3 MiB/s  ETA 0:17  name"),
// at most ten times a second and at least once a second, so that the clock moves while one
// large file is read. Nothing at all is written when standard error is not a terminal. Every
// other output of the program goes through Apart, which clears the line first; it is drawn again
// at the next drawing, so that messages never mix with it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace okcli {

// What a run has done of what it has to do.
struct ProgressCounts {
    int64_t filesDone = 0;
    int64_t filesTotal = 0;   // 0: not known yet
    int64_t bytesDone = 0;
    int64_t bytesTotal = -1;  // -1: not known
    std::string current;      // the file being worked on ("" for none)
};

// The line for counts after elapsed seconds; rate in bytes per second and eta in seconds, each
// negative when not known; at most width columns.
std::string ProgressText(const ProgressCounts& counts, double elapsed, double rate, double eta, size_t width);

class ProgressLine {
public:
    // The line goes to fd when enabled and fd is a terminal that takes cursor control.
    ProgressLine(int fd, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Shown() const { return shown_; }
    // The run begins: its clock starts, and until counts come the line tells what it does.
    void Begin(const std::string& what);
    // The run's counts now.
    void Update(const ProgressCounts& counts);
    // The run is over: the line is cleared and stays away.
    void End();
    // Runs print (which writes to standard output or error) with the line out of the way.
    void Apart(const std::function<void()>& print);

private:
    using Clock = std::chrono::steady_clock;
    struct Sample {
        Clock::time_point at;
        int64_t bytes, files;
    };
    void Draw(Clock::time_point now);  // with mutex_ held
    void Clear();                      // with mutex_ held
    void Tick();

    const int fd_;
    const bool shown_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread ticker_;
    bool running_ = false;
    bool drawn_ = false;
    bool haveCounts_ = false;
    bool dirty_ = false;  // counts came that are not drawn yet
    std::string what_;
    ProgressCounts counts_;
    Clock::time_point started_{}, lastDrawn_{};
    std::deque<Sample> samples_;  // the last few seconds' counts, for the rate
};

}  // namespace okcli
