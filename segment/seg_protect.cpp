// Strong protection: the logical stream of a segmented archive encrypted in chunks with
// libsodium (docs/format.md section 5 gives every byte). The layout above writes and reads the
// plain stream through WriteStream, ReadStream, PeekStream and SkipStream; here those pass
// through the chunks of a protected archive, or straight to the segments of any other.
#include "segment/seg_protect.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/archive_format.h"
#include "platform/process_info.h"
#include "segment/seg_internal.h"

namespace ok {

namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kProtectTagSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == 24);
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);
static_assert(crypto_pwhash_SALTBYTES == 16);

// Offsets in the protection header.
constexpr size_t kOffVersion = 4;
constexpr size_t kOffKdf = 6;
constexpr size_t kOffAead = 7;
constexpr size_t kOffChunk = 8;
constexpr size_t kOffOps = 12;
constexpr size_t kOffMem = 20;
constexpr size_t kOffSalt = 28;
constexpr size_t kOffNonce = 44;
constexpr size_t kOffCheck = 68;
static_assert(kOffCheck + kProtectTagSize == kProtectHeaderSize);

constexpr uint8_t kKdfArgon2id13 = 2;  // crypto_pwhash_ALG_ARGON2ID13
constexpr uint8_t kAeadXChaCha20Poly1305 = 1;
static_assert(crypto_pwhash_ALG_ARGON2ID13 == kKdfArgon2id13);

// What a nonce and the associated data say a sealed piece is.
constexpr uint8_t kChunk = 0;
constexpr uint8_t kFinalChunk = 1;
constexpr uint8_t kHeaderCheck = 2;

// What a reader accepts of a header's fields (a changed header must not make it take hours or
// gigabytes before it finds the key wrong).
constexpr uint64_t kMaxOps = 64;
constexpr uint64_t kMaxMem = uint64_t{1} << 30;
constexpr uint32_t kMinChunk = 4096;
constexpr uint32_t kMaxChunk = 1u << 24;

void PutLE(uint8_t* p, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

bool IsProtectedFirstSegment(const uint8_t* bytes, size_t size) {
    return size >= kSegIdSize + kProtectSignature.size() &&
           std::memcmp(bytes + kSegIdSize, kProtectSignature.data(), kProtectSignature.size()) == 0;
}

// Helper threads that seal or open runs of chunks side by side: libsodium's XChaCha20-Poly1305
// runs at about 1.5 GB/s on one core, less than a backup or a restore of stored data moves. Runs
// are handed out in order, several at a time; the thread that needs a run done works on its
// chunks itself while it waits, so that a run is never later than on one thread when the helpers
// get no core (a loaded machine).
class CryptoPool {
public:
    struct Run {
        std::function<void(size_t)> job;  // job(0) ... job(count - 1), on any thread
        size_t count = 0;
        size_t next = 0;  // the next chunk to hand out (under the pool's lock)
        size_t done = 0;
    };

    explicit CryptoPool(int helpers) {
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Serve(); });
    }
    ~CryptoPool() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
    }
    CryptoPool(const CryptoPool&) = delete;
    CryptoPool& operator=(const CryptoPool&) = delete;

    void Submit(const std::shared_ptr<Run>& run) {
        if (threads_.empty() || run->count == 0) return;  // Wait does it all
        {
            std::lock_guard<std::mutex> lock(m_);
            queue_.push_back(run);
        }
        work_.notify_all();
    }
    // Returns when every chunk of the run is done, working on those nobody took yet.
    void Wait(Run& run) {
        std::unique_lock<std::mutex> lock(m_);
        while (run.next < run.count) Piece(lock, run);
        done_.wait(lock, [&] { return run.done == run.count; });
    }

private:
    void Piece(std::unique_lock<std::mutex>& lock, Run& run) {
        const size_t i = run.next++;
        lock.unlock();
        run.job(i);
        lock.lock();
        if (++run.done == run.count) done_.notify_all();
    }
    void Serve() {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            while (!queue_.empty() && queue_.front()->next == queue_.front()->count) queue_.pop_front();
            if (stop_) return;
            if (queue_.empty()) {
                work_.wait(lock);
                continue;
            }
            const std::shared_ptr<Run> run = queue_.front();  // alive while its chunk is done
            Piece(lock, *run);
        }
    }

    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable work_, done_;
    std::deque<std::shared_ptr<Run>> queue_;
    bool stop_ = false;
};

// Chunks in one run (1 MiB), and runs sealed or opened at once at most: the writer goes on
// filling while the runs before are sealed, the reader takes one run while the next are opened.
constexpr size_t kRunChunks = 16;
constexpr size_t kRunsInFlight = 8;
// A chunk that does not open as the one expected is tried as the chunks this far before and
// after it: a dropped, repeated or moved chunk then costs only its own place.
constexpr uint64_t kResyncReach = 8;

int CryptoHelpers() { return std::clamp(UsableCores() - 1, 0, 7); }

// The key a reader made last, kept while the archiver lives: listing an archive and then
// restoring it makes the key once.
struct ProtectKey {
    NoCoreDumps noDumps;
    std::array<uint8_t, kOffCheck> header{};
    SharedSecret passphrase;
    SecretBytes key{crypto_aead_xchacha20poly1305_ietf_KEYBYTES};
};

// The chunks of one protected operation: the key (in guarded memory, the process kept from
// dumping core meanwhile), the clear header, and the chunks being sealed or opened.
struct ProtectedStream {
    NoCoreDumps noDumps;
    SecretBytes key{crypto_aead_xchacha20poly1305_ietf_KEYBYTES};
    std::array<uint8_t, kProtectHeaderSize> header{};
    uint32_t chunkSize = kProtectChunkSize;
    // Writing: the next chunk to seal. Reading: the chunk the next place of the protected stream
    // is expected to hold (the places before it told where the chunks stand).
    uint64_t index = 0;
    // Reading: plain[pos, end) is opened and not yet taken; final once the final chunk was opened.
    std::vector<uint8_t> plain;
    size_t pos = 0;
    size_t end = 0;
    bool final = false;
    // Bytes of the logical stream opened (or passed over) so far: the place of plain[end]. Chunk i
    // holds bytes i * chunkSize on (a chunk missing leaves zeros of its size in its place).
    uint64_t opened = 0;
    // The places of the logical stream whose chunk failed its check or is missing, and what is
    // told of each.
    struct Damage {
        uint64_t from, to;
        std::string what;
    };
    std::vector<Damage> damaged;
    int tolerating = 0;  // ReadDamageable is under way
    // The archive blocks are being read: damage read outside an entry's data (a block header, or
    // the bytes a search for the next block passes over) reads as zeros, and the last such is
    // kept in passedOver (the archive whose block is not found then is told it).
    bool blocks = false;
    std::string passedOver;
    // The segment size the segment header gives (known once the blocks are read; 0 before).
    int64_t segmentSize = 0;
    // A stream cut short: every later read raises this.
    std::string broken;

    uint64_t Position() const { return opened - (end - pos); }
    size_t SealedChunk() const { return chunkSize + kProtectTagSize; }
    // The first damage in [from, to), or null.
    const Damage* DamageIn(uint64_t from, uint64_t to) const {
        for (const Damage& d : damaged)
            if (d.from < to && from < d.to) return &d;
        return nullptr;
    }

    const uint8_t* NonceBase() const { return header.data() + kOffNonce; }

    void Nonce(uint64_t i, uint8_t kind, uint8_t* out) const {
        std::memcpy(out, NonceBase(), 24);
        out[15] ^= kind;
        for (int b = 0; b < 8; ++b) out[16 + b] ^= static_cast<uint8_t>(i >> (8 * b));
    }

    // The associated data of chunk i: the whole header, the index (u64), the kind (u8).
    std::array<uint8_t, kProtectHeaderSize + 9> Ad(uint64_t i, uint8_t kind) const {
        std::array<uint8_t, kProtectHeaderSize + 9> ad{};
        std::memcpy(ad.data(), header.data(), header.size());
        PutLE(ad.data() + kProtectHeaderSize, i, 8);
        ad[kProtectHeaderSize + 8] = kind;
        return ad;
    }

    // Seals the n plain bytes at in as chunk i of the kind into out (n + 16 bytes). Any thread.
    void SealAt(uint64_t i, uint8_t kind, const uint8_t* in, size_t n, uint8_t* out) const {
        uint8_t nonce[24];
        Nonce(i, kind, nonce);
        const auto ad = Ad(i, kind);
        unsigned long long len = 0;
        crypto_aead_xchacha20poly1305_ietf_encrypt(out, &len, in, n, ad.data(), ad.size(), nullptr, nonce, key.data());
    }
    // Opens the n sealed bytes at in as chunk i of the kind into out; false when they are not that
    // chunk. Any thread.
    bool OpenAt(uint64_t i, uint8_t kind, const uint8_t* in, size_t n, uint8_t* out) const {
        if (n < kProtectTagSize) return false;
        uint8_t nonce[24];
        Nonce(i, kind, nonce);
        const auto ad = Ad(i, kind);
        unsigned long long len = 0;
        return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &len, nullptr, in, n, ad.data(), ad.size(), nonce,
                                                          key.data()) == 0;
    }
    // The chunk the n sealed bytes at in are, of the kind, opened into out: the one expected, else
    // the nearest before or after it (within kResyncReach); tried is one already tried. nullopt
    // when none.
    std::optional<uint64_t> Identify(uint8_t kind, const uint8_t* in, size_t n, uint8_t* out,
                                     std::optional<uint64_t> tried, uint64_t ahead = 0) const {
        const uint64_t expected = index + ahead;
        auto attempt = [&](uint64_t i) { return i != tried && OpenAt(i, kind, in, n, out); };
        if (attempt(expected)) return expected;
        for (uint64_t d = 1; d <= kResyncReach; ++d) {
            if (attempt(expected + d)) return expected + d;
            if (expected >= d && attempt(expected - d)) return expected - d;
        }
        return std::nullopt;
    }

    // The helpers, made when the first run is handed out (on the operation's thread).
    std::unique_ptr<CryptoPool> pool;
    CryptoPool& Pool() {
        if (!pool) pool = std::make_unique<CryptoPool>(CryptoHelpers());
        return *pool;
    }

    // A run of chunks: plain and sealed, and its work while it is sealed or opened.
    struct RunBuffer {
        std::vector<uint8_t> plain, sealed;
        std::vector<char> failed;  // reading: the chunks that did not open as guessed
        size_t chunks = 0;
        uint64_t first = 0;  // the index of its first chunk (reading: as guessed when it was read)
        size_t tail = 0;     // writing: plain bytes of the final chunk after its whole ones
        bool last = false;   // writing: it ends with the final chunk
        std::string segment;  // reading: the segment it lies in
        std::shared_ptr<CryptoPool::Run> work;
    };
    std::vector<std::unique_ptr<RunBuffer>> spare;
    std::unique_ptr<RunBuffer> Spare() {
        if (spare.empty()) return std::make_unique<RunBuffer>();
        std::unique_ptr<RunBuffer> r = std::move(spare.back());
        spare.pop_back();
        r->work.reset();
        return r;
    }

    // Writing: `filling` takes the stream's bytes (fill of them so far); full runs wait in
    // `inFlight` to be sealed and written, in order. The key is made meanwhile (on a thread of
    // its own): the runs filled before it is there are sealed when it comes.
    std::unique_ptr<RunBuffer> filling;
    size_t fill = 0;
    std::deque<std::unique_ptr<RunBuffer>> inFlight;
    std::future<bool> derived;
    bool keyMade = false;
    bool headerWritten = false;

    // Reading: runs of whole chunks of the segment being read, read and being opened while the
    // run before is taken; aheadChunks chunks in all.
    std::deque<std::unique_ptr<RunBuffer>> ahead;
    size_t aheadChunks = 0;
    std::vector<uint8_t> sealed, scratch;  // one chunk read alone, and what it opens to

    ~ProtectedStream() {
        // Nothing a helper still works on may go before it is done.
        for (auto& r : inFlight)
            if (r->work) Pool().Wait(*r->work);
        for (auto& r : ahead)
            if (r->work) Pool().Wait(*r->work);
    }

    // ---- writing

    void Seal(RunBuffer& r) {
        const size_t whole = r.chunks;
        r.sealed.resize(whole * SealedChunk() + (r.last ? r.tail + kProtectTagSize : 0));
        r.work = std::make_shared<CryptoPool::Run>();
        r.work->count = whole + (r.last ? 1 : 0);
        RunBuffer* run = &r;
        r.work->job = [this, run](size_t j) {
            const bool final = j == run->chunks;
            SealAt(run->first + j, final ? kFinalChunk : kChunk, run->plain.data() + j * chunkSize,
                   final ? run->tail : chunkSize, run->sealed.data() + j * SealedChunk());
        };
        Pool().Submit(r.work);
    }
    // Writes the oldest run once it is sealed (and, first of all, the header).
    void WriteOldest(TSegArchiver& a) {
        std::unique_ptr<RunBuffer> r = std::move(inFlight.front());
        inFlight.pop_front();
        Pool().Wait(*r->work);
        if (!headerWritten) {
            SegOperations::RawWriteStream(a, header.data(), header.size());
            headerWritten = true;
        }
        SegOperations::RawWriteStream(a, r->sealed.data(), r->sealed.size());
        spare.push_back(std::move(r));
    }
    // Hands filling[0, fill) over to be sealed (with the final chunk when last), and writes the
    // runs sealed before it while more than kRunsInFlight wait (all of them when last).
    void Submit(TSegArchiver& a, bool last) {
        std::unique_ptr<RunBuffer> r = std::move(filling);
        r->chunks = fill / chunkSize;
        r->tail = last ? fill - r->chunks * chunkSize : 0;
        r->last = last;
        r->first = index;
        index += r->chunks + (last ? 1 : 0);
        inFlight.push_back(std::move(r));
        filling = Spare();
        filling->plain.resize(kRunChunks * chunkSize);
        fill = 0;
        if (!keyMade && (last || inFlight.size() > kRunsInFlight ||
                         derived.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
            if (!derived.get()) throw ESegError("Not enough memory to make the protection key");
            HeaderCheck(header.data() + kOffCheck, false);
            keyMade = true;
        }
        if (keyMade)
            for (auto& run : inFlight)
                if (!run->work) Seal(*run);
        while (inFlight.size() > kRunsInFlight || (last && !inFlight.empty())) WriteOldest(a);
    }

    // The check tag: an empty message sealed under the key with the header before it.
    bool HeaderCheck(uint8_t* tag, bool verify) const {
        uint8_t nonce[24];
        Nonce(0, kHeaderCheck, nonce);
        if (!verify) {
            unsigned long long len = 0;
            crypto_aead_xchacha20poly1305_ietf_encrypt(tag, &len, nullptr, 0, header.data(), kOffCheck, nullptr,
                                                       nonce, key.data());
            return true;
        }
        unsigned long long len = 0;
        uint8_t none[1];
        return crypto_aead_xchacha20poly1305_ietf_decrypt(none, &len, nullptr, tag, kProtectTagSize, header.data(),
                                                          kOffCheck, nonce, key.data()) == 0;
    }

    // The key of the passphrase with the header's salt and cost; false when libsodium cannot
    // make it (not enough memory for the cost asked).
    bool DeriveKey(const SecretBytes& passphrase) {
        const uint64_t ops = GetLE(header.data() + kOffOps, 8);
        const uint64_t mem = GetLE(header.data() + kOffMem, 8);
        const char* pass = passphrase.empty() ? "" : reinterpret_cast<const char*>(passphrase.data());
        return crypto_pwhash(key.data(), key.size(), pass, passphrase.size(), header.data() + kOffSalt, ops,
                             static_cast<size_t>(mem), crypto_pwhash_ALG_ARGON2ID13) == 0;
    }
};

namespace {

// The name of the segment and the number of a chunk, as damage is reported.
std::string ChunkPlace(uint64_t index, const std::string& segment) {
    return "chunk " + std::to_string(index) + " of the protected stream (it begins in segment \"" + segment + "\")";
}

[[noreturn]] void Broken(ProtectedStream& c, const std::string& what) {
    c.broken = what;
    throw EDamagedChunk(what);
}

// Room in c.plain for n more bytes at c.end.
uint8_t* PlainRoom(ProtectedStream& c, size_t n) {
    if (c.plain.size() < c.end + n) c.plain.resize(c.end + n);
    return c.plain.data() + c.end;
}

// The place of the logical stream for the chunk c.index is damage told as what: zeros of a
// chunk's size in it.
void Hole(ProtectedStream& c, const std::string& what) {
    std::memset(PlainRoom(c, c.chunkSize), 0, c.chunkSize);
    c.damaged.push_back({c.opened, c.opened + c.chunkSize, what});
    c.end += c.chunkSize;
    c.opened += c.chunkSize;
    ++c.index;
}

// A chunk found where it does not belong, that costs nothing: told to OnEntryError (when there is
// one) with an empty target.
void Notice(TSegArchiver& a, const std::string& what) {
    if (a.OnEntryError) a.OnEntryError("", EDamagedChunk(what));
}

// Puts the plain bytes of chunk x (of len bytes; nullopt: the bytes at the place of chunk c.index
// are no chunk at all), found in segment, where they belong in the logical stream: chunks missing
// before it are damage; one found again, or after its place was passed over, is left out; one
// found after its place was made damage, while that place is not yet taken, fills it.
void Place(TSegArchiver& a, ProtectedStream& c, std::optional<uint64_t> x, const uint8_t* data, size_t len,
           bool final, const std::string& segment) {
    if (!x) {
        Hole(c, "The archive is damaged: " + ChunkPlace(c.index, segment) +
                    " failed its check (changed, missing or out of place)");
        return;
    }
    if (*x < c.index) {
        const uint64_t at = *x * c.chunkSize;
        const auto d = std::find_if(c.damaged.begin(), c.damaged.end(),
                                    [&](const ProtectedStream::Damage& g) { return g.from == at; });
        if (!final && len == c.chunkSize && d != c.damaged.end() && at >= c.Position() && c.opened - c.end <= at) {
            std::memcpy(c.plain.data() + (at - (c.opened - c.end)), data, len);
            c.damaged.erase(d);
            Notice(a, "The archive is damaged: " + ChunkPlace(*x, segment) +
                          " is out of place; it was taken where it belongs, nothing of it is lost");
        } else {
            Notice(a, "The archive is damaged: " + ChunkPlace(*x, segment) +
                          " is there again, or out of place; it was passed over");
        }
        return;
    }
    while (c.index < *x)
        Hole(c, "The archive is damaged: chunk " + std::to_string(c.index) +
                    " of the protected stream is missing (chunk " + std::to_string(*x) + " stands in its place, in segment \"" +
                    segment + "\")");
    if (len > 0) std::memcpy(PlainRoom(c, len), data, len);  // the final chunk may be empty
    c.end += len;
    c.opened += len;
    ++c.index;
    c.final = final;
}

// Reads the next runs of whole chunks of the segment being read and hands them out to be opened,
// while fewer than kRunsInFlight are ahead (never the final chunk: that is the last thing of the
// stream, and shorter).
void StartAhead(TSegArchiver& a, ProtectedStream& c) {
    const size_t full = c.SealedChunk();
    while (c.ahead.size() < kRunsInFlight && !c.final && c.broken.empty()) {
        const size_t chunks = a.SegRemaining > 0 ? std::min(kRunChunks, static_cast<size_t>(a.SegRemaining) / full) : 0;
        if (chunks == 0) return;
        std::unique_ptr<ProtectedStream::RunBuffer> r = c.Spare();
        r->sealed.resize(chunks * full);
        r->plain.resize(chunks * c.chunkSize);
        r->failed.assign(chunks, 0);
        r->chunks = chunks;
        r->first = c.index + c.aheadChunks;
        r->segment = a.SegName;
        SegOperations::RawReadWithinSegment(a, r->sealed.data(), r->sealed.size());
        r->work = std::make_shared<CryptoPool::Run>();
        r->work->count = chunks;
        const ProtectedStream* stream = &c;
        ProtectedStream::RunBuffer* run = r.get();
        r->work->job = [stream, run, full](size_t j) {
            run->failed[j] = !stream->OpenAt(run->first + j, kChunk, run->sealed.data() + j * full, full,
                                             run->plain.data() + j * stream->chunkSize);
        };
        c.Pool().Submit(r->work);
        c.aheadChunks += chunks;
        c.ahead.push_back(std::move(r));
    }
}

// The oldest run ahead, once opened, becomes c.plain[c.end, ...): each chunk where it belongs.
void TakeAhead(TSegArchiver& a, ProtectedStream& c) {
    std::unique_ptr<ProtectedStream::RunBuffer> r = std::move(c.ahead.front());
    c.ahead.pop_front();
    c.aheadChunks -= r->chunks;
    c.Pool().Wait(*r->work);
    const bool sound = r->first == c.index && std::find(r->failed.begin(), r->failed.end(), 1) == r->failed.end();
    if (sound && c.end == 0) {
        std::swap(c.plain, r->plain);  // nothing is copied
        c.end = r->chunks * c.chunkSize;
        c.opened += c.end;
        c.index += r->chunks;
    } else {
        const size_t full = c.SealedChunk();
        for (size_t j = 0; j < r->chunks; ++j) {
            uint8_t* out = r->plain.data() + j * c.chunkSize;
            const uint64_t guess = r->first + j;
            const std::optional<uint64_t> x =
                r->failed[j] ? c.Identify(kChunk, r->sealed.data() + j * full, full, out, guess) : guess;
            Place(a, c, x, out, c.chunkSize, false, r->segment);
        }
    }
    c.spare.push_back(std::move(r));
}

// A chunk read across the end of a segment shorter than its set's segments did not open: when
// that segment lost its last bytes (a copy cut short), every place after it lies that many bytes
// later than read. The chunk the next segment holds first is looked for where it then begins; when
// it opens there, the places up to it are damage and it is placed. first: bytes of the chunk read
// from the short segment, of segmentSize bytes; c.sealed holds the chunk read.
bool Realign(TSegArchiver& a, ProtectedStream& c, size_t first, int64_t shortSize, const std::string& shortName) {
    const size_t full = c.SealedChunk();
    if (c.segmentSize <= 0 || shortSize < 0 || shortSize >= c.segmentSize) return false;
    const uint64_t lost = static_cast<uint64_t>(c.segmentSize - shortSize);
    const uint64_t gone = first + lost;                // from the chunk's place to the next segment's first byte
    const uint64_t places = (gone + full - 1) / full;  // places from the chunk's to the first in the next segment
    const uint64_t skip = places * full - gone;        // bytes of the next segment before that place
    const size_t got = full - first;                   // bytes of the next segment read already
    std::vector<uint8_t> candidate(full);
    size_t have = 0;
    if (skip < got) {
        have = got - static_cast<size_t>(skip);
        std::memcpy(candidate.data(), c.sealed.data() + first + skip, have);
    }
    const size_t from = skip > got ? static_cast<size_t>(skip) - got : 0;  // of the bytes not read yet
    const size_t peek = from + (full - have);
    if (a.SegRemaining < static_cast<int64_t>(peek)) return false;
    const uint8_t* p = SegOperations::RawPeekStream(a, peek);
    if (!p) return false;
    std::memcpy(candidate.data() + have, p + from, full - have);
    const std::optional<uint64_t> x = c.Identify(kChunk, candidate.data(), full, c.scratch.data(), std::nullopt, places);
    if (!x || *x < c.index + places) return false;
    for (uint64_t m = 0; m < places; ++m)
        Hole(c, "The archive is damaged: chunk " + std::to_string(c.index) + " of the protected stream is lost with the end of segment \"" +
                    shortName + "\", which is " + std::to_string(lost) + " bytes shorter than its set's segments");
    SegOperations::RawSkipStream(a, static_cast<int64_t>(peek));
    Place(a, c, x, c.scratch.data(), c.chunkSize, false, a.SegName);
    return true;
}

// Opens the next chunk into c.plain at c.end (what is not yet taken is moved to the front
// first). A chunk whose sealed bytes the segment ends in may be the final one: it is tried as
// such before the next segment is opened. With lookAhead the next runs of whole chunks are read
// and opened meanwhile.
void OpenNextChunk(TSegArchiver& a, ProtectedStream& c, bool lookAhead = true) {
    if (!c.broken.empty()) throw EDamagedChunk(c.broken);
    if (c.final) {
        Broken(c, "The protected stream ended before what its archive blocks hold: " + ChunkPlace(c.index, a.SegName) +
                      " is past its final chunk");
    }
    if (c.pos > 0) {
        std::memmove(c.plain.data(), c.plain.data() + c.pos, c.end - c.pos);
        c.end -= c.pos;
        c.pos = 0;
    }
    if (lookAhead) StartAhead(a, c);
    if (!c.ahead.empty()) {
        TakeAhead(a, c);
        if (lookAhead) StartAhead(a, c);
        return;
    }
    const size_t full = c.SealedChunk();
    c.sealed.resize(full);
    c.scratch.resize(c.chunkSize);
    std::string begun = a.SegName;
    size_t have = 0;
    // A chunk read across one segment's end: its bytes in that segment, and the segment's size.
    int crossings = 0;
    size_t first = 0;
    int64_t shortSize = -1;
    std::string shortName;
    while (have < full) {
        if (a.SegRemaining <= 0) {
            // The final chunk, or (chunks dropped before it) a later index as the final one.
            for (uint64_t d = 0; have > 0 && d <= kResyncReach; ++d) {
                if (c.OpenAt(c.index + d, kFinalChunk, c.sealed.data(), have, c.scratch.data())) {
                    Place(a, c, c.index + d, c.scratch.data(), have - kProtectTagSize, true, begun);
                    return;
                }
            }
            if (have > 0 && ++crossings == 1) {
                first = have;
                shortName = a.SegName;
                shortSize = Fs().FileSize(a.SegPath);
            }
            try {
                SegOperations::NextInputSegment(a);
            } catch (const Exception&) {
                c.broken = "The protected stream is cut short or damaged: " +
                           (have == 0 ? "chunk " + std::to_string(c.index) + " should begin after segment \"" + begun + "\""
                                      : ChunkPlace(c.index, begun) + " does not end in that segment") +
                           ", and the next segment cannot be read";
                // The first damage before it says where the trouble began.
                if (!c.damaged.empty()) c.broken += " (before it: " + c.damaged.front().what + ")";
                RaiseWithCause(c.broken);
            }
            if (have == 0) begun = a.SegName;
            continue;
        }
        const size_t take = std::min(full - have, static_cast<size_t>(a.SegRemaining));
        SegOperations::RawReadStream(a, c.sealed.data() + have, take);
        have += take;
    }
    const std::optional<uint64_t> x = c.Identify(kChunk, c.sealed.data(), full, c.scratch.data(), std::nullopt);
    if (!x && crossings == 1 && Realign(a, c, first, shortSize, shortName)) return;
    Place(a, c, x, c.scratch.data(), c.chunkSize, false, begun);
}

}  // namespace

void SegOperations::RawReadWithinSegment(TSegArchiver& a, uint8_t* data, size_t count) {
    TSegArchiver::Impl& im = *a.impl_;
    if (count > static_cast<size_t>(std::max(a.SegRemaining, 0))) throw ESegError("Stream read failed");
    const size_t buffered = std::min(count, im.inEnd - im.inPos);
    RawReadStream(a, data, buffered);
    for (size_t at = buffered; at < count;) {
        const size_t got = im.segment->Read(data + at, count - at);
        // The file is shorter than it was when it was opened.
        if (got == 0) throw ESegError("Stream read failed");
        at += got;
        a.SegRemaining -= static_cast<int32_t>(got);
    }
    if (a.Prompter) a.Prompter->ProcessMessages();
}

void SegOperations::BeginProtectedOutput(TSegArchiver& a) {
    a.impl_->cipher.reset();
    if (!a.Protection.Protect) return;
    if (!a.Protection.Passphrase || a.Protection.Passphrase->empty())
        throw ESegError("Strong protection needs a password");
    const uint64_t ops = a.Protection.OpsLimit;
    const uint64_t mem = a.Protection.MemLimit;
    if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > kMaxOps || mem < crypto_pwhash_MEMLIMIT_MIN || mem > kMaxMem)
        throw ESegError("The cost of the protection key is out of range");
    auto c = std::make_shared<ProtectedStream>();
    uint8_t* h = c->header.data();
    std::memcpy(h, kProtectSignature.data(), kProtectSignature.size());
    PutLE(h + kOffVersion, kProtectVersion, 2);
    h[kOffKdf] = kKdfArgon2id13;
    h[kOffAead] = kAeadXChaCha20Poly1305;
    PutLE(h + kOffChunk, c->chunkSize, 4);
    PutLE(h + kOffOps, ops, 8);
    PutLE(h + kOffMem, mem, 8);
    randombytes_buf(h + kOffSalt, crypto_pwhash_SALTBYTES);
    randombytes_buf(h + kOffNonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    // The key is made while the first run of the stream is gathered (it is the header's, which goes
    // first, with that run).
    ProtectedStream* stream = c.get();
    stream->derived = std::async(std::launch::async, [stream, pass = a.Protection.Passphrase] { return stream->DeriveKey(*pass); });
    c->filling = c->Spare();
    c->filling->plain.resize(kRunChunks * c->chunkSize);
    a.impl_->cipher = std::move(c);
}

void SegOperations::FinishProtectedOutput(TSegArchiver& a) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return;
    // The final chunk is shorter than a full one (empty when the stream filled its last chunk):
    // a reader knows it by that, and its own nonce and associated data seal the end.
    c->Submit(a, true);
    a.impl_->cipher.reset();
}

void SegOperations::BeginProtectedInput(TSegArchiver& a) {
    a.impl_->cipher.reset();
    const uint8_t* p = RawPeekStream(a, kProtectSignature.size());
    a.LastReadProtected = p && std::memcmp(p, kProtectSignature.data(), kProtectSignature.size()) == 0;
    if (!a.LastReadProtected) return;
    if (!a.Protection.Passphrase) throw EProtectedArchive();
    auto c = std::make_shared<ProtectedStream>();
    RawReadStream(a, c->header.data(), c->header.size());
    const uint8_t* h = c->header.data();
    if (GetLE(h + kOffVersion, 2) > kProtectVersion && h[kOffKdf] == kKdfArgon2id13)
        throw ESegError("This protected archive was made by a later version of Omni-Keep: it cannot be read here");
    const uint64_t ops = GetLE(h + kOffOps, 8);
    const uint64_t mem = GetLE(h + kOffMem, 8);
    const uint32_t chunk = static_cast<uint32_t>(GetLE(h + kOffChunk, 4));
    // Fields no writer makes are a damaged header, as a wrong key is.
    if (GetLE(h + kOffVersion, 2) != kProtectVersion || h[kOffKdf] != kKdfArgon2id13 ||
        h[kOffAead] != kAeadXChaCha20Poly1305 || chunk < kMinChunk || chunk > kMaxChunk ||
        ops < crypto_pwhash_OPSLIMIT_MIN || ops > kMaxOps || mem < crypto_pwhash_MEMLIMIT_MIN || mem > kMaxMem)
        throw EWrongPassword();
    c->chunkSize = chunk;
    std::shared_ptr<ProtectKey>& kept = a.impl_->protectKey;
    const bool known = kept && kept->passphrase == a.Protection.Passphrase &&
                       std::memcmp(kept->header.data(), h, kOffCheck) == 0;
    if (known) {
        std::memcpy(c->key.data(), kept->key.data(), c->key.size());
    } else if (!c->DeriveKey(*a.Protection.Passphrase)) {
        throw EWrongPassword();
    }
    if (!c->HeaderCheck(c->header.data() + kOffCheck, true)) throw EWrongPassword();
    if (!known) {
        kept = std::make_shared<ProtectKey>();
        std::memcpy(kept->header.data(), h, kOffCheck);
        kept->passphrase = a.Protection.Passphrase;
        std::memcpy(kept->key.data(), c->key.data(), c->key.size());
    }
    a.impl_->cipher = std::move(c);
}

void SegOperations::CheckProtectedEnd(TSegArchiver& a) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return;
    if (c->pos == c->end && !c->final) OpenNextChunk(a, *c);
    if (c->pos != c->end || !c->final)
        Broken(*c, "The archive is damaged: the protected stream goes on past its last archive block (" +
                       ChunkPlace(c->index - 1, a.SegName) + ")");
}

void SegOperations::WriteStream(TSegArchiver& a, const void* data, size_t count) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return RawWriteStream(a, data, count);
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        std::vector<uint8_t>& plain = c->filling->plain;
        const size_t take = std::min(count, plain.size() - c->fill);
        std::memcpy(plain.data() + c->fill, p, take);
        c->fill += take;
        p += take;
        count -= take;
        if (c->fill == plain.size()) c->Submit(a, false);
    }
}

void SegOperations::ReadStream(TSegArchiver& a, void* data, size_t count) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return RawReadStream(a, data, count);
    auto* p = static_cast<uint8_t*>(data);
    while (count > 0) {
        if (c->pos == c->end) OpenNextChunk(a, *c);
        const size_t take = std::min(count, c->end - c->pos);
        const uint64_t at = c->Position();
        if (c->tolerating == 0)
            if (const ProtectedStream::Damage* d = c->DamageIn(at, at + take)) {
                if (!c->blocks) throw EDamagedChunk(d->what);
                c->passedOver = d->what;
            }
        if (take > 0) std::memcpy(p, c->plain.data() + c->pos, take);  // none after an empty final chunk
        c->pos += take;
        p += take;
        count -= take;
    }
}

const uint8_t* SegOperations::PeekStream(TSegArchiver& a, size_t count) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return RawPeekStream(a, count);
    // Only chunks that lie whole in the segment being read are opened for a look ahead.
    while (c->end - c->pos < count) {
        if (c->final || !c->broken.empty() ||
            (c->ahead.empty() && a.SegRemaining < static_cast<int64_t>(c->SealedChunk())))
            return nullptr;
        OpenNextChunk(a, *c);
    }
    if (const ProtectedStream::Damage* d = c->DamageIn(c->Position(), c->Position() + count)) {
        if (!c->blocks) return nullptr;  // for the read's turn to tell
        c->passedOver = d->what;
    }
    return c->plain.data() + c->pos;
}

void SegOperations::SkipStream(TSegArchiver& a, int64_t count) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return RawSkipStream(a, count);
    const int64_t chunk = c->chunkSize;
    for (;;) {
        const int64_t take = std::min(count, static_cast<int64_t>(c->end - c->pos));
        c->pos += static_cast<size_t>(take);
        count -= take;
        if (count == 0) return;
        // Whole chunks are passed over sealed: their index gives their place, so nothing of them
        // is read (a restore goes straight to the blocks it needs). A run read ahead is taken.
        if (c->ahead.empty() && count >= chunk && !c->final && c->broken.empty()) {
            RawSkipStream(a, chunk + static_cast<int64_t>(kProtectTagSize));
            ++c->index;
            c->opened += static_cast<uint64_t>(chunk);
            count -= chunk;
            continue;
        }
        // What is passed over may be damaged: nothing of it is used, nothing is told.
        OpenNextChunk(a, *c, false);
    }
}

int64_t SegOperations::StreamLeftInSegment(TSegArchiver& a) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return a.SegRemaining;
    const int64_t held = static_cast<int64_t>(c->end - c->pos);
    if (c->final || !c->broken.empty()) return held;
    const int64_t sealed = c->chunkSize + static_cast<int64_t>(kProtectTagSize);
    const int64_t ahead = static_cast<int64_t>(c->aheadChunks) * c->chunkSize;
    return held + ahead + (std::max<int64_t>(a.SegRemaining, 0) / sealed) * c->chunkSize;
}

bool SegOperations::MoreStream(TSegArchiver& a) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) {
        if (StreamLeft(a) == 0) return false;
        NextInputSegment(a);
        return true;
    }
    if (c->final || !c->broken.empty()) return false;
    OpenNextChunk(a, *c);
    return true;
}

void SegOperations::BeginProtectedBlocks(TSegArchiver& a) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return;
    c->blocks = true;
    c->segmentSize = a.impl_->readSegSize;
}

std::string SegOperations::WithDamagePassedOver(TSegArchiver& a, const std::string& reason) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c || c->passedOver.empty()) return reason;
    return std::exchange(c->passedOver, std::string()) + " (" + reason + ")";
}

SegOperations::DamageList SegOperations::ReadDamageable(TSegArchiver& a, const std::function<void()>& read) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) {
        read();
        return {};
    }
    const uint64_t from = c->Position();
    ++c->tolerating;
    try {
        read();
    } catch (...) {
        --c->tolerating;
        throw;
    }
    --c->tolerating;
    const uint64_t to = c->Position();
    DamageList out;
    for (const auto& d : c->damaged)
        if (d.from < to && from < d.to)
            out.push_back({static_cast<int64_t>(std::max(d.from, from) - from),
                           static_cast<int64_t>(std::min(d.to, to) - from), d.what});
    return out;
}

namespace {

// An entry that reads a damaged place: damage of that entry (as a bad checksum is, so that it
// costs the entry only), told with the chunk and its segment.
class EDamagedEntryData final : public EBadChecksum {
public:
    explicit EDamagedEntryData(const std::string& what) : what_("(TSegArchiver) " + what) {}
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

// The archive of a block with damaged places (see GuardDamage).
class DamagedBlockStream final : public Stream {
public:
    DamagedBlockStream(Stream& block, SegOperations::DamageList damage, int64_t end)
        : block_(block), damage_(std::move(damage)), end_(end) {}

    size_t Read(void* buffer, size_t count) override {
        const int64_t at = block_.Position();
        if (at >= end_) return 0;
        size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), end_ - at));
        for (const auto& d : damage_) {
            if (d.to <= at || d.from >= at + static_cast<int64_t>(n)) continue;
            if (d.from <= at) {
                // The entry reads what the damage took: it costs that entry only.
                throw EDamagedEntryData(d.what);
            }
            n = static_cast<size_t>(d.from - at);  // what comes before the damage
        }
        return block_.Read(buffer, n);
    }
    void Write(const void*, size_t) override { throw EWriteError("Stream write failed"); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override { return block_.Seek(offset, origin); }

private:
    Stream& block_;
    SegOperations::DamageList damage_;
    int64_t end_;
};

// The first damage in [from, to), or null.
const SegOperations::DamagePlace* Touches(const SegOperations::DamageList& damage, int64_t from, int64_t to) {
    for (const auto& d : damage)
        if (d.from < to && from < d.to) return &d;
    return nullptr;
}

}  // namespace

std::unique_ptr<Stream> SegOperations::GuardDamage(TSegArchiver& a, Stream& block, const DamageList& damage) {
    if (damage.empty()) return nullptr;
    // The entries are walked by their headers up to the first one the damage touches: the archive
    // ends before it (its coded sizes cannot be trusted, nor anything after).
    const int64_t size = block.Seek(0, SeekOrigin::End);
    int64_t end = size;
    const DamagePlace* cut = Touches(damage, 0, static_cast<int64_t>(kArchiveHeaderSize));
    if (cut) {
        end = 0;
    } else {
        int64_t at = static_cast<int64_t>(kArchiveHeaderSize);
        while (at + static_cast<int64_t>(kEntryHeaderSize) <= size) {
            EntryHeaderBytes h;
            if ((cut = Touches(damage, at, at + static_cast<int64_t>(kEntryHeaderSize)))) {
                end = at;
                break;
            }
            block.Seek(at, SeekOrigin::Begin);
            if (block.ReadUpTo(h.data(), h.size()) < h.size()) break;
            const EntryHeader e = DecodeEntryHeader(h.data());
            if (e.NameLength < 0 || e.CompressedSize < 0) break;
            const int64_t data = at + static_cast<int64_t>(kEntryHeaderSize) + e.NameLength;
            if ((cut = Touches(damage, at, data))) {
                end = at;
                break;
            }
            at = data + e.CompressedSize;
        }
    }
    block.Seek(0, SeekOrigin::Begin);
    if (cut) {
        const EDamagedChunk lost(cut->what + "; the files of its archive from there on are lost");
        if (!a.OnEntryError) throw lost;
        a.OnEntryError("", lost);
    }
    return std::make_unique<DamagedBlockStream>(block, damage, end);
}

}  // namespace ok
