#pragma once
// How the LZH5 encoder shares a large input among threads (see lh5_side_by_side.cpp). The output
// is the same whatever these are; they trade memory and start-up work against speed. Each coding
// state carries its parameters (TCodingState::Lh5Parallel).
#include <cstdint>
#include <functional>

namespace ok {

struct Lh5ParallelParams {
    // Match finders running side by side; below 2 every input is coded on the caller's thread.
    int Workers = DefaultWorkers();
    // Input positions per finder's turn: Chunk for a large input, less for a smaller one (down
    // to MinChunk), so that it still has some four chunks per finder; the last chunk is coded
    // by the main thread alone.
    int64_t Chunk = 2 * 1024 * 1024;
    int64_t MinChunk = 256 * 1024;
    int64_t Warmup = 64 * 1024;       // positions a fresh finder runs before its chunk
    int Head = 1024;                  // results kept at a checkpoint, to join the chains
    // Where a fresh finder keeps its state for the true coder to catch up with it, when its
    // start fell short: at the chunk's start, then FirstCheck positions in, then ever twice as
    // far apart (at most Checks in all).
    int64_t FirstCheck = 16 * 1024;
    int Checks = 8;
    int64_t MinInput = 4 * 1024 * 1024;  // smaller inputs are coded on one thread

    // One for each core this process may use (none with one core), at most 16: beyond, the
    // memory of the chunks in flight (some 3 MB a finder) grows faster than the speed. (Up to
    // 8 the main thread's own work bounded the speed, until the blocks' Huffman codes and bits
    // moved to block coders of their own.)
    static int DefaultWorkers();
};

struct Lh5ParallelStats {
    int64_t Agreed = 0;    // chunks whose fresh finder reached the true state at the chunk's start
    int64_t Redone = 0;    // chunks coded again from the true tree
    int64_t CaughtUp = 0;  // of those, chunks where the true tree caught up with the fresh finder
    int Finders = 0;       // match finders that ran (0: coded on one thread)
};

// Where the codings on this thread get cores for their match finders. At the start of each
// large input, Borrow(n) is asked for up to n cores besides this thread's own and returns how many
// it grants; the coding runs that many finders and one more on this thread's core (whose thread
// mostly waits for them), at most Workers of the parameters (below 2 the input is coded on this
// thread), and hands them back with GiveBack when it ends. A pool that codes several archives at
// once lends its idle cores this way, and keeps them idle while they are lent. Without a lender
// (empty functions): Workers.
struct Lh5CoreLender {
    std::function<int(int most)> Borrow;
    std::function<void(int count)> GiveBack;
};
void Lh5SetCoreLender(Lh5CoreLender lender);

// What the last side-by-side coding on this thread did (zeros when it coded on one thread).
Lh5ParallelStats Lh5LastParallelStats();

}  // namespace ok
