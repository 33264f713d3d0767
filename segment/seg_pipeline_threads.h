#pragma once
// Starting and stopping the worker threads of the block pools (seg_pipeline_build.cpp,
// seg_pipeline_expand.cpp).
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ok::seg_pipeline {

// Starts up to n threads running serve; returns how many the system gave.
template <typename Serve>
int StartThreads(std::vector<std::thread>& threads, int n, Serve serve) {
    try {
        for (int i = 0; i < n; ++i) threads.emplace_back(serve);
    } catch (const std::system_error&) {
    }
    return static_cast<int>(threads.size());
}

// Marks the work as ending (under the queue's lock), wakes every thread waiting for work, and
// joins them.
template <typename Mark>
void StopThreads(std::mutex& m, std::condition_variable& cv, std::vector<std::thread>& threads, Mark mark) {
    {
        std::lock_guard<std::mutex> lock(m);
        mark();
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
    threads.clear();
}

}  // namespace ok::seg_pipeline
