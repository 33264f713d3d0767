#include "engine/file_probe.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

#include "platform/process_info.h"

namespace ok {

FileProbeAhead::FileProbeAhead(const std::vector<std::string>& paths) : paths_(paths) {
    // Few threads: every open and close takes the process's descriptor table lock, and beyond
    // some six threads they wait on it more than they gain (100,000 tiny files on 15 cores:
    // 16 threads 0.80 s, 6 threads 0.69 s, 3 threads 0.84 s, the best of five).
    threads_ = std::min(UsableCores(), 6);
    parallel_ = threads_ > 1 && paths.size() >= 2 * kPerThread && Fs().ThreadSafe();
}

void FileProbeAhead::ProbeBatch() {
    batchStart_ = next_;
    const size_t n = std::min(kBatch, paths_.size() - next_);
    results_.assign(n, Result{});
    FileSystem& fs = Fs();
    std::atomic<size_t> cursor{0};
    auto work = [&] {
        // Small runs of the batch a claim, so that the threads share it evenly.
        constexpr size_t kRun = 32;
        for (size_t at = cursor.fetch_add(kRun); at < n; at = cursor.fetch_add(kRun)) {
            for (size_t i = at; i < std::min(n, at + kRun); ++i) {
                Result& r = results_[i];
                r.info.size = -1;
                r.probe = fs.ProbeForReading(paths_[batchStart_ + i], &r.info, &r.failure);
            }
        }
    };
    const int helpers = static_cast<int>(std::min<size_t>(static_cast<size_t>(threads_) - 1, n / kPerThread));
    std::vector<std::thread> pool;
    try {
        for (int t = 0; t < helpers; ++t) pool.emplace_back(work);
    } catch (const std::system_error&) {
        // fewer threads: this one and those started share the batch
    }
    work();
    for (auto& t : pool) t.join();
}

OpenProbe FileProbeAhead::Next(const std::string& path, FileInfo* info, std::string* failure) {
    if (parallel_ && next_ < paths_.size() && paths_[next_] == path) {
        if (next_ >= batchStart_ + results_.size()) ProbeBatch();
        Result& r = results_[next_ - batchStart_];
        ++next_;
        if (info) *info = r.info;
        if (failure && r.probe == OpenProbe::Unreadable) *failure = std::move(r.failure);
        return r.probe;
    }
    // Not the list's next path (or no threads): probed here, and the list is followed no further.
    parallel_ = false;
    return Fs().ProbeForReading(path, info, failure);
}

}  // namespace ok
