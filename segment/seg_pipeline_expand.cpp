// The archive blocks of an expansion, read ahead in order and decoded on a pool of workers when
// there are cores for it, then expanded in archive order (see seg_pipeline.h).
#include "segment/seg_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "codecs/lh5_encode.h"
#include "platform/file_date.h"
#include "platform/paths.h"
#include "platform/process_info.h"
#include "segment/seg_pipeline_threads.h"

namespace ok {

namespace {

using seg_pipeline::StartThreads;
// Whether every name is given once.
bool NamedOnce(const TStringList& names) {
    if (names.size() < 2) return true;
    std::unordered_set<std::string_view> seen;
    seen.reserve(names.size());
    for (const auto& n : names)
        if (!seen.insert(n).second) return false;
    return true;
}

// What holding one decoded entry costs beside its bytes (its record, its place in the job's map,
// its progress values), counted against ExpandPipeline::kDecodedBytes.
constexpr int32_t kHeldEntryCost = 256;
using seg_pipeline::StopThreads;


// The entries of one archive block that a worker decodes, in archive order, and what became of
// each, for the expansion to take as it comes to them.
struct DecodeJob {
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // the block in memory, or
    std::string temp;                                   // its temporary
    TStringList selection;                              // stored names
    bool unique = false;                                // each named once
    int32_t key = 0;
    std::atomic<int64_t>* decodedBytes = nullptr;

    std::mutex m;
    std::condition_variable cv;
    std::unordered_map<int64_t, std::pair<std::shared_ptr<const TDecodedEntry>, int32_t>> made;
    int64_t reached = -1;  // dataPos of the last entry passed
    // The entry the expansion waits for (none: INT64_MAX): the worker wakes it only once it is
    // passed, not at every tiny entry before it.
    int64_t waitFor = INT64_MAX;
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
        if (!done && reached < dataPos) {
            waitFor = dataPos;
            cv.wait(lock, [&] { return done || reached >= dataPos; });
            waitFor = INT64_MAX;
        }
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
    // Damage: the header of a later archive's block, found while the block of an earlier one was
    // looked for (which is lost); none is left after the damage when exhausted.
    std::optional<SegOperations::FoundHeader> pending;
    bool exhausted = false;
    std::string lost;  // why the archive of the last ReadLive that found no block has none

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
            coder.SelectionUnique = job.unique;
            int32_t reserved = 0;
            coder.DecodeAhead(
                *in, &job.selection,
                [&](int32_t size) {
                    reserved = 0;
                    if (job.cancel || size > kDecodedEntry) return false;
                    // An entry held costs its bytes and its bookkeeping: a block of a million
                    // tiny files is not held all at once.
                    const int32_t cost = std::max(size, 0) + kHeldEntryCost;
                    const int64_t now = decodedBytes.fetch_add(cost, std::memory_order_relaxed);
                    if (now + cost > kDecodedBytes) {
                        decodedBytes.fetch_sub(cost, std::memory_order_relaxed);
                        return false;
                    }
                    reserved = cost;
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
                        wake = job.watched && dataPos >= job.waitFor;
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
        job->unique = NamedOnce(job->selection);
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
        if (workers == 0 || window.size() > windowSize / 2 || pending || exhausted) return;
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

    // Reads the block of list[i] in its turn, telling its events as they come. Null when the
    // archive has no block that can be found (lost says why): the next one is read in its turn.
    std::unique_ptr<ReadBlock> ReadLive(size_t i) {
        const TSegArc& arc = list[i];
        auto b = std::make_unique<ReadBlock>();
        bool oversized = false;
        for (;;) {
            std::optional<SegOperations::FoundHeader> found = std::exchange(pending, std::nullopt);
            if (!found && !exhausted) found = SegOperations::NextArcHeader(a, arc.ArcNumber);
            if (!found) {
                exhausted = true;
                lost = "Invalid Archive ID Header";
                return nullptr;
            }
            b->header = found->header;
            if (b->header.ArcIndex > arc.ArcNumber) {
                pending = found;
                lost = found->searched ? "Invalid Archive ID Header" : "Invalid Archive sequence number";
                return nullptr;
            }
            oversized = found->oversized;
            if (b->header.ArcIndex == arc.ArcNumber) break;
            // An archive the caller dropped from the list.
            SegOperations::SkipStream(a, b->header.ArcSize);
        }
        if (oversized) return ReadToNextBlock(arc, std::move(b));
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

    // A block whose size is more than the stream still holds runs to the next block found, or
    // to the stream's end.
    std::unique_ptr<ReadBlock> ReadToNextBlock(const TSegArc& arc, std::unique_ptr<ReadBlock> b) {
        std::optional<TSegArcHeader> next =
            SegOperations::ReadUnsizedBlock(a, static_cast<uint16_t>(arc.ArcNumber + 1), b->bytes, b->temp);
        if (next) pending = SegOperations::FoundHeader{*next, true, false};
        else exhausted = true;
        b->header.ArcSize = static_cast<int32_t>(
            std::min<int64_t>(b->bytes ? static_cast<int64_t>(b->bytes->size()) : Fs().FileSize(b->temp), kMaxInt32Value));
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
            // Past a damaged block the blocks after it are read ahead again.
            if (b) aheadStopped = false;
        }
        ++taken;
        ReadAhead();
        if (!b) return SegOperations::ReportLostArchive(a, list[i], lost);
        ExpandBlock(list[i], *b);
    }

    void ExpandBlock(TSegArc& arc, ReadBlock& b) {
        struct Cleanup {
            TSegArchiver& a;
            ReadBlock& b;
            ~Cleanup() {
                a.DecodedEntries = nullptr;
                a.SelectionUnique = false;
                SegOperations::SetCurrentBlock(a, nullptr, {});
                if (b.job) b.job->cancel = true;
                if (!b.temp.empty()) Fs().Delete(b.temp);
            }
        } cleanup{a, b};

        a.MakeDirectories = true;
        a.SetTargetPath(arc.BaseDir);
        // The scan list holds native names; the archive's selection compares stored ones (made
        // in place: the list is taken, and holds the names written after the archive).
        TStringList selection = std::move(arc.FileList);
        arc.FileList.clear();
        for (auto& f : selection) std::replace(f.begin(), f.end(), kPathDelimiter, kStoredDelimiter);
        // A scan list names each file once (its repeats were dropped where it was read), unless a
        // handler made it otherwise: then every entry is looked up.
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
        if (a.OnSegBeforeArchive) a.OnSegBeforeArchive(arc, selection);
        // The decoding's own answer holds for the list it was given; a handler may have changed
        // the names (not only their count), so then the list is looked at again.
        a.SelectionUnique = b.job && !a.OnSegBeforeArchive ? b.job->unique : NamedOnce(selection);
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
