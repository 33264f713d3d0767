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
#include "segment/seg_extension.h"
#include "segment/seg_pipeline_threads.h"

namespace ok {

namespace {

using seg_pipeline::StartThreads;
using seg_pipeline::StopThreads;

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
    TStringList extras; // scan jobs: the folders and links the extension keeps
    std::shared_ptr<const TStringList> setList;  // scan jobs: the set's whole file list, or null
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

    // The writer is woken while the lock is held: once it sees the job done it may let the job go,
    // condition variable and all, which must not happen while this thread is still in notify.
    void Push(Event e) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(std::move(e));
        if (watched) cv.notify_one();
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        if (watched) cv.notify_all();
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
    bool extension = false;  // the archive extension is written (TSegArchiver::WriteExtension)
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
            if (job->scan) job->extras = arc.Extras, job->setList = arc.SetList;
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
        job.block = ScanBlock(coder, job.files, job.baseDir, job.extras, job.setList.get());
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
        if (extension) CompressWithDigests(coder, out, job.written, job.baseDir, method, [&out] { out.Truncate(); });
        else coder.CompressToStream(out, job.written, method, [&out] { out.Truncate(); });
    }

    std::mutex seqMutex;
    std::unique_ptr<SpillStream> NewStreamLocked() {
        std::lock_guard<std::mutex> lock(seqMutex);
        return NewStream();
    }

    // The scan list of a file list as a one-entry archive, coded with the archive's method (a
    // custom method has no coder while the handlers are aside: such lists are stored).
    ReadyBlock ScanBlock(TArchiver& coder, const TStringList& files, const std::string& baseDir,
                         const TStringList& extras, const TStringList* setList) {
        ReadyBlock block;
        const std::vector<uint8_t> records = ScanRecords(files, baseDir, block.recordLength);
        block.data = NewStreamLocked();
        // The list carries the date it was made and the attributes of a new file of its name.
        const uint16_t attributes = faArchive | (!listName.empty() && listName[0] == '.' ? faHidden : 0);
        coder.CompressBuffer(*block.data, listName, records.data(), records.size(),
                             DateTimeToFileDate(std::time(nullptr)), attributes,
                             method == coCustom ? coNone : method);
        if (extension) AppendListingEntry(coder, *block.data, files, baseDir, extras, method, setList);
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
                return ScanBlock(a, job->files, job->baseDir, job->extras, job->setList.get());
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
            if (extension) CompressWithDigests(a, out, arc.FileList, arc.BaseDir, method, [&out] { out.Truncate(); });
            else a.CompressToStream(out, arc.FileList, method, [&out] { out.Truncate(); });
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
    impl_->extension = a.WriteExtension;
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

}  // namespace ok
