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
#include "restore/restore_side.h"
#include "segment/seg_extension.h"

namespace ok {

namespace {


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
    HandlerScope pass(b.OnSegBeforeExpand, b.OnSegBeforeArchive, b.OnCheckFile, b.OnEntryError, b.OnShowProgress, b.OnSegAfterArchive,
                      b.OnBeginEntry, b.CheckSpaceBeforeExpand, b.ExpandWorkers);
    const bool decode = static_cast<bool>(checked);
    if (decode) {
        b.CheckSpaceBeforeExpand = false;
    } else {
        b.ExpandWorkers = 0;  // nothing is decoded
    }

    // The archives to look into: how many, their base folders as read (the expansion's have none),
    // and the one being looked into as its files are shown (without its list).
    size_t count = 0;
    std::vector<std::string> bases;
    TSegArc shown;
    const TStringList* listed = nullptr;  // while it is looked into: its scan list (stored names)
    size_t position = 0;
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
    auto look = [&] {
        const TSegArc& arc = shown;
        static const TStringList none;
        const TStringList& names = listed ? *listed : none;
        found = BlockEntries{};
        nextFound = 0;
        std::unique_ptr<Stream> block = b.OpenArchiveBlock();
        TEntryList all;
        try {
            all.reserve(names.size() + 2);  // a sound archive: the listed files and its notes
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

        // An archive whose list is damaged names its files from its block, each not restored.
        if (!arc.ListDamage.empty()) {
            bool named = false;
            for (const auto& e : all) {
                if (e.first == kExtensionEntryName) continue;
                problems.push_back({ArchivedPath(arc, FromStoredName(e.first)), arc.ListDamage});
                named = true;
            }
            if (!named) problems.push_back({ArchiveShownName(arc), arc.ListDamage});
            if (visit) visit(arc, found);
            return;
        }
        // The entries mostly come in the order of the list: each is compared with the next name
        // first, and the names are looked up (exactly, then without regard to letter case) only
        // from the first entry that is not that name on. Scan-list names are each listed once (a
        // name listed twice was dropped where the list was read): the k-th name is given when an
        // entry answers it.
        std::optional<TEntrySelection> selection;
        size_t next = 0;
        std::vector<char> seen(names.size(), 0);
        found.entries.reserve(std::min(all.size(), names.size()));
        for (size_t i = 0; i < all.size(); ++i) {
            int32_t k = -1;
            if (!selection && next < names.size() && all[i].first == names[next]) {
                k = static_cast<int32_t>(next++);
            } else {
                if (!selection) selection.emplace(names);
                k = selection->Match(all[i].first);
                if (k == TEntrySelection::kNeedsEntryNames) {
                    std::vector<std::string> carried;
                    carried.reserve(all.size());
                    for (const auto& e : all) carried.push_back(e.first);
                    selection->SetEntryNames(std::move(carried));
                    k = selection->Match(all[i].first);
                }
            }
            if (k < 0) continue;
            seen[static_cast<size_t>(k)] = 1;
            found.entries.push_back(std::move(all[i]));
        }
        all.clear();
        all.shrink_to_fit();
        for (size_t i = 0; i < names.size(); ++i) {
            if (seen[i]) continue;
            const auto left = leftAtBackup.find(names[i]);
            if (left != leftAtBackup.end() && damage.empty()) {
                if (leftOut)
                    leftOut->push_back(
                        {ArchivedPath(arc, FromStoredName(names[i])), std::string(kLeftOutAtBackup) + ": " + left->second});
                continue;
            }
            missing(arc, FromStoredName(names[i]), damage);
        }
        if (visit) visit(arc, found);
    };
    auto tell = [&](const std::string& problem) {
        const size_t entry = checking;
        checking = SIZE_MAX;
        if (entry >= found.entries.size() || position >= count) return;
        const auto& [stored, info] = found.entries[entry];
        if (!problem.empty()) problems.push_back({ArchivedPath(shown, FromStoredName(stored)), problem});
        checked(shown, stored, info, problem);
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
        // Archives that name no file are skipped without being read, but for those whose list
        // is damaged: their blocks name the files lost.
        arcs.erase(std::remove_if(arcs.begin(), arcs.end(),
                                  [](const TSegArc& a) { return a.FileList.empty() && a.ListDamage.empty(); }),
                   arcs.end());
        count = arcs.size();
        bases.clear();
        bases.reserve(count);
        // The expansion names each file by its stored name alone.
        for (TSegArc& arc : arcs) bases.push_back(std::exchange(arc.BaseDir, std::string()));
        position = 0;
        damage.clear();
    };
    // Each archive's list is taken as the expansion comes to it (its selection is made of it).
    // Each archive is looked into as the expansion comes to it, by the names asked of it; a
    // listing then asks for nothing (no entry needs decoding).
    b.OnSegBeforeArchive = [&](const TSegArc& live, TStringList& asked) {
        shown.Template = live.Template;
        shown.BaseDir = position < bases.size() ? bases[position] : std::string();
        shown.ArcNumber = live.ArcNumber;
        shown.Listing = live.Listing;
        shown.ListDamage = live.ListDamage;
        listed = &asked;
        look();
        listed = nullptr;
        if (!decode) TStringList().swap(asked);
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
        if (position >= count) {
            name = "*";
            return;
        }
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
        ++position;
        damage.clear();
        checking = SIZE_MAX;
        digests.clear();
    };
    TSegArcList arcs;
    b.SegExpandArcList(arcs);
}

}  // namespace

void ReleaseArchiveLists(AppCore& core) {
    ClearRestoreList(core);
    core.pickedbox.SetLines({});  // its storage too
    std::vector<uint16_t>().swap(RestoreSideOf(core).lineEntries);
    std::vector<int32_t>().swap(RestoreSideOf(core).lineFiles);
    TSegArcList().swap(core.SegBuilder.ArcList());
    TStringList().swap(core.SegBuilder.SegSource);
}

std::string ArchiveShownName(const TSegArc& arc) {
    return arc.Template.empty() ? "archive " + std::to_string(arc.ArcNumber + 1) + " of the set" : arc.Template;
}

void ReportDamagedLists(const TSegArcList& arcs,
                        const std::function<void(const std::string& path, const std::string& why)>& report) {
    for (const TSegArc& arc : arcs)
        if (!arc.ListDamage.empty()) report(ArchiveShownName(arc), arc.ListDamage + ": its files are not restored");
}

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
        if (i >= 0 && static_cast<size_t>(i) < arc.Listing->FileCount()) f.meta = arc.Listing->FileAt(static_cast<size_t>(i));
    }
    return f;
}

}  // namespace

ArchiveListing ListArchiveFiles(AppCore& core) {
    std::vector<ArchivedFile> files;
    ArchiveListing out = ListArchiveFiles(core, [&](const ArchivedFile& f) { files.push_back(f); });
    out.files = std::move(files);
    return out;
}

ArchiveListing ListArchiveFiles(AppCore& core, const std::function<void(const ArchivedFile& file)>& onFile) {
    ArchiveListing out;
    VisitArchiveBlocks(
        core,
        [&](const TSegArc& arc, const BlockEntries& found) {
            for (const auto& [stored, info] : found.entries) onFile(FileOf(arc, stored, info));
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
