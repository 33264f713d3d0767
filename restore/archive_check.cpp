#include "restore/archive_check.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "app/backup_run.h"
#include "app/destination.h"
#include "engine/archive_format.h"
#include "engine/handler_scope.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "restore/restore_list.h"
#include "restore/restore_metadata.h"
#include "segment/seg_extension.h"

namespace ok {

namespace {

// Verify's targets are named below this folder; nothing is made there.

// What one archive block holds of the files its scan list names: the entries in archive order.
struct BlockEntries {
    TEntryList entries;
};

using ArchiveVisitor = std::function<void(const TSegArc& arc, const BlockEntries& found)>;
// Told of each entry whose check ended, in archive order: "" when it is sound, else why not.
using EntryChecked = std::function<void(const TSegArc& arc, const std::string& stored, const TEntryInfo& info,
                                        const std::string& problem)>;

// Expands the archive and shows each archive block's entries to visit. Every file a scan list
// names that its archive block does not hold (by exactly its name, or in another letter case
// when none has it exactly) is a problem, as is an archive that cannot be walked to its end.
// Without checked every file is turned away (only the entry headers are read). With it every
// file is expanded to nowhere, decoded on the expansion's workers: each entry that fails is a
// problem with its reason, and checked is told of every entry as its check ends.
void VisitArchiveBlocks(AppCore& core, const ArchiveVisitor& visit, std::vector<ArchiveProblem>& problems,
                        const EntryChecked& checked = nullptr, std::vector<ArchiveProblem>* leftOut = nullptr) {
    TSegBuilder& b = core.SegBuilder;
    b.SetSegTmpDir(TemporaryFolder(core.options));
    b.SetSegBaseName(core.state.SetName);
    // The handlers and settings this pass puts on SegBuilder are taken off again however it ends.
    HandlerScope pass(b.OnSegBeforeExpand, b.OnCheckFile, b.OnEntryError, b.OnShowProgress, b.OnSegAfterArchive,
                      b.OnBeginEntry, b.CheckSpaceBeforeExpand, b.ExpandWorkers);
    const bool decode = static_cast<bool>(checked);
    if (decode) {
        b.CheckSpaceBeforeExpand = false;
    } else {
        b.ExpandWorkers = 0;  // nothing is decoded
    }

    // The archives to look into, with their scan lists and base folders as read.
    TSegArcList wanted;
    size_t position = 0;
    bool visited = false;
    std::string damage;
    TArchiver scanner;
    // The entries of the block being checked, in the order the expansion takes them, and the one
    // being decoded (SIZE_MAX: none).
    BlockEntries found;
    size_t nextFound = 0;
    size_t checking = SIZE_MAX;
    // The block's strong checksums (the archive extension), by the entries' stored names.
    std::unordered_map<std::string, StrongDigest> digests;

    auto missing = [&](const TSegArc& arc, const std::string& name, const std::string& why) {
        problems.push_back({ArchivedPath(arc, name), why.empty() ? std::string(kNoSuchFileInArchive) : why});
    };
    // Looks into the block being expanded (once, at its first file): which entries answer the
    // names of its scan list, and which names none answers.
    auto look = [&](const TSegArc& arc) {
        visited = true;
        found = BlockEntries{};
        nextFound = 0;
        std::unique_ptr<Stream> block = b.OpenArchiveBlock();
        TEntryList all;
        try {
            if (block) scanner.ScanCompressedStream(*block, all);
        } catch (const Exception& e) {
            damage = e.Message();  // the entries before the damage are still looked at
        }
        digests.clear();
        // The files the backup left out after listing them, by their stored names.
        std::unordered_map<std::string, std::string> leftAtBackup;
        if (block) {
            std::shared_ptr<ArcDigests> d = ReadDigestEntry(scanner, b.Key, *block);
            if (d && decode) digests = DigestsByName(all, *d);
            if (d)
                for (const ExtLeftOut& l : d->leftOut) leftAtBackup.emplace(l.name, l.reason);
        }

        TStringList stored;
        stored.reserve(arc.FileList.size());
        for (const auto& f : arc.FileList) stored.push_back(ToStoredName(f));
        std::vector<std::string> names;
        names.reserve(all.size());
        for (const auto& e : all) names.push_back(e.first);
        const TEntrySelection selection(stored, std::move(names));
        // A name listed twice is answered at its first place; both places count as given.
        std::vector<char> seen(arc.FileList.size(), 0);
        for (size_t i = 0; i < all.size(); ++i) {
            const int32_t k = selection.Match(all[i].first);
            if (k < 0) continue;
            seen[static_cast<size_t>(k)] = 1;
            found.entries.push_back(all[i]);
        }
        std::unordered_map<std::string, size_t> firstOf;
        for (size_t i = 0; i < stored.size(); ++i) firstOf.emplace(stored[i], i);
        for (size_t i = 0; i < arc.FileList.size(); ++i) {
            if (seen[firstOf[stored[i]]]) continue;
            const auto left = leftAtBackup.find(stored[i]);
            if (left != leftAtBackup.end() && damage.empty()) {
                if (leftOut)
                    leftOut->push_back({ArchivedPath(arc, arc.FileList[i]), std::string(kLeftOutAtBackup) + ": " + left->second});
                continue;
            }
            missing(arc, arc.FileList[i], damage);
        }
        if (visit) visit(arc, found);
    };
    auto tell = [&](const std::string& problem) {
        const size_t entry = checking;
        checking = SIZE_MAX;
        if (entry >= found.entries.size() || position >= wanted.size()) return;
        const auto& [stored, info] = found.entries[entry];
        if (!problem.empty()) problems.push_back({ArchivedPath(wanted[position], FromStoredName(stored)), problem});
        checked(wanted[position], stored, info, problem);
    };

    b.OnSegBeforeExpand = [&](TSegArcList& arcs) {
        for (TSegArc& arc : arcs) {
            if (HasNulByte(arc.Template) || HasNulByte(arc.BaseDir)) {
                for (const auto& f : arc.FileList)
                    problems.push_back({EUnsafeName::Shown(ArchivedPath(arc, f)), EUnsafeName(arc.Template).Message()});
                arc.FileList.clear();
                continue;
            }
            auto unsafe = [&](const std::string& f) {
                if (IsPlaceableName(f)) return false;
                problems.push_back({EUnsafeName::Shown(ArchivedPath(arc, f)), EUnsafeName(ToStoredName(f)).Message()});
                return true;
            };
            arc.FileList.erase(std::remove_if(arc.FileList.begin(), arc.FileList.end(), unsafe), arc.FileList.end());
        }
        // Archives that name no file are skipped without being read.
        arcs.erase(std::remove_if(arcs.begin(), arcs.end(), [](const TSegArc& a) { return a.FileList.empty(); }),
                   arcs.end());
        wanted = arcs;
        // The expansion names each file by its stored name alone.
        for (TSegArc& arc : arcs) arc.BaseDir.clear();
        position = 0;
        visited = false;
        damage.clear();
    };
    // The archive of a block that cannot be read (its header is damaged) yields nothing; its
    // files are reported with the reason. A damaged entry is reported with its own.
    b.OnEntryError = [&](const std::string& target, const Exception& e) {
        if (target.empty()) {
            damage = e.Message();
            return;
        }
        if (decode) tell(e.Message());
    };
    b.OnCheckFile = [&](std::string& name, TProcessMode mode) {
        if (mode != pmExpand) return;
        if (position >= wanted.size()) {
            name = "*";
            return;
        }
        if (!visited) look(wanted[position]);
        if (!decode) {
            name = "*";  // nothing is written; the engine leaves this archive here
            return;
        }
        // The expansion takes the entries the look found, in the same order.
        while (nextFound < found.entries.size() && FromStoredName(found.entries[nextFound].first) != name) ++nextFound;
        if (nextFound >= found.entries.size()) {
            name.clear();
            return;
        }
        checking = nextFound++;
    };
    // Each file is decoded to nowhere; one whose checksum passed is told as it is committed. With
    // a strong checksum the bytes are hashed as they come, and compared then.
    class NullOut final : public FileStream {
    public:
        size_t Read(void*, size_t) override { return 0; }
        void Write(const void* data, size_t count) override {
            hash.Update(data, count);
            pos_ += static_cast<int64_t>(count);
        }
        StrongHash hash;
        int64_t Seek(int64_t offset, SeekOrigin origin) override {
            pos_ = origin == SeekOrigin::Begin ? offset : pos_ + offset;
            return pos_;
        }
        void Close() override {}
        void Truncate() override {}
        int32_t GetFileDate() override { return -1; }
        bool SetFileDate(int32_t) override { return true; }
        bool SetAttributes(uint16_t) override { return true; }
        const std::string& Path() const override { return path_; }

    private:
        std::string path_;
        int64_t pos_ = 0;
    };
    class CheckSink final : public TEntrySink {
    public:
        CheckSink(std::function<void(bool)> passed, std::optional<StrongDigest> digest)
            : passed_(std::move(passed)), digest_(digest) {}
        FileStream& Out() override { return out_; }
        void Commit() override { passed_(!digest_ || out_.hash.Final() == *digest_); }
        void Discard(const std::exception*) noexcept override {}  // OnEntryError tells the damage

    private:
        NullOut out_;
        std::function<void(bool)> passed_;
        std::optional<StrongDigest> digest_;
    };
    b.OnBeginEntry = [&](const TEntryBegin& header) -> std::unique_ptr<TEntrySink> {
        std::optional<StrongDigest> digest;
        const auto d = digests.find(header.storedName);
        if (d != digests.end()) digest = d->second;
        return std::make_unique<CheckSink>([&tell](bool sound) { tell(sound ? "" : kStrongChecksumMismatch); },
                                           digest);
    };
    b.OnSegAfterArchive = [&](const TSegArcHeader&, const std::string&) {
        // A block none of whose entries was asked for (none there, or it could not be read) is
        // looked into now: its files are missing, or were left out by the backup.
        if (position < wanted.size() && !visited) look(wanted[position]);
        ++position;
        visited = false;
        damage.clear();
        checking = SIZE_MAX;
        digests.clear();
    };
    TSegArcList arcs;
    b.SegExpandArcList(arcs);
}

}  // namespace

std::string MethodName(TCompressionMethod method) {
    if (method == coCustom) return "custom";
    const std::string word = CompressionNameOf(method);
    return word.empty() ? "method " + std::to_string(static_cast<int>(method)) : word;
}

namespace {

ArchivedFile FileOf(const TSegArc& arc, const std::string& stored, const TEntryInfo& info) {
    ArchivedFile f;
    f.path = ArchivedPath(arc, FromStoredName(stored));
    f.storedName = stored;
    f.entry = arc.ArcNumber;
    f.size = info.ExpandedSize;
    f.compressedSize = info.CompressedSize;
    f.fileDate = info.FileDate;
    f.attributes = static_cast<uint16_t>(info.Attributes);
    f.method = info.Method;
    f.locked = info.Locked;
    if (arc.Listing) {
        const int32_t i = arc.Listing->IndexOf(stored);
        if (i >= 0 && static_cast<size_t>(i) < arc.Listing->files.size()) f.meta = arc.Listing->files[static_cast<size_t>(i)];
    }
    return f;
}

}  // namespace

ArchiveListing ListArchiveFiles(AppCore& core) {
    ArchiveListing out;
    VisitArchiveBlocks(
        core,
        [&](const TSegArc& arc, const BlockEntries& found) {
            for (const auto& [stored, info] : found.entries) out.files.push_back(FileOf(arc, stored, info));
            if (!arc.Listing) return;
            for (const ExtItem& item : arc.Listing->items) {
                ArchivedFile f;
                const std::string native = FromStoredName(item.name);
                f.path = IsAbsolutePath(native) ? native : ArchivedPath(arc, native);
                f.storedName = item.name;
                f.entry = arc.ArcNumber;
                f.meta = item.meta;
                out.items.push_back(std::move(f));
            }
        },
        out.problems, nullptr, &out.leftOut);
    return out;
}

VerifyReport VerifyArchive(AppCore& core, const VerifyObserver& observe) {
    VerifyReport report;
    // The problems the walk itself found (files not held, names refused) are told before the
    // next block's files and at the end; each file checked is told as its check ends.
    size_t told = 0;
    auto tellProblems = [&] {
        for (; told < report.damaged.size(); ++told)
            if (observe) observe(report.damaged[told].path, nullptr, report.damaged[told].message);
    };
    VisitArchiveBlocks(
        core, [&](const TSegArc&, const BlockEntries&) { tellProblems(); }, report.damaged,
        [&](const TSegArc& arc, const std::string& stored, const TEntryInfo& info, const std::string& problem) {
            if (problem.empty()) ++report.sound;
            told = report.damaged.size();  // a damaged entry's own line is told here
            if (observe) {
                const ArchivedFile file = FileOf(arc, stored, info);
                observe(file.path, &file, problem);
            }
        },
        &report.leftOut);
    tellProblems();
    return report;
}

}  // namespace ok
