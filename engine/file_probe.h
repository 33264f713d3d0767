#pragma once
// The in-use test of a backup list, run ahead of the loop that asks about each file: the probes
// (FileSystem::ProbeForReading: open, look, test the locks, close) of the next few thousand
// files are made on a few threads at once, and handed out one by one in list order. On a file
// system that is not thread safe, or for a short list, each file is probed when its turn comes.
// A probe tells what the file was when it was probed, as the loop's own call would a moment
// later; only the system calls' latency is overlapped.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace ok {

class FileProbeAhead {
public:
    // paths must outlive this object and stay unchanged while it is used.
    explicit FileProbeAhead(const std::vector<std::string>& paths);

    // The probe of the next path of the list, which must be `path` (otherwise that path is
    // probed on the spot); info and failure as ProbeForReading fills them.
    OpenProbe Next(const std::string& path, FileInfo* info, std::string* failure);

    static constexpr size_t kBatch = 4096;      // files probed ahead at a time
    static constexpr size_t kPerThread = 256;   // at least this many files a thread

private:
    struct Result {
        OpenProbe probe = OpenProbe::Readable;
        FileInfo info;
        std::string failure;
    };
    void ProbeBatch();

    const std::vector<std::string>& paths_;
    bool parallel_ = false;
    int threads_ = 1;
    size_t next_ = 0;        // list index of the next path handed out
    size_t batchStart_ = 0;  // list index of results_[0]
    std::vector<Result> results_;
};

}  // namespace ok
