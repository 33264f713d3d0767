#pragma once
// Threads that write, seal and name restored files while the run's own thread goes on decoding:
// making a file is mostly the file system's work (its inode, its name in the folder), which
// several threads do side by side. Jobs hold their file's bytes; what is in flight is bounded.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ok {

class PlacingPool {
public:
    // workers threads; at most maxBytes of jobs' bytes waiting or running at once (one larger job
    // still goes alone).
    PlacingPool(unsigned workers, size_t maxBytes);
    ~PlacingPool();  // waits for every job
    PlacingPool(const PlacingPool&) = delete;
    PlacingPool& operator=(const PlacingPool&) = delete;

    // Runs job on a worker, waiting first while bytes more would exceed the bound. The job must
    // not raise (it keeps its own outcome). Jobs are handed over in batches (a wake-up costs more
    // than a small file): called from one thread only.
    void Submit(size_t bytes, std::function<void()> job);
    // Returns when every job submitted has finished.
    void Wait() {
        WaitUntil([] { return false; });
    }
    // Returns when done() holds (asked again as batches finish) or every job has finished.
    void WaitUntil(const std::function<bool()>& done);

    // The workers a restore uses to place files: one per usable core, at most 8 (the file
    // system's own locks leave no gain beyond), none on one core.
    static unsigned DefaultWorkers();

private:
    void Work();
    void Flush();
    static constexpr size_t kBatch = 32;
    static constexpr size_t kBatchBytes = size_t{1} << 20;

    struct Batch {
        size_t bytes = 0;
        std::vector<std::function<void()>> jobs;
    };
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::deque<Batch> queue_;  // a worker takes a whole batch
    Batch batch_;              // the submitter's, not yet handed over
    size_t idle_ = 0;         // workers waiting for a job
    bool waiting_ = false;    // the submitter waits for jobs to finish
    size_t maxBytes_;
    size_t bytes_ = 0;    // of jobs queued or running
    size_t running_ = 0;  // batches queued or running
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ok
