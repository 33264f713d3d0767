/*
 * Passes jobs from one submitting thread to workers in batches. Submit fills a batch that only the
 * submitter touches, Flush queues it under the lock once the byte bound allows, and Work runs it
 * unlocked, then lowers the counts the submitter waits on. Without workers, Submit runs the job
 * itself.
 */
#include "restore/placing_pool.h"

#include <algorithm>

#include "platform/process_info.h"

namespace ok {

PlacingPool::PlacingPool(unsigned workers, size_t maxBytes) : maxBytes_(maxBytes) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

PlacingPool::~PlacingPool() {
    Wait();
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

unsigned PlacingPool::DefaultWorkers() {
    const int cores = UsableCores();
    return cores > 1 ? static_cast<unsigned>(std::min(cores, 8)) : 0;
}

void PlacingPool::Submit(size_t bytes, std::function<void()> job) {
    if (threads_.empty()) {
        job();
        return;
    }
    batch_.jobs.push_back(std::move(job));
    batch_.bytes += bytes;
    if (batch_.jobs.size() >= kBatch || batch_.bytes >= kBatchBytes) Flush();
}

void PlacingPool::Flush() {
    if (batch_.jobs.empty()) return;
    std::unique_lock<std::mutex> lock(m_);
    // With a bound of 100 and 80 in flight, a batch of 30 waits until 70 or less remain; one above
    // the bound goes once nothing runs, or it would wait forever.
    if (running_ > 0 && bytes_ + batch_.bytes > maxBytes_) {
        waiting_ = true;
        done_.wait(lock, [&] { return running_ == 0 || bytes_ + batch_.bytes <= maxBytes_; });
        waiting_ = false;
    }
    bytes_ += batch_.bytes;
    ++running_;
    queue_.push_back(std::move(batch_));
    batch_ = Batch{};
    // No wake-up is lost when none is idle: a busy worker checks the queue before it sleeps.
    const bool wake = idle_ > 0;
    lock.unlock();
    if (wake) wake_.notify_one();
}

void PlacingPool::WaitUntil(const std::function<bool()>& done) {
    // Jobs still in the unfinished batch would otherwise not be waited for.
    Flush();
    std::unique_lock<std::mutex> lock(m_);
    if (running_ == 0 || done()) return;
    waiting_ = true;
    done_.wait(lock, [&] { return running_ == 0 || done(); });
    waiting_ = false;
}

void PlacingPool::Work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        --idle_;
        // A stop ends the worker only once the queue is empty.
        if (queue_.empty()) return;
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        for (auto& job : batch.jobs) {
            job();
            job = nullptr;  // what it held goes before the count says it is done
        }
        lock.lock();
        bytes_ -= batch.bytes;
        --running_;
        if (waiting_) done_.notify_one();
    }
}

}  // namespace ok
