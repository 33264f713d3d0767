#include "platform/rclone_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/child_process.h"
#include "platform/errors.h"
#include "platform/file_date.h"
#include "platform/paths.h"

namespace ok {

// ---------------------------------------------------------------------------------------------
// Paths

namespace {

constexpr std::string_view kScheme = "rclone:";

bool RemoteNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ' ';
}

// The remote's name and the path after its colon; false for no remote path.
bool SplitRemote(std::string_view text, std::string_view& name, std::string_view& rest) {
    if (text.substr(0, kScheme.size()) != kScheme) return false;
    const std::string_view after = text.substr(kScheme.size());
    const size_t colon = after.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    name = after.substr(0, colon);
    if (name.front() == '-' || name.front() == ' ') return false;
    if (!std::all_of(name.begin(), name.end(), RemoteNameChar)) return false;
    rest = after.substr(colon + 1);
    return true;
}

}  // namespace

bool IsRemoteDestination(std::string_view text) {
    std::string_view name, rest;
    return SplitRemote(text, name, rest);
}

std::string NormalizeRemotePath(std::string_view path) {
    std::string_view name, rest;
    if (!SplitRemote(path, name, rest)) return std::string(path);
    const bool absolute = !rest.empty() && rest.front() == '/';
    const bool trailing = rest.empty() || rest.back() == '/' || rest == "." || rest.ends_with("/.");
    const std::vector<std::string_view> parts = LexicalComponents(rest);
    std::string out = std::string(kScheme) + std::string(name) + ":" + (absolute ? "/" : "./");
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '/';
        out += parts[i];
    }
    if (trailing && !parts.empty()) out += '/';
    return out;
}

std::string RcloneArgument(std::string_view path) {
    std::string_view name, rest;
    if (!SplitRemote(path, name, rest)) return std::string(path);
    if (rest.substr(0, 2) == "./") rest = rest.substr(2);
    else if (rest == ".") rest = {};
    return std::string(name) + ":" + std::string(rest);
}

std::string RemoteNameOf(std::string_view path) {
    std::string_view name, rest;
    if (!SplitRemote(path, name, rest)) return "";
    return std::string(name) + ":";
}

std::string CleanRcloneMessage(const std::string& text) {
    // The last line that says what failed; rclone's notices and the time stamps go.
    std::string line;
    size_t start = 0;
    std::string fallback;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(start, end - start);
        start = end + 1;
        while (!l.empty() && (l.back() == '\r' || l.back() == ' ')) l.pop_back();
        if (l.empty()) continue;
        // "2027/01/04 15:31:26 " before each line.
        if (l.size() > 20 && l[4] == '/' && l[7] == '/' && l[13] == ':' && l[16] == ':') l = l.substr(20);
        if (l.rfind("NOTICE:", 0) == 0 || l.rfind("INFO", 0) == 0 || l.rfind("DEBUG", 0) == 0) continue;
        if (l.rfind("ERROR : ", 0) == 0) l = l.substr(8);
        if (l.rfind("Failed to ", 0) == 0 || line.empty()) line = l;
        fallback = l;
    }
    if (line.empty()) line = fallback;
    // scheme://user:password@host: the part before '@' goes.
    for (size_t at = line.find("://"); at != std::string::npos; at = line.find("://", at + 3)) {
        const size_t hostEnd = line.find_first_of("/ \"'", at + 3);
        const size_t atSign = line.find('@', at + 3);
        if (atSign != std::string::npos && (hostEnd == std::string::npos || atSign < hostEnd))
            line.replace(at + 3, atSign - (at + 3), "***");
    }
    return line.empty() ? std::string("rclone gave no reason") : line;
}

// ---------------------------------------------------------------------------------------------
// Running rclone

namespace {

std::atomic<int> g_attempts{3};
std::atomic<int64_t> g_fetched{0};
std::atomic<int64_t> g_ranges{0};

// Where the local copies of files on their way to a remote are kept: $TMPDIR, else /tmp.
std::string SpoolFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp == '/' ? std::string(tmp) : std::string("/tmp");
}
std::atomic<int> g_delayMs{1000};

std::vector<std::string> RcloneCommand(std::initializer_list<std::string> rest) {
    // No question on a terminal (an encrypted configuration without its password fails instead);
    // connection faults are retried here, by whole requests, not inside rclone for minutes.
    std::vector<std::string> argv = {"rclone",  "--ask-password=false", "--log-level", "ERROR", "--retries", "1",
                                     "--low-level-retries", "2", "--contimeout", "15s", "--timeout", "60s"};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return argv;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string why;  // rclone's message when status != 0
};

RunResult RunRclone(const std::vector<std::string>& argv) {
    RunResult r;
    ChildProcess child;
    if (!child.Start(argv, ChildProcess::Input::Null, ChildProcess::Output::Kept, r.why)) return r;
    r.status = child.Wait();
    r.out = child.KeptOutput();
    if (r.status != 0) r.why = CleanRcloneMessage(child.KeptError());
    return r;
}

void Pause(int attempt) {
    const int delay = g_delayMs.load() << std::min(attempt - 1, 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
}

// RFC 3339 ("2027-01-04T15:28:05.686Z", "...+01:00") as seconds since the epoch; -1 when unreadable.
int64_t ParseModTime(const std::string& text) {
    std::tm tm{};
    int year, month, day, hour, minute, second;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &year, &month, &day, &hour, &minute, &second) != 6)
        return -1;
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    int64_t t = static_cast<int64_t>(timegm(&tm));
    size_t zone = 19;
    while (zone < text.size() && (text[zone] == '.' || (text[zone] >= '0' && text[zone] <= '9'))) ++zone;
    if (zone < text.size() && (text[zone] == '+' || text[zone] == '-')) {
        int oh = 0, om = 0;
        if (std::sscanf(text.c_str() + zone + 1, "%2d:%2d", &oh, &om) == 2)
            t -= (text[zone] == '+' ? 1 : -1) * static_cast<int64_t>(oh * 3600 + om * 60);
    }
    return t;
}

struct RemoteEntry {
    int64_t size = 0;
    int64_t mtime = -1;
    bool dir = false;
    std::map<std::string, std::string> hashes;
};

// Parses lsjson's output: false when it is no listing.
bool ParseListing(const std::string& text, std::map<std::string, RemoteEntry>& out) {
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_array()) return false;
    for (const nlohmann::json& item : root) {
        if (!item.is_object()) continue;
        const auto name = item.find("Name");
        if (name == item.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
        RemoteEntry e;
        if (const auto size = item.find("Size"); size != item.end() && size->is_number_integer())
            e.size = size->get<int64_t>();
        if (const auto dir = item.find("IsDir"); dir != item.end() && dir->is_boolean()) e.dir = dir->get<bool>();
        if (const auto time = item.find("ModTime"); time != item.end() && time->is_string())
            e.mtime = ParseModTime(time->get<std::string>());
        if (const auto hashes = item.find("Hashes"); hashes != item.end() && hashes->is_object())
            for (const auto& [kind, value] : hashes->items())
                if (value.is_string() && !value.get_ref<const std::string&>().empty())
                    e.hashes[kind] = value.get<std::string>();
        out[name->get<std::string>()] = std::move(e);
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    return ExtractFilePath(ExcludeTrailingPathDelimiter(path));
}

std::string NameOf(const std::string& path) { return ExtractFileName(ExcludeTrailingPathDelimiter(path)); }

bool IsRemoteRoot(const std::string& path) {
    std::string_view name, rest;
    return SplitRemote(path, name, rest) && (rest == "./" || rest == "/" || rest.empty() || rest == ".");
}

// ---------------------------------------------------------------------------------------------
// The remote file system

class RemoteFileSystem;

// A file on its way to the remote: fed to `rclone rcat` as it is written, and kept in a local
// spool until the remote has it whole.
struct Upload {
    std::string path;
    std::string spool;
    int spoolFd = -1;
    int64_t size = 0;
    ChildProcess child;
    bool fed = false;      // rcat takes the bytes as they are written (else the copy goes once complete)
    bool streamed = true;  // every byte fed reached rcat
    std::string spoolProblem;
    ~Upload() {
        child.Kill();
        if (spoolFd >= 0) ::close(spoolFd);
        if (!spool.empty()) ::unlink(spool.c_str());
    }
};

class RemoteWriteStream final : public FileStream {
public:
    RemoteWriteStream(RemoteFileSystem& fs, std::unique_ptr<Upload> up) : fs_(fs), up_(std::move(up)) {}
    size_t Read(void*, size_t) override { throw EReadError("Stream read error: \"" + up_->path + "\" is being uploaded"); }
    void Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        const int64_t size = up_ ? up_->size : 0;
        const int64_t to = origin == SeekOrigin::Begin ? offset : size + offset;
        if (to != size) throw EInOutError("A file on its way to the remote is written in order");
        return size;
    }
    void Close() override;
    void Truncate() override {}
    int32_t GetFileDate() override { return DateTimeToFileDate(std::time(nullptr)); }
    bool SetFileDate(int32_t) override { return false; }
    const std::string& Path() const override { return path_; }

private:
    RemoteFileSystem& fs_;
    std::unique_ptr<Upload> up_;
    std::string path_ = up_ ? up_->path : std::string();
};

// The first bytes of the files read lately (every reader of a set opens its first segment and
// reads its headers: the archive check, the listing, the expansion), so that each does not ask the
// remote again. Forgotten when this program changes the file.
class HeadCache {
public:
    bool Get(const std::string& path, int64_t size, int64_t mtime, std::vector<uint8_t>& out) {
        std::lock_guard<std::mutex> lock(m_);
        for (const Entry& e : entries_)
            if (e.path == path && e.size == size && e.mtime == mtime) {
                out = e.bytes;
                return true;
            }
        return false;
    }
    void Put(const std::string& path, int64_t size, int64_t mtime, const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> lock(m_);
        std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
        if (entries_.size() >= 8) entries_.erase(entries_.begin());
        entries_.push_back({path, size, mtime, bytes});
    }
    void Forget(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_);
        std::erase_if(entries_, [&](const Entry& e) { return e.path == path; });
    }

private:
    struct Entry {
        std::string path;
        int64_t size;
        int64_t mtime;
        std::vector<uint8_t> bytes;
    };
    std::mutex m_;
    std::vector<Entry> entries_;
};

HeadCache& Heads() {
    static HeadCache* cache = new HeadCache();
    return *cache;
}

constexpr size_t kFirstWindow = 16 * 1024;
constexpr size_t kLargestWindow = 32u << 20;
constexpr size_t kGrowth = 8;

// One range of a remote file, [offset, offset + bytes.size()), with a few attempts; "" or why it
// could not be had. live, when given, holds the running rclone for another thread to end.
std::string FetchRange(const std::string& path, int64_t offset, std::vector<uint8_t>& bytes,
                       const std::function<bool(ChildProcess*)>& live = nullptr) {
    const int64_t count = static_cast<int64_t>(bytes.size());
    const std::vector<std::string> argv =
        RcloneCommand({"cat", "--offset", std::to_string(offset), "--count", std::to_string(count), RcloneArgument(path)});
    std::string why;
    const int attempts = std::max(1, g_attempts.load());
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt > 1) Pause(attempt - 1);
        ChildProcess child;
        if (!child.Start(argv, ChildProcess::Input::Null, ChildProcess::Output::Piped, why)) break;
        if (live && !live(&child)) return "cancelled";
        size_t got = 0;
        while (got < bytes.size()) {
            const long n = child.ReadOutput(bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // More than asked for would be another file's bytes: the range is read again.
        char extra;
        const bool over = got == bytes.size() && child.ReadOutput(&extra, 1) > 0;
        if (live && !live(nullptr)) return "cancelled";
        if (over) child.Kill();
        const int status = child.Wait();
        if (status == 0 && got == bytes.size() && !over) {
            g_fetched += count;
            ++g_ranges;
            return "";
        }
        why = status != 0 ? CleanRcloneMessage(child.KeptError())
                          : "the remote sent " + std::to_string(got) + " bytes of " + std::to_string(count);
    }
    return why.empty() ? std::string("rclone could not be started") : why;
}

// A reader of a remote file. After a seek it fetches a small range; while the reads go on in
// order each range is eight times the last (up to 32 MiB), and the next two are fetched on threads
// of their own while the last is taken.
class RemoteReadStream final : public FileStream {
public:
    RemoteReadStream(std::string path, int64_t size, int64_t mtime)
        : path_(std::move(path)), size_(size), mtime_(mtime) {}
    ~RemoteReadStream() override { DropAhead(); }
    size_t Read(void* buffer, size_t count) override;
    void Write(const void*, size_t) override { throw EWriteError("Stream write error: \"" + path_ + "\" is read only"); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : size_;
        if (base + offset < 0) throw EInOutError("Stream seek error: \"" + path_ + "\"");
        pos_ = base + offset;
        return pos_;
    }
    void Close() override { DropAhead(); }
    void Truncate() override { throw EWriteError("Stream write error: \"" + path_ + "\" is read only"); }
    int32_t GetFileDate() override { return mtime_ < 0 ? -1 : DateTimeToFileDate(static_cast<std::time_t>(mtime_)); }
    bool SetFileDate(int32_t) override { return false; }
    const std::string& Path() const override { return path_; }
    bool Info(FileInfo& info) override {
        info.size = size_;
        info.fileDate = GetFileDate();
        info.changeStamp = mtime_;
        info.attributes = faArchive;
        return true;
    }

private:
    struct Ahead {
        int64_t offset = 0;
        std::vector<uint8_t> bytes;
        std::string error;
        std::mutex m;
        ChildProcess* running = nullptr;
        bool cancelled = false;
        std::thread thread;
    };
    // The range of the file the next read needs, from the remote.
    void Fetch();
    // Ranges on their way after the last one fetched, up to kAheadRanges of them, each window
    // bytes (the last one to the file's end).
    void TopUpAhead(size_t window);
    void DropAhead() {
        for (auto& a : ahead_) {
            std::lock_guard<std::mutex> lock(a->m);
            a->cancelled = true;
            if (a->running) a->running->Signal();
        }
        for (auto& a : ahead_) a->thread.join();
        ahead_.clear();
    }

    std::string path_;
    int64_t size_;
    int64_t mtime_;
    int64_t pos_ = 0;
    std::vector<uint8_t> buf_;
    int64_t bufStart_ = 0;
    int64_t lastEnd_ = -1;  // where the last range fetched ended
    size_t window_ = 0;
    std::deque<std::unique_ptr<Ahead>> ahead_;
};

// Each range costs a start of rclone: a few on their way at once keep a long read going at the
// remote's pace.
constexpr size_t kAheadRanges = 2;

void RemoteReadStream::TopUpAhead(size_t window) {
    while (ahead_.size() < kAheadRanges) {
        const int64_t offset = ahead_.empty() ? lastEnd_ : ahead_.back()->offset + static_cast<int64_t>(ahead_.back()->bytes.size());
        const int64_t count = std::min<int64_t>(static_cast<int64_t>(window), size_ - offset);
        if (count <= 0) return;
        auto a = std::make_unique<Ahead>();
        a->offset = offset;
        a->bytes.resize(static_cast<size_t>(count));
        Ahead* raw = a.get();
        raw->thread = std::thread([raw, path = path_] {
            raw->error = FetchRange(path, raw->offset, raw->bytes, [raw](ChildProcess* c) {
                std::lock_guard<std::mutex> lock(raw->m);
                raw->running = c;
                return !raw->cancelled;
            });
        });
        ahead_.push_back(std::move(a));
    }
}

void RemoteReadStream::Fetch() {
    // A read a little past the last range (a walk that skips small blocks) reads through the gap
    // as reads in order do: one growing range instead of a request for every small skip.
    const int64_t gap = lastEnd_ < 0 ? -1 : pos_ - lastEnd_;
    const bool inOrder = gap >= 0 && gap <= static_cast<int64_t>(std::max(window_, kFirstWindow));
    int64_t from = inOrder ? lastEnd_ : pos_;
    window_ = inOrder ? std::min(window_ * kGrowth, kLargestWindow) : kFirstWindow;
    while (inOrder && !ahead_.empty() && ahead_.front()->offset == from) {
        ahead_.front()->thread.join();
        std::unique_ptr<Ahead> a = std::move(ahead_.front());
        ahead_.pop_front();
        if (!a->error.empty()) break;
        const int64_t end = a->offset + static_cast<int64_t>(a->bytes.size());
        lastEnd_ = end;
        if (pos_ < end) {
            buf_ = std::move(a->bytes);
            bufStart_ = a->offset;
            TopUpAhead(window_);
            return;
        }
        from = end;  // passed over whole
    }
    DropAhead();
    const int64_t count =
        std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(window_), pos_ - from + 1), size_ - from);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    const bool head = from == 0 && !inOrder;
    if (!(head && Heads().Get(path_, size_, mtime_, bytes))) {
        const std::string why = FetchRange(path_, from, bytes);
        if (!why.empty()) {
            buf_.clear();
            lastEnd_ = -1;
            throw EReadError("Could not read \"" + path_ + "\" from the remote " + RemoteNameOf(path_) + ": " + why);
        }
        if (head) Heads().Put(path_, size_, mtime_, bytes);
    }
    buf_ = std::move(bytes);
    bufStart_ = from;
    lastEnd_ = from + count;
    // Reads in order: the next ranges are on their way while this one is taken.
    if (inOrder && window_ >= (1u << 20)) TopUpAhead(std::min(window_ * kGrowth, kLargestWindow));
}

size_t RemoteReadStream::Read(void* buffer, size_t count) {
    if (count == 0 || pos_ >= size_) return 0;
    if (pos_ < bufStart_ || pos_ >= bufStart_ + static_cast<int64_t>(buf_.size())) Fetch();
    const size_t at = static_cast<size_t>(pos_ - bufStart_);
    const size_t take = std::min(count, buf_.size() - at);
    std::memcpy(buffer, buf_.data() + at, take);
    pos_ += static_cast<int64_t>(take);
    return take;
}

class RemoteFileSystem final : public FileSystem {
public:
    std::unique_ptr<FileStream> OpenRead(const std::string& path, ShareMode) override {
        std::lock_guard<std::mutex> lock(m_);
        Settle(path);
        std::string why;
        const RemoteEntry* e = Lookup(path, &why);
        if (!e || e->dir)
            throw EFOpenError("Cannot open file \"" + path + "\"" + (why.empty() ? std::string() : ": " + why));
        return std::make_unique<RemoteReadStream>(path, e->size, e->mtime);
    }

    std::unique_ptr<FileStream> Create(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        Settle(path);
        // At most four files on their way at once (as rclone copy sends four side by side): the
        // local copies stay four segments' size.
        while (pending_.size() >= kUploadsAtOnce) FinishOldest();
        RaiseFailure<EFCreateError>();
        auto up = std::make_unique<Upload>();
        up->path = path;
        const std::string spoolDir = IncludeTrailingPathDelimiter(SpoolFolder());
        if (sweptSpools_.insert(spoolDir).second) RemoveOldSpools(spoolDir);
        std::string pattern = spoolDir + "omnikeep-upload-XXXXXX";
        up->spoolFd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (up->spoolFd < 0)
            throw EFCreateError("Cannot create file \"" + path + "\": no local copy can be kept in " + spoolDir + ": " +
                                std::strerror(errno));
        up->spool = pattern;
        // A remote that takes a stream gets each byte as it is written; one that does not (rclone
        // would keep a copy of its own first) gets the local copy once it is complete.
        up->fed = TakesStreams(path);
        std::string why;
        if (up->fed && !up->child.Start(RcloneCommand({"rcat", RcloneArgument(path)}), ChildProcess::Input::Fed,
                                        ChildProcess::Output::Kept, why))
            throw EFCreateError("Cannot create file \"" + path + "\": " + why);
        RemoteEntry e;
        e.mtime = static_cast<int64_t>(std::time(nullptr));
        Put(path, e);
        Heads().Forget(path);
        return std::make_unique<RemoteWriteStream>(*this, std::move(up));
    }

    std::unique_ptr<FileStream> OpenReadWrite(const std::string& path, ShareMode) override {
        throw EFOpenError("Cannot open file \"" + path + "\": a file on a remote is not changed in place");
    }

    bool Delete(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        // An upload of the file being deleted is abandoned, not finished.
        std::erase_if(pending_, [&](const std::unique_ptr<Upload>& up) { return up->path == path; });
        SettleMoves();
        Heads().Forget(path);
        const RunResult r = RunRclone(RcloneCommand({"deletefile", RcloneArgument(path)}));
        if (r.status != 0) {
            // Gone already counts as deleted only when the folder says so.
            Forget(FolderOf(path));
            return false;
        }
        Drop(path);
        return true;
    }

    // The move runs beside the caller (a commit renames every segment at once); a move that fails
    // is told by the next SyncFolder of its folder, and every call that looks at the remote
    // itself waits for the moves first.
    bool Rename(const std::string& from, const std::string& to) override {
        std::lock_guard<std::mutex> lock(m_);
        Settle(from);
        Settle(to);
        if (moves_.size() >= 8) SettleMoves();  // eight at a time
        const RemoteEntry* e = Lookup(from, nullptr);
        if (!e || e->dir) return false;
        auto move = std::make_unique<Move>();
        move->from = from;
        move->to = to;
        move->entry = *e;
        // Without --ignore-times rclone takes a target of the same size (and, where the remote
        // keeps no time, any time) for the same file: it would delete the source and keep the old
        // bytes under the name.
        std::string why;
        if (!move->child.Start(RcloneCommand({"moveto", "--ignore-times", RcloneArgument(from), RcloneArgument(to)}),
                               ChildProcess::Input::Null, ChildProcess::Output::Kept, why))
            return false;
        Drop(from);
        Put(to, move->entry);
        Heads().Forget(from);
        Heads().Forget(to);
        moves_.push_back(std::move(move));
        return true;
    }

    bool Exists(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        return IsRemoteRoot(path) ? FolderListing(path) != nullptr : Lookup(path, nullptr) != nullptr;
    }
    bool FileExists(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        const RemoteEntry* e = Lookup(path, nullptr);
        return e && !e->dir;
    }
    bool DirectoryExists(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        if (IsRemoteRoot(path) || KnownFolder(path)) return FolderListing(path) != nullptr;
        // As its folder lists it (rclone lists a file also when it is asked for a folder); where
        // that folder cannot be listed (a user allowed below it only), as it lists itself.
        const std::string name = ExcludeTrailingPathDelimiter(path);
        if (FolderListing(FolderOf(name)) == nullptr) return FolderListing(path) != nullptr;
        const RemoteEntry* e = Lookup(name, nullptr);
        return e && e->dir;
    }
    bool CreateDirectory(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        return MakeFolder(path).empty();
    }
    void ForceDirectories(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        // A writer makes sure of its folder before each file: one that is there (known, or listed
        // now) is not made again.
        if (KnownFolder(path) || FolderListing(path)) return;
        const std::string why = MakeFolder(path);
        if (!why.empty()) throw EInOutError("Unable to create directory \"" + path + "\": " + why);
    }
    bool RemoveDirectory(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        const RunResult r = RunRclone(RcloneCommand({"rmdir", RcloneArgument(path)}));
        Forget(IncludeTrailingPathDelimiter(path));
        Forget(FolderOf(path));
        return r.status == 0;
    }
    bool ListDirectory(const std::string& dir, std::vector<DirEntry>& out) override {
        std::lock_guard<std::mutex> lock(m_);
        SettleFolder(IncludeTrailingPathDelimiter(dir));
        const Listing* l = FolderListing(dir);
        if (!l) return false;
        for (const auto& [name, e] : l->names) {
            DirEntry d;
            d.name = name;
            d.isDirectory = e.dir;
            d.isRegular = !e.dir;
            d.size = e.size;
            d.mtime = e.mtime;
            d.attributes = e.dir ? faDirectory : faArchive;
            out.push_back(std::move(d));
        }
        return true;
    }
    int64_t FileSize(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        const RemoteEntry* e = Lookup(path, nullptr);
        return e && !e->dir ? e->size : -1;
    }
    int32_t FileDate(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        const RemoteEntry* e = Lookup(path, nullptr);
        return e && e->mtime >= 0 ? DateTimeToFileDate(static_cast<std::time_t>(e->mtime)) : -1;
    }
    bool SetFileDate(const std::string&, int32_t) override { return false; }
    int32_t FileAttributes(const std::string& path) override {
        std::lock_guard<std::mutex> lock(m_);
        if (IsRemoteRoot(path)) return FolderListing(path) ? faDirectory : -1;
        const RemoteEntry* e = Lookup(path, nullptr);
        return !e ? -1 : e->dir ? faDirectory : faArchive;
    }
    bool SetFileAttributes(const std::string&, uint16_t) override { return false; }
    // A remote tells no free space that every backend knows: there is taken to be room (the
    // remote refuses an upload it has no room for, and the run fails naming it).
    int64_t FreeSpace(const std::string&) override { return int64_t{1} << 40; }
    int64_t DiskSize(const std::string&) override { return -1; }
    bool ThreadSafe() const override { return true; }

    void SyncFolder(const std::string& dir) override {
        std::lock_guard<std::mutex> lock(m_);
        SettleFolder(IncludeTrailingPathDelimiter(dir));
        RaiseFailure<EWriteError>();
    }

    std::string FolderProblem(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_);
        std::string why;
        const std::string dir = !path.empty() && path.back() == '/' ? path : FolderOf(path);
        if (FolderListing(dir, &why)) return "";
        return why.empty() ? "its folder cannot be listed" : why;
    }

    // Everything still on its way, finished (the program is ending).
    void SettleEverything() {
        std::lock_guard<std::mutex> lock(m_);
        FinishWhere([](const Upload&) { return true; });
        SettleMoves();
    }

    // An upload handed over by its stream's Close.
    void HandOver(std::unique_ptr<Upload> up) {
        std::lock_guard<std::mutex> lock(m_);
        up->child.CloseInput();
        std::string why;
        if (!up->fed && !up->child.Start(CopyCommand(*up), ChildProcess::Input::Null, ChildProcess::Output::Kept, why))
            up->spoolProblem = why;
        if (RemoteEntry* e = Find(up->path)) e->size = up->size;
        pending_.push_back(std::move(up));
    }

private:
    struct Listing {
        std::chrono::steady_clock::time_point read;
        std::map<std::string, RemoteEntry> names;
    };
    std::mutex m_;
    std::map<std::string, Listing> folders_;  // by folder path with its trailing '/'
    std::deque<std::unique_ptr<Upload>> pending_;
    struct Move {
        std::string from, to;
        RemoteEntry entry;
        ChildProcess child;
    };
    std::vector<std::unique_ptr<Move>> moves_;
    std::vector<std::string> failures_;
    std::string missing_;  // the folder the last listing found missing
    std::map<std::string, bool> streams_;  // by remote: whether it takes streams
    std::set<std::string> sweptSpools_;  // the spool folders cleared of what killed runs left
    static constexpr int kRcloneNotFound = 3;  // rclone's exit status for a folder that is not there

    static constexpr std::chrono::seconds kListingLife{5};
    static constexpr size_t kUploadsAtOnce = 4;

    // The first upload that failed since the last was told, raised once.
    template <class E>
    void RaiseFailure() {
        if (failures_.empty()) return;
        const std::string first = failures_.front();
        failures_.clear();
        throw E(first);
    }

    // The listing of a folder (path with or without its trailing '/'); null when there is none
    // (why, when given, says so).
    const Listing* FolderListing(const std::string& path, std::string* why = nullptr) {
        const std::string dir = IncludeTrailingPathDelimiter(path);
        const auto now = std::chrono::steady_clock::now();
        auto it = folders_.find(dir);
        if (it != folders_.end() && now - it->second.read < kListingLife) return &it->second;
        SettleMoves();  // the remote itself is looked at: what is being moved there first
        // The first look at a remote also asks, beside it, what the remote can do.
        ChildProcess features;
        const std::string remote = RemoteNameOf(dir);
        std::string ignored;
        const bool asking = !streams_.count(remote) &&
                            features.Start(RcloneCommand({"backend", "features", remote}), ChildProcess::Input::Null,
                                           ChildProcess::Output::Kept, ignored);
        const RunResult r = RunRclone(RcloneCommand({"lsjson", "--no-mimetype", RcloneArgument(dir)}));
        if (asking) {
            const int status = features.Wait();  // before its output is read
            streams_[remote] = StreamsIn(status, features.KeptOutput());
        }
        Listing l;
        l.read = now;
        if (r.status != 0 || !ParseListing(r.out, l.names)) {
            if (why) *why = r.status != 0 ? r.why : "rclone's listing could not be read";
            if (it != folders_.end()) folders_.erase(it);
            if (r.status == kRcloneNotFound) missing_ = dir;
            return nullptr;
        }
        // What is on its way there counts as there.
        for (const auto& up : pending_)
            if (FolderOf(up->path) == dir) l.names[NameOf(up->path)].size = up->size;
        return &(folders_[dir] = std::move(l));
    }

    bool KnownFolder(const std::string& path) {
        const auto it = folders_.find(IncludeTrailingPathDelimiter(path));
        return it != folders_.end() && std::chrono::steady_clock::now() - it->second.read < kListingLife;
    }

    const RemoteEntry* Lookup(const std::string& path, std::string* why) {
        const Listing* l = FolderListing(FolderOf(path), why);
        if (!l) return nullptr;
        const auto it = l->names.find(NameOf(path));
        return it == l->names.end() ? nullptr : &it->second;
    }

    RemoteEntry* Find(const std::string& path) {
        auto it = folders_.find(FolderOf(path));
        if (it == folders_.end()) return nullptr;
        auto e = it->second.names.find(NameOf(path));
        return e == it->second.names.end() ? nullptr : &e->second;
    }
    void Put(const std::string& path, const RemoteEntry& e) {
        auto it = folders_.find(FolderOf(path));
        if (it != folders_.end()) it->second.names[NameOf(path)] = e;
    }
    void Drop(const std::string& path) {
        auto it = folders_.find(FolderOf(path));
        if (it != folders_.end()) it->second.names.erase(NameOf(path));
    }
    void Forget(const std::string& dir) { folders_.erase(IncludeTrailingPathDelimiter(dir)); }

    std::string MakeFolder(const std::string& path) {
        const std::string dir = IncludeTrailingPathDelimiter(path);
        const RunResult r = RunRclone(RcloneCommand({"mkdir", RcloneArgument(path)}));
        Forget(dir);
        if (!IsRemoteRoot(path)) Forget(FolderOf(path));
        // A folder rclone had just found missing is new: it holds nothing.
        if (r.status == 0 && missing_ == dir) {
            folders_[dir].read = std::chrono::steady_clock::now();
            if (!IsRemoteRoot(path)) Put(ExcludeTrailingPathDelimiter(path), RemoteEntry{0, -1, true, {}});
        }
        missing_.clear();
        return r.status == 0 ? std::string() : r.why;
    }

    // The uploads of a path, of a folder, or the oldest, finished (their checks run side by side).
    void Settle(const std::string& path) {
        FinishWhere([&](const Upload& up) { return up.path == path; });
        if (std::any_of(moves_.begin(), moves_.end(), [&](const auto& m) { return m->from == path || m->to == path; }))
            SettleMoves();
    }
    void SettleFolder(const std::string& dir) {
        FinishWhere([&](const Upload& up) { return FolderOf(up.path) == dir; });
        SettleMoves();
    }
    void FinishOldest() {
        const Upload* oldest = pending_.front().get();
        FinishWhere([&](const Upload& up) { return &up == oldest; });
    }
    template <class Pred>
    void FinishWhere(Pred pred) {
        std::vector<std::unique_ptr<Upload>> taken;
        for (size_t i = 0; i < pending_.size();) {
            if (!pred(*pending_[i])) {
                ++i;
                continue;
            }
            taken.push_back(std::move(pending_[i]));
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!taken.empty()) Finish(taken);
    }

    void SettleMoves() {
        for (auto& move : moves_) {
            if (move->child.Wait() == 0) continue;
            failures_.push_back("Could not rename \"" + move->from + "\" to \"" + ExtractFileName(move->to) +
                                "\" on the remote " + RemoteNameOf(move->to) + ": " +
                                CleanRcloneMessage(move->child.KeptError()));
            Forget(FolderOf(move->from));
            Forget(FolderOf(move->to));
        }
        moves_.clear();
    }

    // Waits for the uploads; checks what the remote holds; sends again from the spool what is
    // not there whole while attempts are left. A file that could not be uploaded is noted for the
    // next SyncFolder.
    void Finish(std::vector<std::unique_ptr<Upload>>& ups) {
        struct State {
            Upload* up = nullptr;
            bool sent = false;
            bool ok = false;
            std::string why;
            std::unique_ptr<ChildProcess> child;
        };
        std::vector<State> st;
        for (auto& up : ups) {
            State s;
            s.up = up.get();
            const int status = up->child.Wait();
            if (!up->spoolProblem.empty()) s.why = up->spoolProblem;
            else if (status != 0) s.why = CleanRcloneMessage(up->child.KeptError());
            else if (!up->streamed) s.why = "the upload was cut short";
            else s.sent = true;
            st.push_back(std::move(s));
        }
        const int attempts = std::max(1, g_attempts.load());
        for (int attempt = 1;; ++attempt) {
            // The checks of every file sent, side by side.
            for (State& s : st)
                if (s.sent && !s.ok) s.child = StartCheck(*s.up, s.why);
            for (State& s : st)
                if (s.child) {
                    s.ok = EndCheck(*s.up, *s.child, s.why);
                    s.child.reset();
                }
            const bool pendingOnes = std::any_of(st.begin(), st.end(), [](const State& s) {
                return !s.ok && s.up->spoolProblem.empty();
            });
            if (!pendingOnes || attempt >= attempts) break;
            Pause(attempt);
            // Sent again from the local copies, side by side.
            for (State& s : st) {
                if (s.ok || !s.up->spoolProblem.empty()) continue;
                s.sent = false;
                s.child = std::make_unique<ChildProcess>();
                if (!s.child->Start(CopyCommand(*s.up), ChildProcess::Input::Null, ChildProcess::Output::Kept, s.why))
                    s.child.reset();
            }
            for (State& s : st) {
                if (!s.child) continue;
                if (s.child->Wait() == 0) s.sent = true;
                else s.why = CleanRcloneMessage(s.child->KeptError());
                s.child.reset();
            }
        }
        for (State& s : st) {
            if (s.ok) {
                RemoteEntry e;
                e.size = s.up->size;
                e.mtime = static_cast<int64_t>(std::time(nullptr));
                Put(s.up->path, e);
                continue;
            }
            Drop(s.up->path);
            failures_.push_back("Could not upload \"" + s.up->path + "\" to the remote " + RemoteNameOf(s.up->path) +
                                ": " + s.why);
        }
    }

    // Local copies a killed run left (a day old: a live run's are younger).
    static void RemoveOldSpools(const std::string& dir) {
        std::vector<DirEntry> entries;
        if (!NativeFileSystem().ListDirectory(dir, entries)) return;
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        for (const DirEntry& e : entries)
            if (e.isRegular && !e.isLink && e.name.rfind("omnikeep-upload-", 0) == 0 && e.mtime > 0 &&
                now - e.mtime > 24 * 3600)
                ::unlink((dir + e.name).c_str());
    }

    // The local copy of an upload sent whole. --ignore-times: a file of the same size there is
    // replaced all the same (it is a killed run's, or another set's).
    static std::vector<std::string> CopyCommand(const Upload& up) {
        return RcloneCommand({"copyto", "--ignore-times", up.spool, RcloneArgument(up.path)});
    }

    // Whether the remote of the path takes an upload of unknown length as it comes (rclone's
    // PutStream); asked once per remote.
    bool TakesStreams(const std::string& path) {
        const std::string remote = RemoteNameOf(path);
        const auto known = streams_.find(remote);
        if (known != streams_.end()) return known->second;
        const RunResult r = RunRclone(RcloneCommand({"backend", "features", remote}));
        return streams_[remote] = StreamsIn(r.status, r.out);
    }
    // What `rclone backend features` says of PutStream; true when it cannot be told (rcat works
    // on every remote).
    static bool StreamsIn(int status, const std::string& out) {
        if (status != 0) return true;
        const nlohmann::json root = nlohmann::json::parse(out, nullptr, /*allow_exceptions=*/false);
        if (root.is_discarded() || !root.is_object()) return true;
        const auto features = root.find("Features");
        if (features == root.end() || !features->is_object()) return true;
        const auto put = features->find("PutStream");
        return put == features->end() || !put->is_boolean() || put->get<bool>();
    }

    // The remote holds the file whole: its size, and its hash where the remote keeps one.
    std::unique_ptr<ChildProcess> StartCheck(const Upload& up, std::string& why) {
        auto child = std::make_unique<ChildProcess>();
        if (!child->Start(RcloneCommand({"lsjson", "--no-mimetype", "--hash-type", "md5", "--hash-type", "sha1",
                                         RcloneArgument(up.path)}),
                          ChildProcess::Input::Null, ChildProcess::Output::Kept, why))
            return nullptr;
        return child;
    }
    bool EndCheck(const Upload& up, ChildProcess& child, std::string& why) {
        const int status = child.Wait();
        std::map<std::string, RemoteEntry> names;
        if (status != 0 || !ParseListing(child.KeptOutput(), names)) {
            why = status != 0 ? CleanRcloneMessage(child.KeptError()) : "the remote's listing could not be read";
            return false;
        }
        const auto it = names.find(NameOf(up.path));
        if (it == names.end()) {
            why = "the remote does not list it after the upload";
            return false;
        }
        if (it->second.size != up.size) {
            why = "the remote holds " + std::to_string(it->second.size) + " bytes of " + std::to_string(up.size);
            return false;
        }
        if (it->second.hashes.empty()) return true;
        // MD5 where the remote keeps it, else SHA-1; the local copy is hashed by rclone too.
        const std::string type = it->second.hashes.count("md5") ? "md5" : it->second.hashes.begin()->first;
        const RunResult local = RunRclone(RcloneCommand({"hashsum", type, up.spool}));
        if (local.status != 0) return true;  // a kind rclone cannot reckon locally
        const std::string theirs = it->second.hashes.at(type);
        const std::string ours = local.out.substr(0, local.out.find(' '));
        if (!SameTextAscii(ours, theirs)) {
            why = "the remote's " + type + " of it is " + theirs + ", the local copy's is " + ours;
            return false;
        }
        return true;
    }
};

void RemoteWriteStream::Write(const void* buffer, size_t count) {
    if (!up_) throw EWriteError("Stream write error: \"" + path_ + "\" is closed");
    const auto* p = static_cast<const char*>(buffer);
    for (size_t done = 0; done < count;) {
        const ssize_t n = ::write(up_->spoolFd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            if (err == ENOSPC || err == EDQUOT)
                throw EWriteError("Stream write error: no room for the local copy of \"" + path_ + "\" in " +
                                  SpoolFolder());
            throw EWriteError("Stream write error: the local copy of \"" + path_ + "\": " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    if (up_->fed && up_->streamed && !up_->child.Feed(buffer, count)) up_->streamed = false;
    up_->size += static_cast<int64_t>(count);
}

void RemoteWriteStream::Close() {
    if (!up_) return;
    fs_.HandOver(std::move(up_));
}

// rclone: paths to the remote, every other path to the native file system.
class RoutingFileSystem final : public FileSystem {
public:
    // The file system of a path; a remote path is put in its one spelling on the way.
    FileSystem& For(std::string& path) {
        if (!IsRemoteDestination(path)) return NativeFileSystem();
        path = NormalizeRemotePath(path);
        return remote_;
    }
    std::unique_ptr<FileStream> OpenRead(const std::string& given, ShareMode s) override { std::string p = given; return For(p).OpenRead(p, s); }
    std::unique_ptr<FileStream> Create(const std::string& given) override { std::string p = given; return For(p).Create(p); }
    std::unique_ptr<FileStream> OpenReadWrite(const std::string& given, ShareMode s) override {
        std::string p = given;
        return For(p).OpenReadWrite(p, s);
    }
    bool Delete(const std::string& given) override { std::string p = given; return For(p).Delete(p); }
    bool Rename(const std::string& givenFrom, const std::string& givenTo) override {
        std::string from = givenFrom, to = givenTo;
        if (IsRemoteDestination(from) != IsRemoteDestination(to)) return false;
        For(to);
        return For(from).Rename(from, to);
    }
    bool Exists(const std::string& given) override { std::string p = given; return For(p).Exists(p); }
    bool FileExists(const std::string& given) override { std::string p = given; return For(p).FileExists(p); }
    bool DirectoryExists(const std::string& given) override { std::string p = given; return For(p).DirectoryExists(p); }
    bool CreateDirectory(const std::string& given) override { std::string p = given; return For(p).CreateDirectory(p); }
    bool RemoveDirectory(const std::string& given) override { std::string p = given; return For(p).RemoveDirectory(p); }
    bool ListDirectory(const std::string& given, std::vector<DirEntry>& out) override { std::string d = given; return For(d).ListDirectory(d, out); }
    bool ListDirectoryKinds(const std::string& given, std::vector<DirEntry>& out, std::string* failure) override {
        std::string d = given;
        return For(d).ListDirectoryKinds(d, out, failure);
    }
    int64_t FileSize(const std::string& given) override { std::string p = given; return For(p).FileSize(p); }
    int32_t FileDate(const std::string& given) override { std::string p = given; return For(p).FileDate(p); }
    bool SetFileDate(const std::string& given, int32_t d) override { std::string p = given; return For(p).SetFileDate(p, d); }
    int32_t FileAttributes(const std::string& given) override { std::string p = given; return For(p).FileAttributes(p); }
    bool StatFile(const std::string& given, FileInfo& info) override { std::string p = given; return For(p).StatFile(p, info); }
    bool SetFileAttributes(const std::string& given, uint16_t a) override { std::string p = given; return For(p).SetFileAttributes(p, a); }
    int64_t FreeSpace(const std::string& given) override { std::string p = given; return For(p).FreeSpace(p); }
    int64_t DiskSize(const std::string& given) override { std::string p = given; return For(p).DiskSize(p); }
    uint64_t DeviceOf(const std::string& given) override { std::string p = given; return For(p).DeviceOf(p); }
    bool IsSymbolicLink(const std::string& given) override { std::string p = given; return For(p).IsSymbolicLink(p); }
    FileIdentity IdentityOf(const std::string& given) override { std::string p = given; return For(p).IdentityOf(p); }
    void ForceDirectories(const std::string& given) override { std::string p = given; For(p).ForceDirectories(p); }
    OpenProbe ProbeExclusiveOpen(const std::string& given, FileInfo* info, std::string* failure) override {
        std::string p = given;
        return For(p).ProbeExclusiveOpen(p, info, failure);
    }
    OpenProbe ProbeForReading(const std::string& given, FileInfo* info, std::string* failure) override {
        std::string p = given;
        return For(p).ProbeForReading(p, info, failure);
    }
    bool ThreadSafe() const override { return NativeFileSystem().ThreadSafe(); }
    bool ExistsOrLink(const std::string& given) override { std::string p = given; return For(p).ExistsOrLink(p); }
    std::unique_ptr<FolderHandle> OpenFolder(const std::string& given, std::string& why) override {
        std::string p = given;
        // A remote folder is held by its path, through this file system.
        if (IsRemoteDestination(p)) return FileSystem::OpenFolder(p, why);
        return NativeFileSystem().OpenFolder(p, why);
    }
    void SyncFolder(const std::string& given) override { std::string d = given; For(d).SyncFolder(d); }

    RemoteFileSystem& Remote() { return remote_; }

private:
    RemoteFileSystem remote_;
};

}  // namespace

FileSystem& RemoteAwareFileSystem() {
    // Used until the very end of the program; what is still on its way then is finished first.
    static RoutingFileSystem* fs = [] {
        auto* made = new RoutingFileSystem();
        std::atexit([] { static_cast<RoutingFileSystem&>(RemoteAwareFileSystem()).Remote().SettleEverything(); });
        return made;
    }();
    return *fs;
}

int64_t RemoteBytesFetched() { return g_fetched.load(); }
int64_t RemoteRangesFetched() { return g_ranges.load(); }

std::string RemoteFolderProblem(const std::string& path) {
    if (!IsRemoteDestination(path)) return "";
    return static_cast<RoutingFileSystem&>(RemoteAwareFileSystem()).Remote().FolderProblem(NormalizeRemotePath(path));
}

void SetRemoteRetry(const RemoteRetry& retry) {
    g_attempts = std::max(1, retry.attempts);
    g_delayMs = std::max(0, retry.delayMs);
}

}  // namespace ok
