#pragma once
// How far a restore is, in the bytes of the archive blocks it expands: the blocks' sizes, read
// from their headers before the first is expanded, give the megabytes to do (and so the window's
// time still needed); each block counts as its files are done.
#include <cstdint>
#include <map>

#include "segment/seg_archiver.h"

namespace ok {

// The size of each archive block (its 16-byte header included) by archive index, from the
// reading position of the archive a is reading on (the first archive block, once the scan blocks
// are read), walking the block headers through the segment files in a's segment folder. Empty
// when a segment after the one being read is not there (a set on several disks) or a header
// cannot be read: the restore then goes without a total.
std::map<uint16_t, int64_t> ArchiveBlockSizes(const TSegArchiver& a);

class RestoreMeasure {
public:
    // The archives to expand (their FileList the files restored from each) and the blocks' sizes
    // (ArchiveBlockSizes).
    void Start(const TSegArcList& list, const std::map<uint16_t, int64_t>& blockSizes);
    // The bytes to do: the sizes of the blocks of the archives to expand; -1 when not known.
    int64_t Total() const { return total_; }
    // A file of archive begins.
    void FileBegun(uint16_t archive);
    // The block of archive is expanded.
    void BlockDone(uint16_t archive);
    // The bytes done: the blocks expanded, and of the current one the share of its files done
    // (the current file at percent).
    int64_t Done(int32_t percent) const;

private:
    struct Block {
        int64_t size = 0;
        int64_t files = 0;
        int64_t begun = 0;
        bool done = false;
    };
    std::map<uint16_t, Block> blocks_;
    int64_t total_ = -1;
    int64_t done_ = 0;
    int current_ = -1;
};

}  // namespace ok
