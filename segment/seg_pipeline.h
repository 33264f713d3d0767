#pragma once
// How the blocks of a segmented archive are made before they are written: each contained archive
// (and each scan list) is built in memory, or in a temporary file of the operation once it grows
// past a few MiB, and handed to the logical stream whole.
//
// With more than one core the blocks are made on a pool of workers, one per core, each into its
// own buffer, a window of blocks ahead of the one being written; the writer (the thread that
// called the writer operation) takes them in order, so the segments are byte for byte those of a
// build on one thread. Workers never call the component's handlers: what a handler would have
// seen (each file's name, the progress of its coding, each file left out) is recorded and told to
// the handlers on the writer's thread, in the order the one-thread build tells it, while the
// block is taken. When a handler answers differently from what the worker assumed (it renames or
// drops a file, or stops a coding), the block is made again on the writer's thread with those
// answers, so the bytes are always what the handlers decided.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "segment/seg_internal.h"

namespace ok {

// A growing byte buffer that moves to a temporary file once it passes its bound, or once the
// buffers of all blocks in flight together pass theirs.
class SpillStream final : public Stream {
public:
    SpillStream(std::string tempPath, std::atomic<int64_t>* sharedBytes);
    ~SpillStream() override;
    SpillStream(const SpillStream&) = delete;
    SpillStream& operator=(const SpillStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    // Cuts the content at the current position.
    void Truncate();
    // The block is complete: a temporary is closed (its close checked) until it is read, so that
    // blocks waiting for the writer hold no open file.
    void Park();
    int64_t Length() const { return length_; }
    bool InMemory() const { return !file_ && !parked_; }

    static constexpr size_t kMemoryBound = 4u << 20;     // one block
    static constexpr int64_t kSharedBound = 64ll << 20;  // all blocks in flight

private:
    void Spill();
    void Account(int64_t delta);
    void Unpark();

    std::string tempPath_;
    std::atomic<int64_t>* shared_;
    std::vector<uint8_t> memory_;
    std::unique_ptr<FileStream> file_;
    int64_t pos_ = 0;
    int64_t length_ = 0;
    int64_t accounted_ = 0;
    bool parked_ = false;  // spilled, and its temporary closed
};

// A block ready for the logical stream.
struct ReadyBlock {
    std::unique_ptr<SpillStream> data;  // null for the scan block of an empty file list
    int32_t recordLength = 0;           // scan blocks: the record length
};

class BlockPipeline {
public:
    // workers < 0: one per usable core (none when there is one core, the file system is not
    // thread safe or the method is custom); 0: every block on the calling thread.
    BlockPipeline(TSegArchiver& a, const std::vector<TSegArc*>& arcs, TCompressionMethod method, int workers = -1);
    ~BlockPipeline();
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // The scan list of archive i (taken in order, while the handlers are aside). Raises ESegError
    // "Error compressing scan list" when it cannot be made.
    ReadyBlock TakeScan(size_t i);
    // The archive of archive i (taken in order, after every scan list): its handlers see its
    // files as the one-thread build shows them; on return arc.FileList holds the stored names
    // written. Raises ESegError "Error compressing file list" when it cannot be made, and the
    // abort error when Aborted is set while it is made.
    ReadyBlock TakeArchive(size_t i);

    int Workers() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The archive blocks of an expansion. They are read from the logical stream on the caller's
// thread, in order: with workers, a window of them ahead of the one being expanded, as far as
// they lie whole in the segment being read and fit in memory (so that no segment is opened, and
// no prompt shown, before its turn). Their entries are decoded on the workers, each into memory,
// and the expansion (on the caller's thread, with every handler) takes each decoded entry in
// archive order, so that the files written and the events are those of an expansion on one
// thread: the progress of a block read ahead is told when its turn comes, and an error met
// while reading ahead is raised then.
class ExpandPipeline {
public:
    // workers < 0: one per usable core (none when there is one); 0: everything on this thread.
    ExpandPipeline(TSegArchiver& a, TSegArcList& list, int workers = -1);
    ~ExpandPipeline();
    ExpandPipeline(const ExpandPipeline&) = delete;
    ExpandPipeline& operator=(const ExpandPipeline&) = delete;

    // Reads the archive block of list[i] (taken in order) and expands it into its BaseDir with
    // its FileList as the selection; on return the FileList holds the names written. Then
    // OnSegAfterArchive, and the abort error when Aborted is set.
    void Expand(size_t i);

    int Workers() const;

    static constexpr size_t kMemoryBlock = 4u << 20;      // a block held in memory
    static constexpr int64_t kAheadBytes = 64ll << 20;    // all blocks read ahead
    static constexpr int32_t kDecodedEntry = 4 << 20;     // an entry decoded ahead
    static constexpr int64_t kDecodedBytes = 64ll << 20;  // all entries decoded ahead

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ok
