#pragma once
// The lines of the log window: one run's activity ("Compressing ...", "Expanding ...", the
// summary line), or a file list shown for display. Saved as the set's ".log" file at the end of a
// run. Lines may be appended from the worker thread; every access is locked.
#include <mutex>
#include <string>
#include <vector>

namespace ok {

class ActivityLog {
public:
    void Clear();
    void Append(const std::string& line);
    void SetLines(std::vector<std::string> lines);
    std::vector<std::string> Lines() const;
    size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace ok
