#pragma once
// How the LZH5 encoder shares a large input among threads (see lh5_encode.cpp). The output is the
// same whatever these are; they trade memory and start-up work against speed.
#include <cstdint>
#include <functional>

#include "codecs/coded_stream.h"

namespace ok {

struct Lh5ParallelParams {
    // Match finders running side by side; below 2 every input is coded on the caller's thread.
    int Workers = DefaultWorkers();
    int64_t Chunk = 256 * 1024;   // input positions per finder's turn
    int64_t Warmup = 128 * 1024;  // positions a fresh finder runs before its chunk
    int Head = 1024;              // results kept at a chunk's start, to join the chains
    int64_t MinInput = 1024 * 1024;  // smaller inputs are coded on one thread

    // For the cores this process may use.
    static int DefaultWorkers();
};

struct Lh5ParallelStats {
    int64_t Agreed = 0;  // chunks whose fresh finder reached the true state
    int64_t Redone = 0;  // chunks coded again from the true tree
};

// Replaces the parameters Lh5Encode uses (nullptr: the defaults again).
void Lh5SetParallel(const Lh5ParallelParams* params);

// How many match finders the codings on this thread may start, asked at the start of each large
// input (at most Workers of the parameters; below 2 the input is coded on this thread). A pool
// that codes several archives at once lends its idle cores this way. An empty function: Workers.
void Lh5SetThreadBudget(std::function<int()> budget);

// What the last side-by-side coding on this thread did (zeros when it coded on one thread).
Lh5ParallelStats Lh5LastParallelStats();

}  // namespace ok
