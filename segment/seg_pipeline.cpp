// The blocks of a segmented archive, made in memory, on a pool of workers when there are cores
// for it, and taken by the writer in order (see seg_pipeline.h).
#include "segment/seg_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "codecs/lh5_encode.h"
#include "platform/file_date.h"
#include "platform/paths.h"
#include "platform/process_info.h"

namespace ok {

// ---------------------------------------------------------------------------------------------
// SpillStream

SpillStream::SpillStream(std::string tempPath, std::atomic<int64_t>* sharedBytes)
    : tempPath_(std::move(tempPath)), shared_(sharedBytes) {}

SpillStream::~SpillStream() {
    Account(-accounted_);
    if (file_ || parked_) {
        file_.reset();
        Fs().Delete(tempPath_);
    }
}

void SpillStream::Park() {
    if (!file_) return;
    std::unique_ptr<FileStream> f = std::move(file_);
    parked_ = true;
    f->Close();
}

void SpillStream::Unpark() {
    if (!parked_) return;
    try {
        file_ = Fs().OpenRead(tempPath_, ShareMode::Unlocked);  // the operation's own temporary
    } catch (const Exception&) {
        RaiseWithCause("Stream open failed");
    }
    parked_ = false;
    file_->Seek(pos_, SeekOrigin::Begin);
}

void SpillStream::Account(int64_t delta) {
    if (delta == 0) return;
    if (shared_) shared_->fetch_add(delta, std::memory_order_relaxed);
    accounted_ += delta;
}

void SpillStream::Spill() {
    file_ = SegOperations::OpenTemp(tempPath_);
    if (length_ > 0) file_->Write(memory_.data(), static_cast<size_t>(length_));
    file_->Seek(pos_, SeekOrigin::Begin);
    std::vector<uint8_t>().swap(memory_);
    Account(-accounted_);
}

void SpillStream::Write(const void* buffer, size_t count) {
    if (count == 0) return;
    if (parked_) throw EInOutError("Write to a completed block");
    const int64_t end = pos_ + static_cast<int64_t>(count);
    if (!file_ && end > static_cast<int64_t>(memory_.size())) {
        const int64_t grow = end - static_cast<int64_t>(memory_.capacity());
        const bool overShared =
            shared_ && grow > 0 && shared_->load(std::memory_order_relaxed) + grow > kSharedBound;
        if (end > static_cast<int64_t>(kMemoryBound) || overShared) {
            Spill();
        } else {
            if (end > static_cast<int64_t>(memory_.capacity()))
                memory_.reserve(std::max<size_t>(static_cast<size_t>(end), memory_.capacity() * 2));
            memory_.resize(static_cast<size_t>(end));
            Account(static_cast<int64_t>(memory_.capacity()) - accounted_);
        }
    }
    if (file_) {
        file_->Write(buffer, count);
    } else {
        std::memcpy(memory_.data() + pos_, buffer, count);
    }
    pos_ = end;
    length_ = std::max(length_, end);
}

size_t SpillStream::Read(void* buffer, size_t count) {
    if (pos_ >= length_) return 0;
    Unpark();
    const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), length_ - pos_));
    size_t got = n;
    if (file_) {
        got = file_->Read(buffer, n);
    } else {
        std::memcpy(buffer, memory_.data() + pos_, n);
    }
    pos_ += static_cast<int64_t>(got);
    return got;
}

int64_t SpillStream::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : length_;
    const int64_t target = base + offset;
    if (target < 0) throw EInOutError("Seek before the start of a stream");
    if (target == pos_) return pos_;
    if (file_) file_->Seek(target, SeekOrigin::Begin);  // a parked file is opened at pos_
    pos_ = target;
    return pos_;
}

void SpillStream::Truncate() {
    if (pos_ >= length_) return;
    if (parked_) throw EInOutError("Write to a completed block");
    if (file_) {
        file_->Truncate();
    } else {
        memory_.resize(static_cast<size_t>(pos_));
    }
    length_ = pos_;
}

// ---------------------------------------------------------------------------------------------
// The pipeline

namespace {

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

// What a handler would have been told while a worker made an archive.
struct Event {
    enum Kind : uint8_t { Check, Progress, Skip } kind = Check;
    int32_t value = 0;   // Progress: the percentage
    std::string text;    // Check: the stored name; Skip: the path
    std::string reason;  // Skip
    // What the worker answered: the name it went on with ("*" once it was told to stop), and
    // whether it stopped the coding (-1).
    std::string answeredText;
    int32_t answeredValue = 0;
};

// What the handlers answered, event by event (for making a block again with those answers).
struct Answer {
    int32_t value = 0;
    std::string text;
};

struct Job {
    bool scan = false;
    size_t arc = 0;
    TStringList files;  // the file list as it stood when the job was given out
    std::string baseDir;
    int32_t key = 0;
    bool exceptionOnFileError = false;

    ReadyBlock block;
    TStringList written;  // archive jobs: the stored names written
    std::exception_ptr error;

    std::mutex m;
    std::condition_variable cv;
    std::vector<Event> events;
    bool done = false;
    bool watched = false;  // the writer waits on this job: tell it of each change
    std::atomic<bool> cancel{false};

    void Push(Event e) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m);
            events.push_back(std::move(e));
            wake = watched;
        }
        if (wake) cv.notify_one();
    }
    void Finish() {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
            wake = watched;
        }
        if (wake) cv.notify_all();
    }
    void WaitDone() {
        std::unique_lock<std::mutex> lock(m);
        watched = true;
        cv.wait(lock, [this] { return done; });
    }
};

// The scan-list records of a file list: every name padded with spaces to the longest one.
std::vector<uint8_t> ScanRecords(const TStringList& files, const std::string& baseDir, int32_t& recordLength) {
    const std::string prefix = IncludeTrailingPathDelimiter(baseDir);
    std::vector<std::string> names;
    names.reserve(files.size());
    size_t longest = 0;
    for (const auto& f : files) {
        names.push_back(RecordName(prefix, f));
        longest = std::max(longest, names.back().size());
    }
    std::vector<uint8_t> records;
    records.reserve(longest * names.size());
    for (const auto& n : names) {
        records.insert(records.end(), n.begin(), n.end());
        records.insert(records.end(), longest - n.size(), ' ');
    }
    recordLength = static_cast<int32_t>(longest);
    return records;
}

}  // namespace

struct BlockPipeline::Impl {
    TSegArchiver& a;
    std::vector<TSegArc*> arcs;
    TCompressionMethod method;
    std::string workDir;
    std::string listName;  // the scan list's stored name: SegBaseName + ".$S$"
    int workers = 0;

    std::atomic<int64_t> sharedBytes{0};
    uint64_t tempSeq = 0;

    // Jobs of the sequence: scan lists 0..n-1, then archives n..2n-1.
    size_t total = 0;
    size_t windowSize = 0;
    size_t taken = 0;  // sequence number of window.front()
    size_t given = 0;  // next sequence number to give out
    std::deque<std::unique_ptr<Job>> window;

    std::mutex qm;
    std::condition_variable qcv;
    std::deque<Job*> queue;
    bool stopping = false;
    // Cores not taken by a worker's job or lent to a large input's match finders (see
    // Lh5SetCoreLender); a worker takes a job only when one is free, so that lent cores stay idle.
    int freeCores = 0;
    std::vector<std::thread> threads;

    Impl(TSegArchiver& archiver, const std::vector<TSegArc*>& list, TCompressionMethod m)
        : a(archiver), arcs(list), method(m) {}

    // A buffer for one block; one that spills goes to the archive temporary (with workers, to a
    // temporary of its own beside it).
    std::unique_ptr<SpillStream> NewStream() {
        if (workers == 0) return std::make_unique<SpillStream>(SegOperations::ArchiveTemp(a), nullptr);
        const std::string name = a.SegBaseName() + "." + std::to_string(++tempSeq) + ".$A$";
        return std::make_unique<SpillStream>(IncludeTrailingPathDelimiter(workDir) + name, &sharedBytes);
    }

    void Start(int n) {
        workers = n;
        a.BuildCoresLent = 0;
        total = 2 * arcs.size();
        // A deep window: while one large file is coded, the other workers go on with the many
        // files after it instead of waiting for the writer to pass it. The blocks' memory stays
        // bounded by the spill rule of SpillStream, whatever the window holds.
        windowSize = static_cast<size_t>(std::max(16, 256 * n));
        {
            std::lock_guard<std::mutex> lock(qm);
            freeCores = n;
        }
        // When fewer threads can be had, those that started share the work.
        workers = StartThreads(threads, n, [this] { Serve(); });
        if (workers < n) {
            std::lock_guard<std::mutex> lock(qm);
            freeCores -= n - workers;
        }
    }

    void Stop() {
        StopThreads(qm, qcv, threads, [this] {
            stopping = true;
            for (auto& j : window) j->cancel = true;
        });
        workers = 0;
    }

    // Gives out the jobs of the window.
    void Fill() {
        // The window is topped up when half of it was taken, so the workers are woken in groups.
        if (given < total && given > taken + windowSize / 2) return;
        std::vector<Job*> fresh;
        while (given < total && given < taken + windowSize) {
            auto job = std::make_unique<Job>();
            const size_t n = arcs.size();
            job->scan = given < n;
            job->arc = job->scan ? given : given - n;
            const TSegArc& arc = *arcs[job->arc];
            job->files = arc.FileList;
            job->baseDir = arc.BaseDir;
            job->key = a.Key;
            job->exceptionOnFileError = a.ExceptionOnFileError;
            if (job->scan && job->files.empty()) job->done = true;  // a scan header alone
            if (!job->done) fresh.push_back(job.get());
            window.push_back(std::move(job));
            ++given;
        }
        if (fresh.empty()) return;
        {
            std::lock_guard<std::mutex> lock(qm);
            queue.insert(queue.end(), fresh.begin(), fresh.end());
        }
        if (fresh.size() == 1) qcv.notify_one();
        else qcv.notify_all();
    }

    void Front(size_t seq) {
        Fill();
        if (window.empty() || taken != seq) throw ESegError("Blocks taken out of order");
    }

    void Pop() {
        window.pop_front();
        ++taken;
        Fill();
    }

    // ---- on a worker

    void Serve() {
        TArchiver coder;
        coder.SetLh5Parallel(a.Lh5Parallel());
        Lh5SetCoreLender({[this](int most) {
                              std::lock_guard<std::mutex> lock(qm);
                              const int k = std::clamp(freeCores, 0, most);
                              freeCores -= k;
                              a.BuildCoresLent += k;
                              return k;
                          },
                          [this](int count) {
                              {
                                  std::lock_guard<std::mutex> lock(qm);
                                  freeCores += count;
                              }
                              qcv.notify_all();
                          }});
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(qm);
                qcv.wait(lock, [this] { return stopping || (!queue.empty() && freeCores > 0); });
                if (stopping) return;
                job = queue.front();
                queue.pop_front();
                --freeCores;
            }
            try {
                if (job->scan)
                    MakeScan(coder, *job);
                else
                    MakeArchive(coder, *job);
                if (job->block.data) job->block.data->Park();
            } catch (...) {
                job->error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(qm);
                ++freeCores;
            }
            qcv.notify_one();
            job->Finish();
        }
    }

    void MakeScan(TArchiver& coder, Job& job) {
        coder.Key = job.key;
        job.block = ScanBlock(coder, job.files, job.baseDir);
    }

    void MakeArchive(TArchiver& coder, Job& job) {
        coder.Key = job.key;
        coder.ExceptionOnFileError = job.exceptionOnFileError;
        coder.SetTargetPath(job.baseDir);
        coder.OnCheckFile = [this, &job](std::string& name, TProcessMode) {
            Event e{Event::Check, 0, name, {}, name, 0};
            if (a.Aborted || job.cancel) name = e.answeredText = "*";
            job.Push(std::move(e));
        };
        coder.OnShowProgress = [this, &job](int32_t& percent) {
            Event e{Event::Progress, percent, {}, {}, {}, percent};
            if (a.Aborted || job.cancel) percent = e.answeredValue = -1;
            job.Push(std::move(e));
        };
        coder.OnSkipFile = [&job](const std::string& path, const std::string& reason) {
            job.Push({Event::Skip, 0, path, reason, {}, 0});
        };
        job.written = job.files;
        job.block.data = NewStreamLocked();
        SpillStream& out = *job.block.data;
        coder.CompressToStream(out, job.written, method, [&out] { out.Truncate(); });
    }

    std::mutex seqMutex;
    std::unique_ptr<SpillStream> NewStreamLocked() {
        std::lock_guard<std::mutex> lock(seqMutex);
        return NewStream();
    }

    // The scan list of a file list as a one-entry archive, coded with the archive's method (a
    // custom method has no coder while the handlers are aside: such lists are stored).
    ReadyBlock ScanBlock(TArchiver& coder, const TStringList& files, const std::string& baseDir) {
        ReadyBlock block;
        const std::vector<uint8_t> records = ScanRecords(files, baseDir, block.recordLength);
        block.data = NewStreamLocked();
        // The list carries the date it was made and the attributes of a new file of its name.
        const uint16_t attributes = faArchive | (!listName.empty() && listName[0] == '.' ? faHidden : 0);
        coder.CompressBuffer(*block.data, listName, records.data(), records.size(),
                             DateTimeToFileDate(std::time(nullptr)), attributes,
                             method == coCustom ? coNone : method);
        return block;
    }

    // ---- on the writer

    ReadyBlock TakeScan(size_t i) {
        Front(i);
        std::unique_ptr<Job> job = std::move(window.front());
        Pop();
        if (job->scan && job->files.empty()) return {};
        if (workers == 0) {
            try {
                return ScanBlock(a, job->files, job->baseDir);
            } catch (const Exception&) {
                RaiseWithCause("Error compressing scan list");
            }
        }
        job->WaitDone();
        if (job->error) {
            try {
                std::rethrow_exception(job->error);
            } catch (const Exception&) {
                RaiseWithCause("Error compressing scan list");
            }
        }
        return std::move(job->block);
    }

    ReadyBlock TakeArchive(size_t i) {
        TSegArc& arc = *arcs[i];
        Front(arcs.size() + i);
        std::unique_ptr<Job> job = std::move(window.front());
        Pop();
        a.SetTargetPath(arc.BaseDir);
        if (workers == 0) return MakeHere(arc, {});

        // The handlers see the worker's record as it grows, so that progress and Abort work while
        // a large file is still being coded.
        std::vector<Answer> answers;
        bool diverged = false;
        size_t k = 0;
        struct CancelOnExit {
            Job& j;
            ~CancelOnExit() {
                j.cancel = true;
                j.WaitDone();
            }
        } cancelOnExit{*job};
        for (;;) {
            Event e;
            {
                std::unique_lock<std::mutex> lock(job->m);
                job->watched = true;
                job->cv.wait(lock, [&] { return k < job->events.size() || job->done; });
                if (k == job->events.size()) break;
                e = job->events[k];
            }
            ++k;
            answers.push_back(Deliver(e, diverged));
            if (diverged) break;
        }
        if (diverged) {
            job->cancel = true;
            job->WaitDone();
            return MakeHere(arc, std::move(answers));
        }
        if (job->error) {
            try {
                std::rethrow_exception(job->error);
            } catch (const Exception&) {
                RaiseWithCause("Error compressing file list");
            }
        }
        arc.FileList = std::move(job->written);
        return std::move(job->block);
    }

    // Tells the handlers one recorded event as the one-thread build tells it (behind the abort
    // hooks: once Aborted is set no further file begins and every coding stops), and keeps their
    // answer; diverged when it is not the worker's, so that the rest must be made again.
    Answer Deliver(const Event& e, bool& diverged) {
        Answer answer;
        switch (e.kind) {
            case Event::Check:
                answer.text = e.text;
                if (a.Aborted) {
                    answer.text = "*";
                } else if (a.OnCheckFile) {
                    a.OnCheckFile(answer.text, pmCompress);
                }
                diverged = answer.text != e.answeredText;
                break;
            case Event::Progress:
                answer.value = e.value;
                if (a.OnShowProgress) a.OnShowProgress(answer.value);
                if (a.Aborted) answer.value = -1;
                diverged = (answer.value == -1) != (e.answeredValue == -1);
                break;
            case Event::Skip:
                if (a.OnSkipFile) a.OnSkipFile(e.text, e.reason);
                break;
        }
        return answer;
    }

    // Makes the archive on this thread with the component's own handlers (behind the abort
    // hooks); the first answers.size() events take the answers given already, without asking.
    ReadyBlock MakeHere(TSegArc& arc, std::vector<Answer> answers) {
        ReadyBlock block;
        block.data = NewStream();
        SpillStream& out = *block.data;
        AbortHooks hooks(a);
        std::optional<ReplayHooks> replay;
        if (!answers.empty()) replay.emplace(a, std::move(answers));
        try {
            a.CompressToStream(out, arc.FileList, method, [&out] { out.Truncate(); });
        } catch (const Exception&) {
            RaiseWithCause("Error compressing file list");
        }
        return block;
    }

    // Puts the given answers in front of the handlers for the first events of a coding.
    class ReplayHooks {
    public:
        ReplayHooks(TArchiver& a, std::vector<Answer> answers)
            : answers_(std::move(answers)), events_(a.OnCheckFile, a.OnShowProgress, a.OnSkipFile) {
            a.OnCheckFile = [this, &check = events_.Saved(a.OnCheckFile)](std::string& name, TProcessMode mode) {
                if (next_ < answers_.size()) {
                    name = answers_[next_++].text;
                    return;
                }
                ++next_;
                if (check) check(name, mode);
            };
            a.OnShowProgress = [this, &progress = events_.Saved(a.OnShowProgress)](int32_t& percent) {
                if (next_ < answers_.size()) {
                    percent = answers_[next_++].value;
                    return;
                }
                ++next_;
                if (progress) progress(percent);
            };
            a.OnSkipFile = [this, &skip = events_.Saved(a.OnSkipFile)](const std::string& path,
                                                                       const std::string& reason) {
                if (next_ < answers_.size()) {
                    ++next_;
                    return;
                }
                ++next_;
                if (skip) skip(path, reason);
            };
        }

    private:
        std::vector<Answer> answers_;
        size_t next_ = 0;
        HandlerScope<TFilenameCheckEvent, TShowProgressEvent, TSkipFileEvent> events_;
    };
};

BlockPipeline::BlockPipeline(TSegArchiver& a, const std::vector<TSegArc*>& arcs, TCompressionMethod method,
                             int workers)
    : impl_(std::make_unique<Impl>(a, arcs, method)) {
    impl_->workDir = SegOperations::WorkDir(a);
    impl_->listName = a.SegBaseName() + ".$S$";
    // A custom method codes through the component's own handler, which only the caller's thread
    // may call; a file system that is not thread safe is used from one thread.
    if (method == coCustom || !Fs().ThreadSafe()) workers = 0;
    if (workers < 0) {
        const int cores = UsableCores();
        workers = cores > 1 ? cores : 0;
    }
    impl_->Start(workers);
    if (impl_->workers == 0) {
        impl_->total = 2 * arcs.size();
        impl_->windowSize = 1;
    }
}

BlockPipeline::~BlockPipeline() { impl_->Stop(); }

ReadyBlock BlockPipeline::TakeScan(size_t i) { return impl_->TakeScan(i); }

ReadyBlock BlockPipeline::TakeArchive(size_t i) { return impl_->TakeArchive(i); }

int BlockPipeline::Workers() const { return impl_->workers; }

// ---------------------------------------------------------------------------------------------
// The expansion

namespace {

// The entries of one archive block that a worker decodes, in archive order, and what became of
// each, for the expansion to take as it comes to them.
struct DecodeJob {
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // the block in memory, or
    std::string temp;                                   // its temporary
    TStringList selection;                              // stored names
    int32_t key = 0;
    std::atomic<int64_t>* decodedBytes = nullptr;

    std::mutex m;
    std::condition_variable cv;
    std::unordered_map<int64_t, std::pair<std::shared_ptr<const TDecodedEntry>, int32_t>> made;
    int64_t reached = -1;  // dataPos of the last entry passed
    bool started = false;
    bool done = false;
    bool watched = false;
    std::atomic<bool> cancel{false};

    ~DecodeJob() {
        for (auto& [pos, e] : made) decodedBytes->fetch_sub(e.second, std::memory_order_relaxed);
    }

    // On the expansion's thread: the decoded entry at dataPos, waiting for the worker to pass it;
    // null when it was not decoded, or when no worker has begun the block (then it is decoded by
    // the expansion itself, and the worker leaves it).
    std::shared_ptr<const TDecodedEntry> Take(int64_t dataPos) {
        std::unique_lock<std::mutex> lock(m);
        if (!started) {
            cancel = true;
            return nullptr;
        }
        watched = true;
        cv.wait(lock, [&] { return done || reached >= dataPos; });
        const auto it = made.find(dataPos);
        if (it == made.end()) return nullptr;
        std::shared_ptr<const TDecodedEntry> e = std::move(it->second.first);
        decodedBytes->fetch_sub(it->second.second, std::memory_order_relaxed);
        made.erase(it);
        return e;
    }
};

// One archive block: read ahead (with what its turn must still tell), or read in its turn.
struct ReadBlock {
    TSegArcHeader header;
    std::shared_ptr<std::vector<uint8_t>> bytes;  // in memory, or
    std::string temp;                             // in the archive temporary
    bool ahead = false;
    std::shared_ptr<DecodeJob> job;
    SegOperations::DamageList damage;  // the places of failed chunks of a protected archive
};

}  // namespace

struct ExpandPipeline::Impl {
    TSegArchiver& a;
    TSegArcList& list;
    int workers = 0;

    std::deque<std::unique_ptr<ReadBlock>> window;  // blocks read ahead, for list[taken...]
    size_t taken = 0;     // the next list index to expand
    size_t nextRead = 0;  // the next list index to read
    bool aheadStopped = false;
    // An error met while list[nextRead] was read ahead, raised in its turn.
    std::exception_ptr aheadError;
    int64_t aheadBytes = 0;
    size_t windowSize = 0;
    std::atomic<int64_t> decodedBytes{0};

    std::mutex qm;
    std::condition_variable qcv;
    std::deque<std::shared_ptr<DecodeJob>> queue;
    bool stopping = false;
    std::vector<std::thread> threads;

    Impl(TSegArchiver& archiver, TSegArcList& l) : a(archiver), list(l) {}

    void Start(int n) {
        windowSize = static_cast<size_t>(std::max(1, 32 * n));
        workers = StartThreads(threads, n, [this] { Serve(); });
    }

    void Stop() {
        // Blocks still read ahead (an error or an abort ends the expansion early) are left where
        // the workers are.
        for (auto& b : window)
            if (b->job) b->job->cancel = true;
        StopThreads(qm, qcv, threads, [this] {
            stopping = true;
            for (auto& j : queue) j->cancel = true;
        });
    }

    // ---- on a worker

    void Serve() {
        TArchiver coder;
        for (;;) {
            std::shared_ptr<DecodeJob> job;
            {
                std::unique_lock<std::mutex> lock(qm);
                qcv.wait(lock, [this] { return stopping || !queue.empty(); });
                if (stopping) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            {
                std::lock_guard<std::mutex> lock(job->m);
                if (!job->cancel) job->started = true;
            }
            if (job->started) Decode(coder, *job);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(job->m);
                job->done = true;
                wake = job->watched;
            }
            if (wake) job->cv.notify_all();
        }
    }

    void Decode(TArchiver& coder, DecodeJob& job) {
        try {
            std::unique_ptr<Stream> in;
            std::unique_ptr<FileStream> file;
            if (job.bytes) {
                in = std::make_unique<ByteViewStream>(*job.bytes);
            } else {
                file = Fs().OpenRead(job.temp, ShareMode::Unlocked);  // the operation's own temporary
                in = std::make_unique<BlockReadStream>(*file);
            }
            coder.Key = job.key;
            int32_t reserved = 0;
            coder.DecodeAhead(
                *in, &job.selection,
                [&](int32_t size) {
                    reserved = 0;
                    if (job.cancel || size > kDecodedEntry) return false;
                    const int64_t now = decodedBytes.fetch_add(size, std::memory_order_relaxed);
                    if (now + size > kDecodedBytes) {
                        decodedBytes.fetch_sub(size, std::memory_order_relaxed);
                        return false;
                    }
                    reserved = size;
                    return true;
                },
                [&](int64_t dataPos, std::shared_ptr<const TDecodedEntry> entry) {
                    bool wake;
                    {
                        std::lock_guard<std::mutex> lock(job.m);
                        if (entry) job.made.emplace(dataPos, std::make_pair(std::move(entry), reserved));
                        else if (reserved) decodedBytes.fetch_sub(reserved, std::memory_order_relaxed);
                        reserved = 0;
                        job.reached = dataPos;
                        wake = job.watched;
                    }
                    if (wake) job.cv.notify_all();
                    return !job.cancel;
                });
        } catch (...) {
            // What could not be decoded here is decoded by the expansion, which meets the same
            // error in its turn.
        }
    }

    // ---- on the expansion's thread

    // Jobs given out and not yet told to the workers (they are woken once per group).
    std::vector<std::shared_ptr<DecodeJob>> fresh;

    void Release() {
        if (fresh.empty()) return;
        {
            std::lock_guard<std::mutex> lock(qm);
            queue.insert(queue.end(), fresh.begin(), fresh.end());
        }
        if (fresh.size() == 1) qcv.notify_one();
        else qcv.notify_all();
        fresh.clear();
    }

    std::shared_ptr<DecodeJob> NewJob(const ReadBlock& b, const TSegArc& arc) {
        if (workers == 0 || !b.damage.empty()) return nullptr;
        // A block in a temporary is read by the worker through the file system.
        if (!b.bytes && !Fs().ThreadSafe()) return nullptr;
        auto job = std::make_shared<DecodeJob>();
        job->bytes = b.bytes;
        job->temp = b.temp;
        job->key = a.Key;
        job->decodedBytes = &decodedBytes;
        job->selection.reserve(arc.FileList.size());
        for (const auto& f : arc.FileList) job->selection.push_back(ToStoredName(f));
        fresh.push_back(job);
        return job;
    }

    // Reads blocks ahead while each lies whole in the segment being read and fits in memory; an
    // error, or anything that needs a later segment, is left for the block's turn.
    void ReadAhead() {
        struct ReleaseOnExit {
            Impl& p;
            ~ReleaseOnExit() { p.Release(); }
        } release{*this};
        // The window is topped up when half of it was taken, so the workers are woken in groups.
        if (workers == 0 || window.size() > windowSize / 2) return;
        while (!aheadStopped && nextRead < list.size() && window.size() < windowSize) {
            const uint8_t* p = nullptr;
            try {
                p = SegOperations::PeekStream(a, kArcHeaderSize);
            } catch (const Exception&) {
                // A segment cut short: the block's turn meets it.
                aheadStopped = true;
                return;
            }
            if (!p) return;
            TSegArcHeader header;
            try {
                header = SegOperations::CheckedArcHeader(p);
            } catch (const Exception&) {
                aheadStopped = true;
                return;
            }
            const TSegArc& arc = list[nextRead];
            const int64_t whole = static_cast<int64_t>(kArcHeaderSize) + header.ArcSize;
            if (header.ArcIndex > arc.ArcNumber || whole > SegOperations::StreamLeftInSegment(a)) return;
            if (header.ArcIndex < arc.ArcNumber) {
                // An archive the caller dropped: passed over within the segment.
                SegOperations::SkipStream(a, whole);
                continue;
            }
            if (header.ArcSize > static_cast<int32_t>(kMemoryBlock) || aheadBytes + header.ArcSize > kAheadBytes) return;
            auto b = std::make_unique<ReadBlock>();
            b->header = header;
            b->ahead = true;
            b->bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(header.ArcSize));
            try {
                ArcHeaderBytes h;
                SegOperations::ReadStream(a, h.data(), h.size());
                b->damage = SegOperations::ReadDamageable(
                    a, [&] { SegOperations::ReadStream(a, b->bytes->data(), b->bytes->size()); });
            } catch (...) {
                // A file that shrank under us, or one that cannot be read: the stream is past the
                // block's start, so its turn raises this; the blocks before it are expanded first.
                aheadStopped = true;
                aheadError = std::current_exception();
                return;
            }
            aheadBytes += header.ArcSize;
            b->job = NewJob(*b, arc);
            window.push_back(std::move(b));
            ++nextRead;
        }
    }

    // Reads the block of list[i] in its turn, telling its events as they come.
    std::unique_ptr<ReadBlock> ReadLive(size_t i) {
        const TSegArc& arc = list[i];
        auto b = std::make_unique<ReadBlock>();
        for (;;) {
            ArcHeaderBytes h;
            SegOperations::ReadStream(a, h.data(), h.size());
            b->header = SegOperations::CheckedArcHeader(h.data());
            if (b->header.ArcIndex > arc.ArcNumber) throw ESegError("Invalid Archive sequence number");
            if (b->header.ArcIndex == arc.ArcNumber) break;
            // An archive the caller dropped from the list.
            SegOperations::SkipStream(a, b->header.ArcSize);
        }
        const int32_t size = b->header.ArcSize;
        std::unique_ptr<FileStream> out;
        std::optional<MemoryStream> memory;
        if (size <= static_cast<int32_t>(kMemoryBlock)) {
            std::vector<uint8_t> bytes;
            bytes.reserve(static_cast<size_t>(size));
            memory.emplace(std::move(bytes));
        } else {
            // A large block goes to the archive temporary, made fresh.
            b->temp = SegOperations::ArchiveTemp(a);
            out = SegOperations::OpenTemp(b->temp);
        }
        struct DropTemp {
            std::string& path;
            bool keep = false;
            ~DropTemp() {
                if (!keep && !path.empty()) Fs().Delete(path);
            }
        } drop{b->temp};
        b->damage = SegOperations::ReadDamageable(a, [&] {
            SegOperations::CopyBlock(a, memory ? static_cast<Stream&>(*memory) : *out, size,
                                     SegOperations::Toward::Held,
                                     [&](int64_t done) { SegOperations::TellBlockProgress(a, done, size); });
        });
        if (memory) b->bytes = std::make_shared<std::vector<uint8_t>>(std::move(memory->Bytes()));
        if (out) out->Close();
        drop.keep = true;
        b->job = NewJob(*b, arc);
        return b;
    }

    void Expand(size_t i) {
        if (i != taken) throw ESegError("Blocks taken out of order");
        std::unique_ptr<ReadBlock> b;
        if (!window.empty()) {
            b = std::move(window.front());
            window.pop_front();
            aheadBytes -= b->header.ArcSize;
            // What reading it told nobody yet.
            SegOperations::TellMovedBlock(a, b->header.ArcSize);
        } else {
            if (aheadError) std::rethrow_exception(std::exchange(aheadError, nullptr));
            b = ReadLive(i);
            ++nextRead;
        }
        ++taken;
        ReadAhead();
        ExpandBlock(list[i], *b);
    }

    void ExpandBlock(TSegArc& arc, ReadBlock& b) {
        struct Cleanup {
            TSegArchiver& a;
            ReadBlock& b;
            ~Cleanup() {
                a.DecodedEntries = nullptr;
                SegOperations::SetCurrentBlock(a, nullptr, {});
                if (b.job) b.job->cancel = true;
                if (!b.temp.empty()) Fs().Delete(b.temp);
            }
        } cleanup{a, b};

        a.MakeDirectories = true;
        a.SetTargetPath(arc.BaseDir);
        // The scan list holds native names; the archive's selection compares stored ones.
        TStringList selection;
        selection.reserve(arc.FileList.size());
        for (const auto& f : arc.FileList) selection.push_back(ToStoredName(f));
        std::unique_ptr<Stream> in;
        std::unique_ptr<FileStream> file;
        if (b.bytes) {
            in = std::make_unique<ByteViewStream>(*b.bytes);
        } else {
            try {
                file = Fs().OpenRead(b.temp, ShareMode::Unlocked);  // the operation's own, which a worker reads too
            } catch (const Exception&) {
                RaiseWithCause("Stream open failed");
            }
            in = std::make_unique<BlockReadStream>(*file);
        }
        SegOperations::SetCurrentBlock(a, b.bytes.get(), b.temp);
        if (b.job) {
            std::shared_ptr<DecodeJob> job = b.job;
            const int32_t key = a.Key;
            a.DecodedEntries = [job, key, this](int64_t dataPos) -> std::shared_ptr<const TDecodedEntry> {
                // A key changed since the block was given out makes its decoding worthless.
                if (a.Key != key) return nullptr;
                return job->Take(dataPos);
            };
        }
        {
            AbortHooks hooks(a);
            const std::unique_ptr<Stream> guarded = SegOperations::GuardDamage(a, *in, b.damage);
            a.ExpandStream(guarded ? *guarded : *in, &selection);
        }
        in.reset();
        arc.FileList = std::move(selection);
        if (a.OnSegAfterArchive) a.OnSegAfterArchive(b.header, arc.Template);
        SegOperations::CheckAborted(a);
    }
};

ExpandPipeline::ExpandPipeline(TSegArchiver& a, TSegArcList& list, int workers)
    : impl_(std::make_unique<Impl>(a, list)) {
    if (workers < 0) {
        const int cores = UsableCores();
        workers = cores > 1 ? cores : 0;
    }
    impl_->Start(workers);
}

ExpandPipeline::~ExpandPipeline() { impl_->Stop(); }

void ExpandPipeline::Expand(size_t i) { impl_->Expand(i); }

int ExpandPipeline::Workers() const { return impl_->workers; }

}  // namespace ok
