/*
 * Each method holds the one mutex for its whole body, and reading hands out a copy, so a caller
 * can walk the lines while another thread appends more.
 */
#include "app/activity_log.h"

namespace ok {

void ActivityLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

void ActivityLog::Append(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

void ActivityLog::SetLines(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_ = std::move(lines);
}

std::vector<std::string> ActivityLog::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
}

size_t ActivityLog::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.size();
}

}  // namespace ok
