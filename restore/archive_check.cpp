#include "restore/archive_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "app/destination.h"
#include "engine/archive_format.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "restore/restore_list.h"

namespace ok {

namespace {

std::string PathOf(const TSegArc& arc, const std::string& nativeName) { return ArchivedPath(arc, nativeName); }

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// One entry of an archive file seen as an archive of its own: the archive's header followed by
// the entry's bytes, so that each entry can be expanded (and fail) on its own.
class EntryView final : public Stream {
public:
    EntryView(Stream& file, const uint8_t* header, int64_t start, int64_t length)
        : file_(file), start_(start), length_(length) {
        std::memcpy(header_, header, kArchiveHeaderSize);
    }
    size_t Read(void* buffer, size_t count) override {
        auto* out = static_cast<uint8_t*>(buffer);
        size_t done = 0;
        if (pos_ < static_cast<int64_t>(kArchiveHeaderSize) && count > 0) {
            const size_t n = std::min(count, kArchiveHeaderSize - static_cast<size_t>(pos_));
            std::memcpy(out, header_ + pos_, n);
            pos_ += static_cast<int64_t>(n);
            done = n;
        }
        const int64_t end = static_cast<int64_t>(kArchiveHeaderSize) + length_;
        if (done < count && pos_ < end) {
            const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count - done), end - pos_));
            file_.Seek(start_ + pos_ - static_cast<int64_t>(kArchiveHeaderSize), SeekOrigin::Begin);
            const size_t got = file_.Read(out + done, want);
            pos_ += static_cast<int64_t>(got);
            done += got;
        }
        return done;
    }
    void Write(const void*, size_t) override { throw EWriteError("An archive being checked is not written"); }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        const int64_t size = static_cast<int64_t>(kArchiveHeaderSize) + length_;
        const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : size;
        pos_ = std::clamp<int64_t>(base + offset, 0, size);
        return pos_;
    }

private:
    Stream& file_;
    uint8_t header_[kArchiveHeaderSize];
    int64_t start_;
    int64_t length_;
    int64_t pos_ = 0;
};

// Files below this folder are "created" as streams that forget what they are given; every other
// call goes to the file system that was in force.
const std::string kNullRoot = "/nonexistent/.omnikeep-null-target/";

bool IsNullTarget(const std::string& path) { return path.compare(0, kNullRoot.size(), kNullRoot) == 0; }

class NullFileStream final : public FileStream {
public:
    explicit NullFileStream(std::string path) : path_(std::move(path)) {}
    size_t Read(void*, size_t) override { return 0; }
    void Write(const void*, size_t count) override {
        pos_ += static_cast<int64_t>(count);
        size_ = std::max(size_, pos_);
    }
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : size_;
        pos_ = std::max<int64_t>(0, base + offset);
        return pos_;
    }
    void Close() override {}
    void Truncate() override { size_ = pos_; }
    int32_t GetFileDate() override { return -1; }
    bool SetFileDate(int32_t) override { return true; }
    const std::string& Path() const override { return path_; }

private:
    std::string path_;
    int64_t pos_ = 0;
    int64_t size_ = 0;
};

class NullTargetFileSystem final : public FileSystem {
public:
    explicit NullTargetFileSystem(FileSystem& base) : base_(base) {}
    std::unique_ptr<FileStream> OpenRead(const std::string& p, ShareMode s) override { return base_.OpenRead(p, s); }
    std::unique_ptr<FileStream> Create(const std::string& p) override {
        if (IsNullTarget(p)) return std::make_unique<NullFileStream>(p);
        return base_.Create(p);
    }
    std::unique_ptr<FileStream> OpenReadWrite(const std::string& p, ShareMode s) override {
        return base_.OpenReadWrite(p, s);
    }
    bool Delete(const std::string& p) override { return IsNullTarget(p) || base_.Delete(p); }
    bool Rename(const std::string& a, const std::string& b) override { return base_.Rename(a, b); }
    bool Exists(const std::string& p) override { return !IsNullTarget(p) && base_.Exists(p); }
    bool FileExists(const std::string& p) override { return !IsNullTarget(p) && base_.FileExists(p); }
    bool DirectoryExists(const std::string& p) override { return IsNullTarget(p) || base_.DirectoryExists(p); }
    bool CreateDirectory(const std::string& p) override { return IsNullTarget(p) || base_.CreateDirectory(p); }
    bool RemoveDirectory(const std::string& p) override { return base_.RemoveDirectory(p); }
    bool ListDirectory(const std::string& d, std::vector<DirEntry>& out) override { return base_.ListDirectory(d, out); }
    int64_t FileSize(const std::string& p) override { return base_.FileSize(p); }
    int32_t FileDate(const std::string& p) override { return base_.FileDate(p); }
    bool SetFileDate(const std::string& p, int32_t d) override { return IsNullTarget(p) || base_.SetFileDate(p, d); }
    int32_t FileAttributes(const std::string& p) override { return base_.FileAttributes(p); }
    bool SetFileAttributes(const std::string& p, uint16_t a) override {
        return IsNullTarget(p) || base_.SetFileAttributes(p, a);
    }
    int64_t FreeSpace(const std::string& p) override { return base_.FreeSpace(p); }
    int64_t DiskSize(const std::string& p) override { return base_.DiskSize(p); }
    bool IsSymbolicLink(const std::string& p) override { return !IsNullTarget(p) && base_.IsSymbolicLink(p); }

private:
    FileSystem& base_;
};

// The handlers this pass puts on SegBuilder, taken off again however it ends.
class PassHandlers {
public:
    explicit PassHandlers(TSegBuilder& b) : b_(b) {}
    ~PassHandlers() {
        b_.OnSegBeforeExpand = nullptr;
        b_.OnCheckFile = nullptr;
        b_.OnEntryError = nullptr;
        b_.OnShowProgress = nullptr;
        b_.OnSegAfterArchive = nullptr;
    }
    PassHandlers(const PassHandlers&) = delete;
    PassHandlers& operator=(const PassHandlers&) = delete;

private:
    TSegBuilder& b_;
};

// What one archive block holds of the files its scan list names: the entries in archive order,
// and where each ends in the block.
struct BlockEntries {
    TEntryList entries;
    std::vector<int64_t> ends;
};

using ArchiveVisitor = std::function<void(const TSegArc& arc, Stream& block, const BlockEntries& found)>;

// Expands the archive with every file turned away, and shows each archive block to visit while
// its temporary copy exists. Every file a scan list names that its archive block does not hold
// (by exactly its name, or in another letter case when none has it exactly) is a problem, as is
// an archive that cannot be walked to its end.
void VisitArchiveBlocks(AppCore& core, const ArchiveVisitor& visit, std::vector<ArchiveProblem>& problems) {
    TSegBuilder& b = core.SegBuilder;
    b.SetSegTmpDir(TemporaryFolder(core.state));
    b.SetSegBaseName(core.state.SetName);
    PassHandlers handlers(b);

    // The archives to look into, with their scan lists as read: the expansion replaces each
    // FileList with the names it wrote (none here) before the archive is done.
    TSegArcList wanted;
    size_t position = 0;
    bool visited = false;
    std::string damage;
    TArchiver scanner;

    auto missing = [&](const TSegArc& arc, const std::string& name, const std::string& why) {
        problems.push_back({PathOf(arc, name), why.empty() ? std::string(kNoSuchFileInArchive) : why});
    };

    b.OnSegBeforeExpand = [&](TSegArcList& arcs) {
        for (TSegArc& arc : arcs) {
            if (HasNul(arc.Template) || HasNul(arc.BaseDir)) {
                for (const auto& f : arc.FileList)
                    problems.push_back({EUnsafeName::Shown(PathOf(arc, f)), EUnsafeName(arc.Template).Message()});
                arc.FileList.clear();
                continue;
            }
            auto unsafe = [&](const std::string& f) {
                if (!f.empty() && !HasDotDotComponent(f) && !HasNul(f)) return false;
                problems.push_back({EUnsafeName::Shown(PathOf(arc, f)), EUnsafeName(ToStoredName(f)).Message()});
                return true;
            };
            arc.FileList.erase(std::remove_if(arc.FileList.begin(), arc.FileList.end(), unsafe), arc.FileList.end());
        }
        // Archives that name no file are skipped without being read.
        arcs.erase(std::remove_if(arcs.begin(), arcs.end(), [](const TSegArc& a) { return a.FileList.empty(); }),
                   arcs.end());
        wanted = arcs;
        position = 0;
        visited = false;
        damage.clear();
    };
    // The archive of a block that cannot be read (its header is damaged) yields nothing; its
    // files are reported with the reason.
    b.OnEntryError = [&](const std::string&, const Exception& e) { damage = e.Message(); };
    b.OnCheckFile = [&](std::string& name, TProcessMode mode) {
        if (mode != pmExpand) return;
        name = "*";  // nothing is written; the engine leaves this archive here
        if (visited || position >= wanted.size()) return;
        visited = true;
        const TSegArc& arc = wanted[position];
        const std::string temp = b.ArchiveTemporary();
        std::unique_ptr<FileStream> block = Fs().OpenRead(temp, ShareMode::Shared);
        TEntryList all;
        try {
            scanner.ScanCompressedStream(*block, all);
        } catch (const Exception& e) {
            damage = e.Message();  // the entries before the damage are still looked at
        }
        const int64_t size = block->Size();

        TStringList stored;
        stored.reserve(arc.FileList.size());
        for (const auto& f : arc.FileList) stored.push_back(ToStoredName(f));
        std::vector<std::string> names;
        names.reserve(all.size());
        for (const auto& e : all) names.push_back(e.first);
        const TEntrySelection selection(stored, names);
        // A name listed twice is answered at its first place; both places count as given.
        std::vector<char> seen(arc.FileList.size(), 0);
        BlockEntries found;
        for (size_t i = 0; i < all.size(); ++i) {
            const int32_t k = selection.Match(all[i].first);
            if (k < 0) continue;
            seen[static_cast<size_t>(k)] = 1;
            found.entries.push_back(all[i]);
            found.ends.push_back(i + 1 < all.size() ? all[i + 1].second.Position : size);
        }
        std::unordered_map<std::string, size_t> firstOf;
        for (size_t i = 0; i < stored.size(); ++i) firstOf.emplace(stored[i], i);
        for (size_t i = 0; i < arc.FileList.size(); ++i)
            if (!seen[firstOf[stored[i]]]) missing(arc, arc.FileList[i], damage);
        visit(arc, *block, found);
        block->Close();
    };
    b.OnSegAfterArchive = [&](const TSegArcHeader&, const std::string&) {
        if (position < wanted.size() && !visited)
            for (const auto& f : wanted[position].FileList) missing(wanted[position], f, damage);
        ++position;
        visited = false;
        damage.clear();
    };
    TSegArcList arcs;
    b.SegExpandArcList(arcs);
}

}  // namespace

std::string MethodName(TCompressionMethod method) {
    switch (method) {
        case coNone: return "none";
        case coRLE: return "rle";
        case coLZH: return "lzh";
        case coLZH5: return "lzh5";
        case coCustom: return "custom";
    }
    return "method " + std::to_string(static_cast<int>(method));
}

namespace {

ArchivedFile FileOf(const TSegArc& arc, const std::string& stored, const TEntryInfo& info) {
    ArchivedFile f;
    f.path = PathOf(arc, FromStoredName(stored));
    f.storedName = stored;
    f.entry = arc.ArcNumber;
    f.size = info.ExpandedSize;
    f.compressedSize = info.CompressedSize;
    f.fileDate = info.FileDate;
    f.attributes = static_cast<uint16_t>(info.Attributes);
    f.method = info.Method;
    f.locked = info.Locked;
    return f;
}

}  // namespace

ArchiveListing ListArchiveFiles(AppCore& core) {
    ArchiveListing out;
    VisitArchiveBlocks(
        core,
        [&](const TSegArc& arc, Stream&, const BlockEntries& found) {
            for (const auto& [stored, info] : found.entries) out.files.push_back(FileOf(arc, stored, info));
        },
        out.problems);
    return out;
}

VerifyReport VerifyArchive(AppCore& core, const VerifyObserver& observe) {
    VerifyReport report;
    // The problems the walk itself found (files not held, names refused) are told before the
    // next block's files and at the end.
    size_t told = 0;
    auto tellProblems = [&] {
        for (; told < report.damaged.size(); ++told)
            if (observe) observe(report.damaged[told].path, nullptr, report.damaged[told].message);
    };
    NullTargetFileSystem nullTargets(Fs());
    ScopedFileSystem scope(nullTargets);

    TArchiver checker;
    checker.MakeDirectories = false;
    checker.CheckSpaceBeforeExpand = false;
    checker.ExceptionOnFileError = true;
    checker.Key = core.SegBuilder.Key;
    uint64_t counter = 0;
    checker.OnCheckFile = [&](std::string& target, TProcessMode) { target = kNullRoot + std::to_string(++counter); };

    VisitArchiveBlocks(
        core,
        [&](const TSegArc& arc, Stream& block, const BlockEntries& found) {
            uint8_t header[kArchiveHeaderSize];
            block.Seek(0, SeekOrigin::Begin);
            block.ReadBuffer(header, sizeof header);
            tellProblems();
            for (size_t i = 0; i < found.entries.size(); ++i) {
                const auto& [stored, info] = found.entries[i];
                const std::string path = PathOf(arc, FromStoredName(stored));
                EntryView view(block, header, info.Position, found.ends[i] - info.Position);
                TStringList selection{stored};
                std::string problem;
                try {
                    checker.ExpandStream(view, &selection);
                    if (selection.empty()) problem = "The entry could not be read";
                } catch (const Exception& e) {
                    problem = e.Message();
                }
                if (problem.empty()) ++report.sound;
                else report.damaged.push_back({path, problem});
                told = report.damaged.size();
                if (observe) {
                    const ArchivedFile file = FileOf(arc, stored, info);
                    observe(path, &file, problem);
                }
            }
        },
        report.damaged);
    tellProblems();
    return report;
}

}  // namespace ok
