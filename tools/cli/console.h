#pragma once
// Where the command line's lines go: results to standard output, messages to standard error,
// each with the progress line (when there is one) out of the way; the exit status.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/progress_line.h"

namespace okcli {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

class Console {
public:
    // The progress line of a run, on standard error when that is a terminal.
    void UseProgressLine(bool wanted) { line_ = std::make_unique<ProgressLine>(2, wanted); }
    ProgressLine* Line() { return line_.get(); }

    void Apart(const std::function<void()>& print);
    void Out(const std::string& line);
    void Err(const std::string& text);

private:
    std::unique_ptr<ProgressLine> line_;
};

Console& TheConsole();
void Err(const std::string& text);
void Out(const std::string& line);
// The problem and the command's help on standard error; kUsage.
int UsageError(const std::string& text, const char* help);
// A count with its noun, for the command's own summary lines: "1 file", "3 files", "1,204 files".
std::string Files(int64_t n);

// The progress line of one run: shown from its start until the object goes, however the run
// ends.
class RunProgress {
public:
    explicit RunProgress(const std::string& what) : line_(TheConsole().Line()) {
        if (line_) line_->Begin(what);
    }
    ~RunProgress() { End(); }
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    void Update(const ProgressCounts& counts) {
        if (line_) line_->Update(counts);
    }
    void End() {
        if (line_) line_->End();
    }

private:
    ProgressLine* line_;
};

}  // namespace okcli
