#include "restore/restore_run.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/logfiles.h"
#include "app/media.h"
#include "app/transfer_progress.h"
#include "engine/handler_scope.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "restore/placing_pool.h"
#include "restore/restore_files.h"
#include "restore/restore_list.h"
#include "restore/restore_metadata.h"
#include "restore/restore_plan.h"
#include "restore/restore_progress.h"
#include "restore/archive_check.h"
#include "restore/restore_side.h"

namespace ok {

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// One run: the choices, the plan, the files expanded but not yet in place, and what came of it.
// Lives on the run's thread.
struct RestoreRunState {
    RestoreRunState(AppCore& c, const RestoreChoices& ch)
        : core(c), choices(ch), temps(c.state.ProgramDir.empty() ? std::string() : c.state.ProgramDir + "restoring/") {
        overwrite = ch.controls.overwrite;
    }

    // What became of a file put in place.
    enum class Outcome { None, Written, Kept, LeftOut };
    struct Pending {
        std::string temp;     // where the engine writes the file (its name for it)
        std::string folder;   // the target's folder
        std::string tempName; // the temporary's name in that folder
        RestorePlan::File* file = nullptr;
        SafeFolders* folders = nullptr;  // those of the file's base folder
        int64_t size = -1;    // its expanded size, when the block told it
        bool unnamed = false; // written to a file with no name, named when it is complete
        bool interrupted = false;
        std::string error;    // why its entry could not be expanded
        std::string createError;  // why its temporary could not be made
        std::string unnamedPath;  // the path its errors give while it has no name (its folder's)
        Outcome outcome = Outcome::None;
        std::string why;      // Outcome::LeftOut
        FileReason whyCode = FileReason::Other;
        std::string entry;    // the entry's name as the expansion gave it
        const FileMeta* meta = nullptr;  // what the archive's extension says of it
        uint16_t attributes = 0;         // the entry's attributes
        // Made, sealed and named on a placing thread from its bytes in memory; until the pool is
        // drained only that thread touches what follows (and outcome, why, error, createError).
        bool aside = false;
        bool queued = false;  // handed to the pool, its outcome not yet taken in
        std::string warning;  // what Seal could not set
        std::string failure;  // an error that ends the run (a full disk), told with the file's name
        // What the listing says of it, kept with the file while it is on its way (meta then
        // points here): the archive's listing need not outlive the archive.
        std::optional<FileMeta> ownMeta;
    };
    // A file up to this size is written to a file with no name in its folder (named once it is
    // complete and its checksum passed): one step fewer in the folder than a named temporary, and
    // nothing is left behind when the run is killed. Larger ones go through a named temporary.
    static constexpr int64_t kUnnamedUpTo = 4 << 20;
    // A file up to this size is held in memory as it is decoded and made, sealed and named on a
    // placing thread (when the file system may be used from several threads): a restore of many
    // small files spends most of its time in the file system making them, which threads share.
    static constexpr int64_t kAsideUpTo = 1 << 20;
    static constexpr size_t kAsideInFlight = size_t{64} << 20;

    // The sink the engine expands one file into (engine/entry_sink.h): its temporary, with no
    // name or a hidden one, in the target's folder. Commit puts the file in place (the checksum
    // has passed, date and attributes are set); Discard removes the temporary.
    class FileSink final : public TEntrySink {
    public:
        FileSink(RestoreRunState& run, size_t index, std::unique_ptr<FileStream> out)
            : run_(run), index_(index), out_(std::move(out)) {
            // Nobody else may read it while it is written; its own mode comes before its name.
            RestrictToOwner(*out_);
            // The strong checksum is taken of the bytes as they are written.
            if (run_.meta.DigestOf(run_.pending[index_].entry)) view_.emplace(*out_);
        }
        ~FileSink() override {
            if (out_) Discard(nullptr);
        }
        FileStream& Out() override { return view_ ? static_cast<FileStream&>(*view_) : *out_; }
        void Commit() override {
            Pending& p = run_.pending[index_];
            // Checked, and given its mode, owner and time, before it takes a name; a file whose
            // strong checksum differs is damaged and goes.
            if (!p.interrupted && !run_.Seal(p, *out_, view_ ? &view_->Written() : nullptr)) {
                Discard(nullptr);
                return;
            }
            std::unique_ptr<FileStream> out = std::move(out_);
            if (p.unnamed) {
                // The open file with no name takes its name first; closing it may still fail.
                if (!p.interrupted) run_.PutInPlace(p, out.get());
                try {
                    out->Close();
                } catch (...) {
                    run_.Unplace(p);
                    throw;
                }
                return;
            }
            try {
                out->Close();
            } catch (...) {
                out.reset();
                run_.Drop(p);
                throw;
            }
            out.reset();
            if (!p.interrupted) run_.PutInPlace(p, nullptr);
        }
        void Discard(const std::exception*) noexcept override {
            // An unnamed file is gone as it is closed; a named temporary is removed.
            try {
                out_.reset();
                run_.Drop(run_.pending[index_]);
            } catch (...) {
            }
        }

    private:
        RestoreRunState& run_;
        size_t index_;
        std::unique_ptr<FileStream> out_;
        std::optional<DigestingFile> view_;
    };

    // A file's bytes kept in memory while it is decoded, with the date and attributes the
    // expansion sets on it, for a placing thread to write.
    class HeldBytes final : public FileStream {
    public:
        explicit HeldBytes(int64_t size) { bytes_.Bytes().reserve(static_cast<size_t>(size)); }
        size_t Read(void* b, size_t n) override { return bytes_.Read(b, n); }
        void Write(const void* b, size_t n) override { bytes_.Write(b, n); }
        int64_t Seek(int64_t o, SeekOrigin w) override { return bytes_.Seek(o, w); }
        void Close() override {}
        void Truncate() override { bytes_.Bytes().resize(static_cast<size_t>(bytes_.Position())); }
        int32_t GetFileDate() override { return date; }
        bool SetFileDate(int32_t d) override {
            date = d;
            return dated = true;
        }
        bool SetAttributes(uint16_t a) override {
            attributes = a;
            return attributed = true;
        }
        const std::string& Path() const override { return path_; }
        const std::vector<uint8_t>& Bytes() const { return bytes_.Bytes(); }
        int32_t date = -1;
        uint16_t attributes = 0;
        bool dated = false, attributed = false;

    private:
        MemoryStream bytes_;
        std::string path_;
    };

    // The sink of a file placed aside: the bytes are held, and the file is made only once they
    // passed their checksum (Commit), on a placing thread. Discarded, nothing was made.
    class AsideSink final : public TEntrySink {
    public:
        AsideSink(RestoreRunState& run, Pending& p, std::shared_ptr<FolderHandle> folder)
            : run_(run), p_(p), folder_(std::move(folder)), held_(std::make_shared<HeldBytes>(std::max<int64_t>(p.size, 0))) {}
        FileStream& Out() override { return *held_; }
        void Commit() override { run_.PlaceAside(p_, std::move(folder_), std::move(held_)); }
        void Discard(const std::exception*) noexcept override {}

    private:
        RestoreRunState& run_;
        Pending& p_;
        std::shared_ptr<FolderHandle> folder_;
        std::shared_ptr<HeldBytes> held_;
    };

    // Hands a file whose bytes passed their checksum to a placing thread. A target already on its
    // way (a file archived twice) is waited for first: the later one must win.
    void PlaceAside(Pending& p, std::shared_ptr<FolderHandle> folder, std::shared_ptr<HeldBytes> held) {
        if (p.interrupted) return;
        if (!inFlight.insert(p.file->target).second) {
            Drain(true);
            inFlight.insert(p.file->target);
        }
        const bool again = placed.count(p.file->target) > 0;
        std::optional<StrongDigest> digest = meta.DigestOf(p.entry);
        if (p.meta) {
            p.ownMeta = *p.meta;
            p.meta = &*p.ownMeta;
        }
        p.queued = true;
        queued.push_back(&p);
        left->fetch_add(1, std::memory_order_relaxed);
        const size_t bytes = held->Bytes().size();
        placing->Submit(bytes, [this, &p, folder = std::move(folder), held = std::move(held), again, digest, done = left] {
            MakeAside(p, *folder, *held, again, digest);
            done->fetch_sub(1, std::memory_order_release);
        });
        if (failed.load(std::memory_order_relaxed)) Drain(true);
    }

    // On a placing thread: the file made without a name (else under its temporary name), its bytes
    // written, checked and sealed, then named. Touches p and the folder only.
    void MakeAside(Pending& p, FolderHandle& folder, HeldBytes& held, bool again, const std::optional<StrongDigest>& digest) {
        std::unique_ptr<FileStream> out;
        bool unnamed = false;
        try {
            out = folder.CreateUnnamed();
            unnamed = out != nullptr;
            if (!out) {
                bool exists = false;
                try {
                    out = folder.CreateNew(p.tempName, exists);
                } catch (const EFCreateError& e) {
                    p.createError = e.Message();
                    ReplaceAll(p.createError, p.folder + p.tempName, p.file->target);
                    return;
                }
            }
            // A file with no name is seen by nobody before Seal gives it its mode; a named
            // temporary is made the owner's alone first. The listing's time, when there is one,
            // supersedes the entry's date.
            if (!unnamed) RestrictToOwner(*out);
            DigestingFile view(*out);
            FileStream& to = digest ? static_cast<FileStream&>(view) : *out;
            if (!held.Bytes().empty()) to.Write(held.Bytes().data(), held.Bytes().size());
            if (held.dated && !(unnamed && p.meta)) out->SetFileDate(held.date);
            if (held.attributed && !unnamed) out->SetAttributes(held.attributes);
            const std::string damage =
                meta.Seal(*out, p.size, p.meta, p.attributes, digest, digest ? &view.Written() : nullptr, p.warning);
            if (!damage.empty()) {
                p.error = damage;
                out.reset();
                if (!unnamed) folder.Delete(p.tempName);
                return;
            }
            if (unnamed) {
                Place(p, folder, out.get(), again);
                try {
                    out->Close();
                } catch (...) {
                    if (p.outcome == Outcome::Written) folder.Delete(p.file->target.substr(p.folder.size()));
                    p.outcome = Outcome::None;
                    throw;
                }
            } else {
                try {
                    out->Close();
                } catch (...) {
                    out.reset();
                    folder.Delete(p.tempName);
                    throw;
                }
                Place(p, folder, nullptr, again);
            }
        } catch (const std::exception& e) {
            p.failure = MessageWithCauses(e);
            ReplaceAll(p.failure, p.folder + p.tempName, p.file->target);
            if (out) {
                ReplaceAll(p.failure, out->Path(), p.file->target);
                // A named temporary goes with the error (one with no name goes as it is closed).
                out.reset();
                if (!unnamed) folder.Delete(p.tempName);
            }
            failed = true;
        }
    }

    // Waits for the placing threads, tells the archives finished and takes in what came of the
    // current archive's files, in the order they were handed over (hard links and the first
    // warning count from that order). raise: an error that ended one of them ends the run.
    void Drain(bool raise) {
        if (placing) placing->Wait();
        std::string failure;
        try {
            TellFinished(0);
        } catch (const Exception& e) {
            failure = e.Message();
        }
        for (Pending* p : queued) {
            TakeIn(*p);
            if (failure.empty()) failure = p->failure;
        }
        queued.clear();
        inFlight.clear();
        failed = false;
        if (raise && !failure.empty()) throw Exception(failure);
    }

    // The strong checksum of a file written whole, then its mode, owner and time; false (with the
    // file's error set) when it is damaged.
    bool Seal(Pending& p, FileStream& file, const WrittenDigest* written) {
        std::string warning;
        const std::string damage = meta.Seal(file, p.size, p.meta, p.attributes, meta.DigestOf(p.entry), written, warning);
        if (!damage.empty()) {
            p.error = damage;
            return false;
        }
        TakeWarning(p, warning);
        return true;
    }
    // A file system that keeps no modes or owners (a FAT stick) says so for every file: told
    // once, at the end, with how many files it concerns.
    void TakeWarning(const Pending& p, const std::string& warning) {
        if (!warning.empty() && metaWarnings++ == 0) {
            firstWarningPath = p.file->target;
            firstWarning = warning;
        }
    }
    size_t metaWarnings = 0;
    std::string firstWarningPath, firstWarning;
    void TellMetaWarnings() {
        if (metaWarnings == 0) return;
        const std::string more = metaWarnings > 1 ? " (and for " + std::to_string(metaWarnings - 1) + " more files)" : "";
        Tell(RunEventKind::FileLeftOut, FileReason::Other, firstWarningPath, firstWarning + more);
        metaWarnings = 0;
    }
    RestoreMetadata meta;  // modes, owners, times, links, folders and strong checksums

    AppCore& core;
    const RestoreChoices& choices;
    bool overwrite = false;
    RestorePlan plan;
    size_t current = 0;        // the archive being expanded (index into plan.archives)
    TSegArcList* list = nullptr;
    size_t lineCount = 0;      // restore-list lines left for the run
    // The folders below the base folders in use (by index into plan.bases), made when a file
    // first needs them. Every file of one archive has the same base, and the files waiting to be
    // put in place are the current archive's: the others may go, so that a restore of many
    // archives with folders of their own does not hold a folder open for each.
    std::unordered_map<size_t, std::unique_ptr<SafeFolders>> folders;
    static constexpr size_t kBasesHeld = 4;
    // The base folder's folders, the base made (with its parents) and opened when first used;
    // throws EInOutError when it cannot be had, which ends the run with its reason.
    SafeFolders* FoldersOf(size_t base) {
        auto it = folders.find(base);
        if (it != folders.end()) return it->second.get();
        if (folders.size() >= kBasesHeld)
            for (auto at = folders.begin(); at != folders.end();)
                at = std::any_of(pending.begin(), pending.end(), [&](const Pending& p) { return p.folders == at->second.get(); })
                         ? std::next(at)
                         : folders.erase(at);
        auto made = std::make_unique<SafeFolders>(plan.bases.at(base));
        made->MakeBase();
        return folders.emplace(base, std::move(made)).first->second.get();
    }
    RestoreTemporaries temps;
    size_t itemsBase = SIZE_MAX;   // the base folder the links and folders are made below
    std::deque<Pending> pending;  // files of the archive being expanded (they stay where they are)
    bool lastDone = true;      // the last pending file was finished (the engine asked for the next)
    std::unordered_set<std::string> placed;  // targets written by this run
    bool abortSeen = false;
    RestoreResult result;
    // The counts beside the percentage; the sizes of the current archive block's entries, by
    // their names (read from the block's own entries when its first file begins).
    TransferProgress progress;
    RestoreMeasure measure;  // the bar and the megabytes: the archive blocks' bytes
    std::unordered_map<std::string, int64_t> blockSizes;
    bool blockScanned = false;

    // The expanded size of the entry the engine names (-1 when it cannot be told).
    int64_t SizeOf(const std::string& entryName) {
        if (!blockScanned) {
            blockScanned = true;
            blockSizes.clear();
            try {
                std::unique_ptr<Stream> block = core.SegBuilder.OpenArchiveBlock();
                TArchiver scanner;
                TEntryList entries;
                if (block) scanner.ScanCompressedStream(*block, entries);
                for (const auto& [stored, info] : entries) blockSizes.emplace(FromStoredName(stored), info.ExpandedSize);
            } catch (const Exception&) {
                blockSizes.clear();  // the counts go without sizes; the expansion reports the damage
            }
        }
        const auto it = blockSizes.find(entryName);
        return it == blockSizes.end() ? -1 : it->second;
    }

    // A file not restored: told as an event (the log names it), and counted unless the file
    // that was there was kept.
    void Tell(RunEventKind kind, FileReason reason, const std::string& path, const std::string& why) {
        if (kind != RunEventKind::FileLeftOut) ++result.leftOut;
        core.ui.RunOnWindowThread([&] { core.Publish(RunEvent::File(kind, RunKind::Restore, path, reason, why)); });
    }
    void LeftOut(FileReason reason, const std::string& path, const std::string& why) {
        Tell(RunEventKind::FileNotRestored, reason, path, why);
    }
    void Damaged(FileReason reason, const std::string& path, const std::string& why) {
        Tell(RunEventKind::FileDamaged, reason, path, why);
    }

    RestorePlan::Archive* Current() { return current < plan.archives.size() ? &plan.archives[current] : nullptr; }

    // Makes the target's folder and names a temporary for the file there; false (with the file
    // named and left out) when its folder cannot be had.
    bool Prepare(RestorePlan::File& f, Pending& p) {
        p.folder = ExtractFilePath(f.target);
        std::string why;
        p.folders = FoldersOf(f.base);
        if (!p.folders->Open(p.folder, why)) {
            LeftOut(FileReason::FolderUnusable, f.target, why);
            return false;
        }
        p.tempName = temps.Name(p.folder);
        p.temp = p.folder + p.tempName;
        p.file = &f;
        return true;
    }

    // The sink of the file being expanded (the one OnCheckFile took last): its temporary, made
    // new in its folder (never through a link, never over anything that is there).
    std::unique_ptr<TEntrySink> Begin(const TEntryBegin& header) {
        if (pending.empty() || lastDone) return nullptr;  // no file of the plan is being expanded
        Pending& p = pending.back();
        const size_t index = pending.size() - 1;
        const int64_t size = p.size >= 0 ? p.size : header.expandedSize;
        if (p.size < 0) p.size = header.expandedSize;
        p.attributes = header.attributes;
        std::string why;
        std::shared_ptr<FolderHandle> shared = p.folders->Share(p.folder, why);
        FolderHandle* folder = shared.get();
        if (!folder) {
            p.createError = "Cannot create file \"" + p.file->target + "\". " + why;
            throw EFCreateError(p.createError);
        }
        if (placing && size >= 0 && size <= kAsideUpTo) {
            p.aside = true;
            return std::make_unique<AsideSink>(*this, p, std::move(shared));
        }
        if (size >= 0 && size <= kUnnamedUpTo) {
            if (std::unique_ptr<FileStream> unnamed = folder->CreateUnnamed()) {
                p.unnamed = true;
                p.unnamedPath = unnamed->Path();
                return std::make_unique<FileSink>(*this, index, std::move(unnamed));
            }
        }
        for (int attempt = 1;; ++attempt) {
            bool exists = false;
            try {
                return std::make_unique<FileSink>(*this, index, folder->CreateNew(p.tempName, exists));
            } catch (const EFCreateError& e) {
                if (!exists || attempt >= RestoreTemporaries::kAttempts) {
                    // The expansion goes on without the file; the reason is told when it is named.
                    p.createError = e.Message();
                    ReplaceAll(p.createError, p.folder + p.tempName, p.file->target);
                    throw;
                }
            }
            p.tempName = temps.Name(p.folder);
        }
    }

    // Removes a temporary that is not put in place (an unnamed one is gone already).
    void Drop(const Pending& p) {
        if (p.unnamed || p.aside) return;
        std::string why;
        if (FolderHandle* folder = p.folders->Open(p.folder, why)) folder->Delete(p.tempName);
    }

    // Puts one expanded file in place (unnamed: the open file with no name), or leaves the file
    // that is there alone, and notes the outcome. The target's own name may be a symbolic link:
    // it is replaced, never written through.
    void PutInPlace(Pending& p, FileStream* unnamed) {
        std::string why;
        FolderHandle* folder = p.folders->Open(p.folder, why);
        if (!folder) {
            if (!unnamed) Fs().Delete(p.temp);
            p.outcome = Outcome::LeftOut;
            p.why = why;
            p.whyCode = FileReason::FolderUnusable;
            return;
        }
        Drain(true);  // the files before it are in place first
        Place(p, *folder, unnamed, placed.count(p.file->target) > 0);
        if (p.outcome != Outcome::Written) return;
        placed.insert(p.file->target);
        meta.Placed(p.meta, p.file->target);
    }

    // The naming itself, in the file's folder; again: this run placed a file of that name already
    // (a file archived twice: the later one wins). Touches p alone (any thread).
    void Place(Pending& p, FolderHandle& dir, FileStream* unnamed, bool again) {
        FolderHandle* folder = &dir;
        const std::string& real = p.file->target;
        auto leaveOut = [&](FileReason code, const std::string& why) {
            p.outcome = Outcome::LeftOut;
            p.why = why;
            p.whyCode = code;
        };
        const std::string name = real.substr(p.folder.size());
        bool exists = false;
        auto drop = [&] {
            if (!unnamed) folder->Delete(p.tempName);
        };
        // Gives the file the name to, refused when anything is there (in the same step).
        auto name_ = [&](const std::string& to) {
            return unnamed ? folder->Name(*unnamed, to, exists) : folder->Rename(p.tempName, to, false, exists);
        };
        if (!again && !overwrite) {
            if (name_(name)) {
                p.outcome = Outcome::Written;
                return;
            }
            drop();
            // A folder there (another file's, restored just before, or the user's) is not a
            // file kept as it is: this file is not restored.
            if (exists && folder->Look(name).kind == NameKind::Folder)
                return leaveOut(FileReason::FolderInPlace, "a folder of that name is there");
            if (exists) {
                p.outcome = Outcome::Kept;
                return;
            }
            return leaveOut(FileReason::CannotPlace, "it could not be put in place");
        }
        if (!again) {
            const NameInfo there = folder->Look(name);
            const char* reason = nullptr;
            FileReason code = FileReason::None;
            if (there.kind == NameKind::Folder) {
                reason = "a folder of that name is there";
                code = FileReason::FolderInPlace;
            } else if (there.kind != NameKind::None && there.kind != NameKind::Link && (there.attributes & faReadOnly)) {
                reason = "the file there is read-only";
                code = FileReason::ReadOnly;
            } else if (there.kind != NameKind::None && there.kind != NameKind::Link && folder->InUse(name)) {
                reason = "the file there is in use";
                code = FileReason::InUse;
            }
            if (reason) {
                drop();
                return leaveOut(code, reason);
            }
        }
        // Replacing: an unnamed file takes the target's name when nothing is there, else its
        // temporary name first and then the target's in one step.
        bool ok;
        if (!unnamed) {
            ok = folder->Rename(p.tempName, name, true, exists);
            if (!ok) folder->Delete(p.tempName);
        } else {
            ok = name_(name);
            if (!ok && exists && name_(p.tempName)) {
                ok = folder->Rename(p.tempName, name, true, exists);
                if (!ok) folder->Delete(p.tempName);  // the name it was just given
            }
        }
        if (!ok) return leaveOut(FileReason::CannotPlace, "it could not be put in place");
        p.outcome = Outcome::Written;
    }

    // An unnamed file whose close failed after it was named: its name goes again.
    void Unplace(Pending& p) {
        if (p.outcome != Outcome::Written) return;
        std::string why;
        if (FolderHandle* folder = p.folders->Open(p.folder, why)) folder->Delete(p.file->target.substr(p.folder.size()));
        placed.erase(p.file->target);
        p.outcome = Outcome::None;
    }

    // Tells what came of a file put in place.
    void Report(const Pending& p) {
        switch (p.outcome) {
            case Outcome::Written:
                ++result.filesWritten;
                core.ui.RunOnWindowThread([&] { core.Publish(RunEvent::Done(RunKind::Restore, p.file->target)); });
                break;
            case Outcome::Kept:
                ++result.keptExisting;
                Tell(RunEventKind::FileLeftOut, FileReason::Exists, p.file->target, "a file of that name exists");
                break;
            case Outcome::LeftOut: LeftOut(p.whyCode, p.file->target, p.why); break;
            case Outcome::None: LeftOut(FileReason::CannotWrite, p.file->target, "it could not be written"); break;
        }
    }

    // An entry of the archive being expanded could not be expanded (target: its temporary), or
    // the archive could not be read on (target "").
    void EntryFailed(const std::string& target, const std::string& why) {
        if (target.empty()) {
            if (RestorePlan::Archive* a = Current()) a->damage = why;
            return;
        }
        // The entry that failed is the one being expanded, the last OnCheckFile took.
        if (!pending.empty() && !lastDone) pending.back().error = why;
        lastDone = true;
    }

    // After an archive was expanded: what came of each file put in place (as its sink was
    // committed) is told; each chosen file that no entry gave, or whose entry was damaged, or
    // that could not be written, is named.
    void FinishArchive() {
        // The temporaries of the files not placed (those on the placing threads see to their own).
        for (Pending& p : pending)
            if (!p.aside && p.outcome == Outcome::None) Drop(p);
        // What the archive's files not given by any entry are: told after its files.
        std::vector<LaterNote> notes;
        if (RestorePlan::Archive* a = Current()) {
            if (!abortSeen)
                for (const RestorePlan::File& f : a->files)
                    if (!f.yielded) {
                        const std::optional<std::string> left = a->damage.empty() ? meta.LeftOutAtBackup(f.name) : std::nullopt;
                        // Left out by the backup itself: no damage, and nothing the run failed to do.
                        if (left) notes.push_back({RunEventKind::FileLeftOut, FileReason::Other, f.path, std::string(kLeftOutAtBackup) + ": " + *left});
                        else if (a->damage.empty()) notes.push_back({RunEventKind::FileDamaged, FileReason::NotInArchive, f.path, kNoSuchFileInArchive});
                        else notes.push_back({RunEventKind::FileDamaged, FileReason::Damaged, f.path, a->damage});
                    }
        }
        // The files on the placing threads are told once they are all in place, when the
        // archives expanded since hold more than kTellAfter files (a count, not a time: the
        // events keep one order); meanwhile the next archives are expanded.
        finishing.emplace_back();
        Finishing& f = finishing.back();
        f.files.swap(pending);
        f.queued.swap(queued);
        f.left = std::move(left);
        f.notes = std::move(notes);
        finishingFiles += f.files.size();
        left = std::make_shared<std::atomic<size_t>>(0);
        lastDone = true;
        ++current;
        TellFinished(placing ? kTellAfter : 0);
    }
    static constexpr size_t kTellAfter = 1024;

    // A file not restored that is told after the files of its archive.
    struct LaterNote {
        RunEventKind kind;
        FileReason reason;
        std::string path, why;
    };
    // An archive expanded whose files are told once every one of them is in place.
    struct Finishing {
        std::deque<Pending> files;
        std::vector<Pending*> queued;  // those on the placing threads
        std::shared_ptr<std::atomic<size_t>> left;  // how many of those are not done
        std::vector<LaterNote> notes;
    };
    std::deque<Finishing> finishing;
    size_t finishingFiles = 0;  // their files
    std::shared_ptr<std::atomic<size_t>> left = std::make_shared<std::atomic<size_t>>(0);  // the current archive's

    // Tells the archives expanded, the oldest first, until those left hold at most keep files,
    // each once its files are done. An error one of them met ends the run.
    void TellFinished(size_t keep) {
        std::string failure;
        const Pending* ending = nullptr;  // the file whose error ends the run: that error names it
        while (!finishing.empty() && (keep == 0 || finishingFiles > keep)) {
            Finishing& f = finishing.front();
            if (placing) placing->WaitUntil([&f] { return f.left->load(std::memory_order_acquire) == 0; });
            for (Pending* p : f.queued) {
                TakeIn(*p);
                inFlight.erase(p->file->target);
                if (failure.empty() && !p->failure.empty()) {
                    failure = p->failure;
                    ending = p;
                }
            }
            for (Pending& p : f.files) {
                if (p.outcome != Outcome::None) Report(p);
                else if (p.interrupted || &p == ending) continue;  // the run's own error names it
                else if (!p.failure.empty()) LeftOut(FileReason::CannotWrite, p.file->target, p.failure);
                else if (!p.error.empty()) Damaged(FileReason::Damaged, p.file->path, p.error);
                else if (p.createError.empty()) LeftOut(FileReason::CannotWrite, p.file->target, "it could not be written");
                else LeftOut(FileReason::CannotCreate, p.file->target, p.createError);
            }
            for (const LaterNote& n : f.notes) Tell(n.kind, n.reason, n.path, n.why);
            finishingFiles -= f.files.size();
            finishing.pop_front();
        }
        if (!failure.empty()) throw Exception(failure);
    }

    // What came of a file placed on a placing thread, taken in on the run's thread.
    void TakeIn(Pending& p) {
        p.queued = false;
        TakeWarning(p, p.warning);
        if (p.outcome == Outcome::Written) {
            placed.insert(p.file->target);
            meta.Placed(p.meta, p.file->target);
        }
    }

    // After an error: the files finished before it go in place, the one it stopped is removed.
    void FinishAfterError() {
        Drain(false);
        for (size_t i = 0; i < pending.size(); ++i) {
            Pending& p = pending[i];
            if (p.outcome != Outcome::None) {
                Report(p);
                continue;
            }
            // Not put in place: the file the error stopped, or one that failed before it.
            const bool stopped = p.interrupted || !p.failure.empty() || (i + 1 == pending.size() && !lastDone);
            Drop(p);
            if (!p.error.empty()) Damaged(FileReason::Damaged, p.file->path, p.error);
            else if (!stopped) LeftOut(FileReason::CannotWrite, p.file->target, "it could not be written");
        }
        pending.clear();
    }

    // The error's text with the temporary names put back to the files they stand for.
    std::string MessageOf(const std::string& message) const {
        std::string m = message;
        for (const Pending& p : pending) ReplaceAll(m, p.temp, p.file->target);
        // A file with no name is told by its folder alone: the one an error stops is the last.
        if (!pending.empty() && !lastDone && !pending.back().unnamedPath.empty())
            ReplaceAll(m, pending.back().unnamedPath, pending.back().file->target);
        return m;
    }

    // The run's end as an event.
    RunEvent Finished(RunStatus status) const {
        RunEvent e;
        e.kind = RunEventKind::Finished;
        e.run = RunKind::Restore;
        e.status = status;
        e.text = result.error;
        e.filesWritten = result.filesWritten;
        e.filesNotWritten = result.leftOut;
        e.filesKept = result.keptExisting;
        return e;
    }

    void Abort(bool midFile) {
        abortSeen = true;
        core.SegBuilder.Aborted = true;
        if (midFile && !pending.empty() && !lastDone) pending.back().interrupted = true;
        AppCore& c = core;
        c.ui.RunOnWindowThread([&c] {
            c.CloseTransfer();
            c.ui.ShowMessage("Transfer Aborted", MessageKind::Information);
            c.run.AbortRequested = false;
            c.ui.SetCursor(Cursor::Normal);
        });
    }

    // The files on the placing threads (null pool: every file is made on the run's thread). The
    // pool goes first when the run ends, before the files and folders its jobs use.
    std::vector<Pending*> queued;
    std::unordered_set<std::string> inFlight;  // their targets
    std::atomic<bool> failed{false};           // one of them met an error that ends the run
    std::unique_ptr<PlacingPool> placing = NewPlacingPool();
    static std::unique_ptr<PlacingPool> NewPlacingPool() {
        const unsigned workers = Fs().ThreadSafe() ? PlacingPool::DefaultWorkers() : 0;
        return workers > 0 ? std::make_unique<PlacingPool>(workers, kAsideInFlight) : nullptr;
    }
};

namespace {

// Which of the archive's links and folders the run makes, and where: those below the folder the
// planned files came from, placed as the files are (below the base of the first file, which every
// other lies in or beside). All of them when every listed file is restored; else the folders that
// hold a restored file. The base folder's index, SIZE_MAX when nothing is restored.
size_t PlaceRestoredItems(RestoreMetadata& meta, const RestorePlan& plan, size_t listed) {
    size_t planned = 0;
    std::vector<std::string> targets;
    std::string sourceBase;
    size_t base = SIZE_MAX;
    for (const auto& a : plan.archives)
        for (const auto& f : a.files) {
            ++planned;
            targets.push_back(f.target);
            if (base != SIZE_MAX || f.base >= plan.bases.size()) continue;
            const std::string& b = plan.bases[f.base];
            if (f.target.compare(0, b.size(), b) != 0 || f.path.size() < f.target.size() - b.size()) continue;
            base = f.base;
            sourceBase = f.path.substr(0, f.path.size() - (f.target.size() - b.size()));
        }
    if (base == SIZE_MAX) return SIZE_MAX;
    meta.PlaceItems(sourceBase, plan.bases[base], planned == listed, targets);
    return base;
}

}  // namespace

size_t ApplyRestoreChoices(AppCore& core, TSegArcList& list, const RestoreChoices& choices, RestoreRunState* run) {
    const size_t lineCount = choices.LineCount();
    // A folder that is not there holds nothing: its files need no look each (one look a folder).
    FileSystem& fs = Fs();
    std::unordered_map<std::string, bool> folderThere;
    auto holdsSomething = [&](const std::string& target) {
        const std::string folder = ExtractFilePath(target);
        auto it = folderThere.find(folder);
        if (it == folderThere.end()) it = folderThere.emplace(folder, fs.ExistsOrLink(folder)).first;
        return it->second && fs.ExistsOrLink(target);
    };
    RestorePlan plan = PlanRestore(list, choices, holdsSomething);
    if (plan.refusal == PlanRefusal::ListChanged)
        throw Exception("The archive no longer holds the files of the restore list: open it again");
    if (plan.refusal == PlanRefusal::UnsafeName) throw EUnsafeName(plan.refusedName);
    if (run) run->result.keptExisting += plan.keptExisting;

    // The entries: each keeps exactly its chosen files, asked for by their scan-list names. The
    // expansion's target names are then the stored names themselves (no base folder), and the
    // run places each file where the plan says.
    TSegArcList kept;
    kept.reserve(plan.archives.size());
    for (const RestorePlan::Archive& a : plan.archives) {
        TSegArc& arc = list[a.listIndex];
        arc.FileList.clear();
        for (const RestorePlan::File& f : a.files) arc.FileList.push_back(f.name);
        arc.BaseDir.clear();
        kept.push_back(std::move(arc));
    }
    list = std::move(kept);

    // The lines go with their entries (on the window thread, where the list lives).
    const std::vector<char>& keepLine = plan.keepLine;
    if (choices.windowList) core.ui.RunOnWindowThread([&] {
        ListModel& box = core.pickedbox;
        std::vector<uint16_t>& entries = RestoreSideOf(core).lineEntries;
        std::vector<int32_t>& files = RestoreSideOf(core).lineFiles;
        if (box.Count() != lineCount) return;  // the list was replaced meanwhile
        box.BeginUpdate();
        box.RemoveWhere([&](size_t i) { return !keepLine[i]; });
        box.EndUpdate();
        if (entries.size() == lineCount && files.size() == lineCount) {
            size_t o = 0;
            for (size_t i = 0; i < lineCount; ++i) {
                if (!keepLine[i]) continue;
                entries[o] = entries[i];
                files[o++] = files[i];
            }
            entries.resize(o);
            files.resize(o);
        } else {
            entries.clear();
            files.clear();
        }
    });

    core.ui.RunOnWindowThread([&] { core.run.FileCount = 0; });
    core.ui.RunOnWindowThread([&] {
        core.run.FileCount = 1;
        if (!list.empty()) core.ui.SetStatus(3, "restoring to " + plan.statusFolder);
    });
    const size_t linesLeft = plan.linesLeft;
    if (run) {
        run->plan = std::move(plan);
        run->folders.clear();
        // A folder to restore into that cannot be made ends the run at once, with its reason.
        if (!run->plan.archives.empty()) run->FoldersOf(run->plan.archives.front().files.front().base);
        run->list = &list;
        run->lineCount = linesLeft;
    }
    return linesLeft;
}

namespace {

// Takes the choices from the list and the controls, reading the archive list again first when
// the last run did not finish. nullopt when refused.
std::optional<RestoreChoices> TakeChoices(AppCore& core, const RestoreControls& controls,
                                          const std::vector<std::string>& onlyPaths) {
    RestoreSide& side = RestoreSideOf(core);
    if (side.running) return std::nullopt;
    ListModel& box = core.pickedbox;
    if (side.lineEntries.size() != box.Count() || side.lineFiles.size() != box.Count()) {
        // Lines that did not come from LoadArchiveList stand for the entries at their positions.
        side.lineEntries.resize(box.Count());
        for (size_t i = 0; i < box.Count(); ++i) side.lineEntries[i] = static_cast<uint16_t>(i);
        side.lineFiles.assign(box.Count(), -1);
    }
    if (side.reloadBeforeGo) {
        // The list may hold only what the last run kept: read the whole list again and select
        // the lines that were selected (the same entry and the same text).
        std::set<std::pair<uint16_t, std::string>> wanted;
        for (size_t i = 0; i < box.Count(); ++i)
            if (box.IsSelected(i)) wanted.emplace(side.lineEntries[i], box.Line(i));
        ClearRestoreList(core);
        if (!LoadArchiveList(core)) return std::nullopt;
        box.BeginUpdate();
        for (size_t i = 0; i < box.Count(); ++i)
            if (wanted.count({side.lineEntries[i], box.Line(i)})) box.SetSelected(i, true);
        box.EndUpdate();
    }
    RestoreChoices c;
    c.controls = controls;
    c.lines = box.Lines();
    c.lineEntries = side.lineEntries;
    c.lineFiles = side.lineFiles;
    c.selected.resize(c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) c.selected[i] = box.IsSelected(i) ? 1 : 0;
    c.onlyPaths = onlyPaths;
    return c;
}

void PrepareRun(AppCore& core) {
    core.run.AbortRequested = false;
    core.ui.SetCursor(Cursor::Busy);
    core.run.FileCount = 0;
    core.run.DiskNumber = 1;
    core.ClearLog();
    core.ui.SetStatus(3, "preparing restore");
    core.OpenTransfer(TransferView{});
    core.run.last = RunOutcome{};
    RestoreSideOf(core).reloadBeforeGo = true;
    RestoreSideOf(core).running = true;
}

}  // namespace

bool RestoreSelected(AppCore& core, const RestoreControls& controls) {
    std::optional<RestoreChoices> choices = TakeChoices(core, controls, {});
    if (!choices) return false;
    core.JoinWorker();
    PrepareRun(core);
    core.StartWorker([&core, c = std::move(*choices)] {
        RestoreThread(core, c);
        RestoreSideOf(core).running = false;
    });
    return true;
}

RestoreResult RestoreNow(AppCore& core, const RestoreControls& controls, const std::vector<std::string>& onlyPaths) {
    std::optional<RestoreChoices> choices = TakeChoices(core, controls, onlyPaths);
    if (!choices) {
        RestoreResult refused;
        refused.error = RestoreSideOf(core).running ? "A restore is already running" : "The archive list could not be read";
        return refused;
    }
    core.JoinWorker();
    PrepareRun(core);
    RestoreResult r = RestoreThread(core, *choices);
    RestoreSideOf(core).running = false;
    return r;
}

RestoreResult RunRestore(AppCore& core, const RestoreRequest& request) {
    if (RestoreSideOf(core).running) {
        RestoreResult refused;
        refused.error = "A restore is already running";
        return refused;
    }
    const RestoreChoices choices = ChoicesFor(core.SegBuilder.ArcList(), request);
    core.JoinWorker();
    PrepareRun(core);
    RestoreResult r = RestoreThread(core, choices);
    RestoreSideOf(core).running = false;
    return r;
}

RestoreResult RestoreThread(AppCore& core, const RestoreChoices& choices) {
    AppState& s = core.state;
    TSegBuilder& b = core.SegBuilder;
    RestoreRunState run(core, choices);

    b.SetSegBaseName(s.SetName);
    b.SegSource.clear();
    std::string shown;  // the file being restored
    auto showCounts = [&] {
        run.progress.SetBytesDone(run.measure.Done(run.progress.CurrentPercent()));
        core.Publish(run.progress.Counts(RunKind::Restore, shown));
    };
    HandlerScope events(b.OnSegBeforeExpand, b.OnCheckFile, b.OnEntryError, b.OnBeginEntry, b.OnShowProgress,
                        b.OnSegBefore, b.OnSegAfterArchive);
    b.OnSegBeforeExpand = [&](TSegArcList& list) {
        if (choices.onlyPaths.empty()) ReportDamagedLists(list, [&](const std::string& path, const std::string& why) {
                run.Damaged(FileReason::Damaged, path, why);
            });
        run.meta.TakeItems(list);
        size_t listed = 0;
        for (const TSegArc& arc : list) listed += arc.FileList.size();
        ApplyRestoreChoices(core, list, choices, &run);
        run.itemsBase = PlaceRestoredItems(run.meta, run.plan, listed);
        // The files to restore are known now; their sizes only as each block is reached.
        int64_t files = 0;
        for (const TSegArc& arc : list) files += static_cast<int64_t>(arc.FileList.size());
        run.measure.Start(list, ArchiveBlockSizes(b));
        run.progress.Start(files, run.measure.Total());
        core.ui.RunOnWindowThread(showCounts);
    };
    b.OnCheckFile = [&](std::string& name, TProcessMode mode) {
        if (mode != pmExpand) return;
        run.lastDone = true;
        if (run.abortSeen || core.run.AbortRequested) {
            if (!run.abortSeen) run.Abort(false);
            name = "*";
            return;
        }
        // The expansion names the entry (its stored name, as the archive has no base folder
        // now); the plan says which file that is and where it goes.
        const std::string entryName = name;
        RestorePlan::Archive* archive = run.Current();
        RestorePlan::File* file = archive ? run.plan.Take(*archive, name) : nullptr;
        if (!file) {
            name.clear();
            return;
        }
        RestoreRunState::Pending p;
        if (!run.Prepare(*file, p)) {
            name.clear();
            return;
        }
        p.size = run.SizeOf(name);
        p.entry = entryName;
        run.meta.BeginBlock(core.SegBuilder);
        if (run.list && run.current < run.list->size()) p.meta = run.meta.MetaOf((*run.list)[run.current], file->name);
        run.progress.BeginFile(p.size);
        run.measure.FileBegun(archive->number);
        run.pending.push_back(std::move(p));
        run.lastDone = false;
        const size_t lines = run.lineCount;
        const std::string& real = file->target;
        core.ui.RunOnWindowThread([&] {
            ++core.run.FileCount;
            if (lines > 0) {
                const long percent = std::lround(static_cast<double>(core.run.FileCount) * 100.0 / static_cast<double>(lines));
                core.run.Percent = static_cast<int32_t>(std::clamp<long>(percent, 0, 100));
            }
            run.progress.SetBytesDone(run.measure.Done(0));
            shown = real;
            core.Publish(RunEvent::Started(RunKind::Restore, real, real));
            core.Publish(run.progress.Counts(RunKind::Restore, real));
        });
        // The engine names the file by its target (its free-space check, its messages); the file
        // itself is written through the sink Begin gives.
        name = real;
    };
    b.OnEntryError = [&](const std::string& target, const Exception& e) {
        if (!run.abortSeen) run.EntryFailed(target, e.Message());
    };
    b.OnBeginEntry = [&](const TEntryBegin& header) { return run.Begin(header); };
    b.OnShowProgress = [&](int32_t& percent) {
        if (run.progress.Progress(percent)) core.ui.RunOnWindowThread(showCounts);
        if (run.abortSeen) {
            percent = -1;
            return;
        }
        if (!core.run.AbortRequested) return;
        run.Abort(true);
        percent = -1;
    };
    b.OnSegBefore = [&](TSegMode, const std::string&, uint16_t) {
        core.ui.RunOnWindowThread([&] { ChangeDiskPrompt(core); });
    };
    b.OnSegAfterArchive = [&](const TSegArcHeader& header, const std::string&) {
        if (!run.list) return;
        run.meta.BeginBlock(core.SegBuilder);  // the block's own notes, when none of its files began
        run.FinishArchive();
        run.blockScanned = false;
        run.measure.BlockDone(header.ArcIndex);
        run.meta.EndBlock();
    };

    try {
        b.SegRestore();
        run.Drain(true);
        run.result.finished = !run.abortSeen;
        // The links and folders, once every file is in place.
        if (run.result.finished && run.itemsBase != SIZE_MAX)
            for (const MetadataNote& n : run.meta.Complete(*run.FoldersOf(run.itemsBase), run.overwrite))
                run.Tell(n.leftOut ? RunEventKind::FileNotRestored : RunEventKind::FileLeftOut, FileReason::Other, n.path,
                         n.why);
    } catch (const std::exception& e) {
        const std::string message = run.MessageOf(MessageWithCauses(e));
        run.FinishAfterError();
        if (!run.abortSeen) {
            run.result.error = message;
            core.ui.RunOnWindowThread([&] {
                core.Publish(run.Finished(RunStatus::Failed));
                core.ui.SetCursor(Cursor::Normal);
            });
        }
    }
    run.TellMetaWarnings();
    run.pending.clear();
    events.Restore();
    run.result.aborted = run.abortSeen;

    core.ui.RunOnWindowThread([&] {
        // From here on the window lets the user act (OK, the close box, Go again): the run takes
        // no more of the window's state, so a Go is no longer refused (it waits for this thread).
        RestoreSideOf(core).running = false;
        core.run.last.finished = run.result.finished;
        core.run.last.aborted = run.result.aborted;
        core.run.last.error = run.result.error;
        core.run.last.filesWritten = run.result.filesWritten;
        core.run.last.filesLeftOut = run.result.leftOut;
        if (run.result.aborted) {
            core.Publish(run.Finished(RunStatus::Aborted));
        } else if (run.result.finished) {
            run.progress.Finish();
            core.Publish(run.progress.Counts(RunKind::Restore, ""));  // the bar full beside "N of N files"
            // The window's end text comes from the event.
            core.Publish(run.Finished(run.result.leftOut > 0 ? RunStatus::Incomplete : RunStatus::Done));
        }
        if (!run.result.finished) {
            // Ended by an error (a wrong password, damage): the window keeps its last state, and
            // its close box now closes it.
            if (!run.result.aborted) {
                TransferView v = core.transfer;
                v.closable = true;
                core.UpdateTransfer(v);
            }
            return;
        }
        TransferView v = core.transfer;
        v.SetButton(TransferButton::Ok);
        v.buttonVisible = true;
        core.UpdateTransfer(v);
        core.ui.SetCursor(Cursor::Normal);
    });
    return run.result;
}

void FinishRestore(AppCore& core) {
    core.JoinWorker();
    core.CloseTransfer();
    core.Log(RestoreSummaryLine(core.run.last.filesWritten, Now()));
    core.ui.SetStatus(3, "done");
    RestoreStepView tabs;
    tabs.tabsEnabled = true;
    core.ui.ShowRestoreStep(tabs);
    core.ui.SetCursor(Cursor::Normal);
    try {
        SaveRestoreLogFile(core);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
    ClearRestoreList(core);
    RestoreSideOf(core).reloadBeforeGo = false;
    RestoreStepView open;
    open.step = RestoreStep::Open;
    core.ui.ShowRestoreStep(open);
}

}  // namespace ok
