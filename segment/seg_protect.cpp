// Strong protection: the logical stream of a segmented archive encrypted in chunks with
// libsodium (docs/format.md section 5 gives every byte). The layout above writes and reads the
// plain stream through WriteStream, ReadStream, PeekStream and SkipStream; here those pass
// through the chunks of a protected archive, or straight to the segments of any other.
#include "segment/seg_protect.h"

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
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

// Helper threads that seal or open a run of chunks side by side: libsodium's XChaCha20 runs at
// about 1.5 GB/s on one core, less than a backup or a restore of stored data moves.
class CryptoWorkers {
public:
    explicit CryptoWorkers(int helpers) {
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { Serve(); });
    }
    ~CryptoWorkers() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }
    CryptoWorkers(const CryptoWorkers&) = delete;
    CryptoWorkers& operator=(const CryptoWorkers&) = delete;

    // Runs job(0) ... job(count - 1) on the helpers and the calling thread; returns when all ran.
    void Run(size_t count, const std::function<void(size_t)>& job) {
        if (threads_.empty() || count < 2) {
            for (size_t i = 0; i < count; ++i) job(i);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = &job;
            count_ = count;
            next_ = 0;
            left_ = count;
            ++generation_;
        }
        cv_.notify_all();
        Work();
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return left_ == 0; });
        job_ = nullptr;
    }

private:
    void Work() {
        for (;;) {
            size_t i;
            const std::function<void(size_t)>* job;
            {
                std::lock_guard<std::mutex> lock(m_);
                if (job_ == nullptr || next_ >= count_) return;
                i = next_++;
                job = job_;
            }
            (*job)(i);
            std::lock_guard<std::mutex> lock(m_);
            if (--left_ == 0) done_.notify_all();
        }
    }
    void Serve() {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return stop_ || generation_ != seen; });
                if (stop_) return;
                seen = generation_;
            }
            Work();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable cv_, done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t count_ = 0, next_ = 0, left_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

// Chunks sealed or opened side by side at most (a run of 4 MiB).
constexpr size_t kBatchChunks = 64;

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
// dumping core meanwhile), the clear header, and the chunk being filled or read.
struct ProtectedStream {
    NoCoreDumps noDumps;
    SecretBytes key{crypto_aead_xchacha20poly1305_ietf_KEYBYTES};
    std::array<uint8_t, kProtectHeaderSize> header{};
    uint32_t chunkSize = kProtectChunkSize;
    uint64_t index = 0;  // the next chunk to seal or open
    std::vector<uint8_t> sealed;  // one sealed chunk
    // Writing: plain[0, fill) waits for its chunk. Reading: plain[pos, end) is opened and not yet
    // taken; final once the final chunk was opened.
    std::vector<uint8_t> plain;
    size_t fill = 0;
    size_t pos = 0;
    size_t end = 0;
    bool final = false;
    // Bytes of the logical stream opened (or passed over) so far: the place of plain[end].
    uint64_t opened = 0;
    // The chunks that failed their check: their places in the logical stream and what is told.
    struct Damage {
        uint64_t from, to;
        std::string what;
    };
    std::vector<Damage> damaged;
    int tolerating = 0;  // ReadDamageable is under way
    // A stream cut short: every later read raises this.
    std::string broken;

    uint64_t Position() const { return opened - (end - pos); }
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

    std::unique_ptr<CryptoWorkers> workers;
    CryptoWorkers& Workers() {
        if (!workers) workers = std::make_unique<CryptoWorkers>(CryptoHelpers());
        return *workers;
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
    // Opens the n sealed bytes as chunk `index` of the kind into plain at `at`.
    bool Open(size_t n, uint8_t kind, size_t at) { return OpenAt(index, kind, sealed.data(), n, plain.data() + at); }

    // Writing: seals the whole chunks of in[0, n) (and, last, the final one) as chunks first,
    // first + 1, ... into out.
    void SealRun(const std::vector<uint8_t>& in, size_t n, uint64_t first, bool last, std::vector<uint8_t>& out) {
        const size_t whole = n / chunkSize;
        const size_t tail = last ? n - whole * chunkSize : 0;
        const size_t sealedChunk = chunkSize + kProtectTagSize;
        out.resize(whole * sealedChunk + (last ? tail + kProtectTagSize : 0));
        Workers().Run(whole, [&](size_t j) {
            SealAt(first + j, kChunk, in.data() + j * chunkSize, chunkSize, out.data() + j * sealedChunk);
        });
        if (last) SealAt(first + whole, kFinalChunk, in.data() + whole * chunkSize, tail, out.data() + whole * sealedChunk);
    }

    // Writing goes on while the run before is sealed: plain fills while plainSealing is sealed
    // into sealed (on another thread, the helpers with it); the key is made meanwhile too, and
    // the header goes out with the first run.
    std::vector<uint8_t> plainSealing;
    std::future<bool> derived;
    bool headerWritten = false;
    std::future<void> sealing;  // the destructor waits for it before the buffers go

    // Reading: the next run of whole chunks of the segment, read and being opened on the helpers
    // while the run before is taken. Last: the destructor waits for the opening first.
    struct Ahead {
        std::vector<uint8_t> sealed, plain;
        std::vector<char> failed;
        size_t run = 0;       // chunks in it; 0: none
        std::string segment;  // the segment they lie in
        std::future<void> opening;
    } ahead;

    // Writes what was sealed last (and, first of all, the header).
    void WriteSealed(TSegArchiver& a) {
        if (!headerWritten) {
            if (!derived.get()) throw ESegError("Not enough memory to make the protection key");
            HeaderCheck(header.data() + kOffCheck, false);
            SegOperations::RawWriteStream(a, header.data(), header.size());
            headerWritten = true;
        }
        if (!sealing.valid()) return;
        sealing.get();
        SegOperations::RawWriteStream(a, sealed.data(), sealed.size());
    }
    // Hands plain[0, fill) to be sealed (with the final chunk when last) and writes the run before.
    void Submit(TSegArchiver& a, bool last) {
        WriteSealed(a);
        std::swap(plain, plainSealing);
        plain.resize(plainSealing.size());
        const size_t n = fill;
        const uint64_t first = index;
        fill = 0;
        index += n / chunkSize + (last ? 1 : 0);
        sealing = std::async(std::launch::async, [this, n, first, last] { SealRun(plainSealing, n, first, last, sealed); });
        if (last) WriteSealed(a);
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

// Reads the next run of whole chunks of the segment being read and starts opening them, when at
// least two lie whole in it (never the final chunk: that is the last thing of the stream, and
// shorter) and no run is ahead already.
void StartAhead(TSegArchiver& a, ProtectedStream& c) {
    ProtectedStream::Ahead& h = c.ahead;
    const size_t full = c.chunkSize + kProtectTagSize;
    const size_t run = a.SegRemaining > 0 ? std::min(kBatchChunks, static_cast<size_t>(a.SegRemaining) / full) : 0;
    if (run < 2 || h.run > 0 || c.final || !c.broken.empty()) return;
    c.Workers();  // made here, on the reading thread
    h.sealed.resize(run * full);
    h.plain.resize(c.plain.size());  // as large as c.plain: the two are swapped
    h.failed.assign(run, 0);
    SegOperations::RawReadStream(a, h.sealed.data(), h.sealed.size());
    h.run = run;
    h.segment = a.SegName;
    ProtectedStream* stream = &c;
    const uint64_t first = c.index;
    h.opening = std::async(std::launch::async, [stream, first, full] {
        ProtectedStream::Ahead& ah = stream->ahead;
        stream->Workers().Run(ah.run, [&](size_t j) {
            ah.failed[j] = !stream->OpenAt(first + j, kChunk, ah.sealed.data() + j * full, full,
                                           ah.plain.data() + j * stream->chunkSize);
        });
    });
}

// The run ahead becomes c.plain[c.end, ...).
void TakeAhead(ProtectedStream& c) {
    ProtectedStream::Ahead& h = c.ahead;
    h.opening.get();
    const size_t bytes = h.run * c.chunkSize;
    if (c.end == 0) {
        std::swap(c.plain, h.plain);
    } else {
        std::memcpy(c.plain.data() + c.end, h.plain.data(), bytes);
    }
    for (size_t j = 0; j < h.run; ++j) {
        if (h.failed[j]) {
            std::memset(c.plain.data() + c.end, 0, c.chunkSize);
            c.damaged.push_back({c.opened, c.opened + c.chunkSize,
                                 "The archive is damaged: " + ChunkPlace(c.index, h.segment) +
                                     " failed its check (changed, missing or out of place)"});
        }
        c.end += c.chunkSize;
        c.opened += c.chunkSize;
        ++c.index;
    }
    h.run = 0;
}

// Opens the next chunk into c.plain at c.end (what is not yet taken is moved to the front
// first). A chunk whose sealed bytes the segment ends in may be the final one: it is tried as
// such before the next segment is opened. With lookAhead the next run of whole chunks is read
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
    if (c.ahead.run > 0) {
        TakeAhead(c);
        if (lookAhead) StartAhead(a, c);
        return;
    }
    const size_t full = c.chunkSize + kProtectTagSize;
    // Whole chunks that lie in the segment being read are opened several at once, side by side
    // (none of them is the final one: that is the last thing of the stream, and shorter).
    const size_t run = a.SegRemaining > 0 ? std::min(kBatchChunks, static_cast<size_t>(a.SegRemaining) / full) : 0;
    if (c.end == 0 && run >= 2) {
        c.sealed.resize(run * full);
        SegOperations::RawReadStream(a, c.sealed.data(), c.sealed.size());
        std::vector<char> failed(run, 0);
        c.Workers().Run(run, [&](size_t j) {
            failed[j] = !c.OpenAt(c.index + j, kChunk, c.sealed.data() + j * full, full, c.plain.data() + j * c.chunkSize);
        });
        for (size_t j = 0; j < run; ++j) {
            if (failed[j]) {
                std::memset(c.plain.data() + j * c.chunkSize, 0, c.chunkSize);
                c.damaged.push_back({c.opened, c.opened + c.chunkSize,
                                     "The archive is damaged: " + ChunkPlace(c.index, a.SegName) +
                                         " failed its check (changed, missing or out of place)"});
            }
            c.end += c.chunkSize;
            c.opened += c.chunkSize;
            ++c.index;
        }
        if (lookAhead) StartAhead(a, c);
        return;
    }
    c.sealed.resize(full);
    std::string begun = a.SegName;
    size_t have = 0;
    while (have < full) {
        if (a.SegRemaining <= 0) {
            if (have > 0 && c.Open(have, kFinalChunk, c.end)) {
                c.end += have - kProtectTagSize;
                c.opened += have - kProtectTagSize;
                c.final = true;
                ++c.index;
                return;
            }
            try {
                SegOperations::NextInputSegment(a);
            } catch (const Exception&) {
                c.broken = "The protected stream is cut short or damaged: " +
                           (have == 0 ? "chunk " + std::to_string(c.index) + " should begin after segment \"" + begun + "\""
                                      : ChunkPlace(c.index, begun) + " does not end in that segment") +
                           ", and the next segment cannot be read";
                // A chunk dropped or repeated shifts every later one: the first that failed says where.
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
    if (!c.Open(full, kChunk, c.end)) {
        // Its bytes are unknown: zeros in their place, and a read that needs them is told.
        std::memset(c.plain.data() + c.end, 0, c.chunkSize);
        c.damaged.push_back({c.opened, c.opened + c.chunkSize,
                             "The archive is damaged: " + ChunkPlace(c.index, begun) +
                                 " failed its check (changed, missing or out of place)"});
    }
    c.end += c.chunkSize;
    c.opened += c.chunkSize;
    ++c.index;
}

}  // namespace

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
    c->plain.resize(kBatchChunks * c->chunkSize);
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
    c->plain.resize((kBatchChunks + 1) * static_cast<size_t>(chunk));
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
        const size_t take = std::min(count, c->plain.size() - c->fill);
        std::memcpy(c->plain.data() + c->fill, p, take);
        c->fill += take;
        p += take;
        count -= take;
        if (c->fill == c->plain.size()) c->Submit(a, false);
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
            if (const ProtectedStream::Damage* d = c->DamageIn(at, at + take)) throw EDamagedChunk(d->what);
        std::memcpy(p, c->plain.data() + c->pos, take);
        c->pos += take;
        p += take;
        count -= take;
    }
}

const uint8_t* SegOperations::PeekStream(TSegArchiver& a, size_t count) {
    ProtectedStream* c = a.impl_->cipher.get();
    if (!c) return RawPeekStream(a, count);
    if (count > c->chunkSize) return nullptr;
    // Only chunks that lie whole in the segment being read are opened for a look ahead.
    while (c->end - c->pos < count) {
        if (c->final || !c->broken.empty() ||
            (c->ahead.run == 0 && a.SegRemaining < static_cast<int64_t>(c->chunkSize + kProtectTagSize)))
            return nullptr;
        OpenNextChunk(a, *c);
    }
    if (c->DamageIn(c->Position(), c->Position() + count)) return nullptr;  // for the block's turn to tell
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
        if (c->ahead.run == 0 && count >= chunk && !c->final && c->broken.empty()) {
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
    const int64_t ahead = static_cast<int64_t>(c->ahead.run) * c->chunkSize;
    return held + ahead + (std::max<int64_t>(a.SegRemaining, 0) / sealed) * c->chunkSize;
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
