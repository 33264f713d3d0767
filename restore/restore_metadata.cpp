#include "restore/restore_metadata.h"

#include <algorithm>
#include <set>

#include "engine/strong_hash.h"
#include "platform/paths.h"
#include "restore/restore_list.h"

namespace ok {

namespace {

std::string WithSeparator(const std::string& folder) { return IncludeTrailingPathDelimiter(folder); }

std::string WithoutSeparator(std::string path) {
    while (path.size() > 1 && IsPathDelimiter(path.back())) path.pop_back();
    return path;
}

size_t Depth(const std::string& path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

}  // namespace

RestoreMetadata::RestoreMetadata() : asRoot_(RunningAsRoot()) {}

namespace {

// Each link and folder of the archives' listings with its original path (no trailing separator).
template <typename Visit>
void ForEachKeptItem(const TSegArcList& list, Visit visit) {
    for (const TSegArc& arc : list) {
        if (!arc.Listing) continue;
        for (const ExtItem& item : arc.Listing->items) {
            if (item.meta.kind != MetaKind::Folder && item.meta.kind != MetaKind::Link) continue;
            const std::string native = FromStoredName(item.name);
            // A full name is where it came from; any other lies below the archive's base folder.
            // Either is placed only below the restore's own source folder (PlaceItems), and never
            // with a ".." or a NUL byte.
            if (!IsPlaceableName(native) && !(IsAbsolutePath(native) && IsPlaceableName(native.substr(1)))) continue;
            const std::string source = IsAbsolutePath(native) ? native : ArchivedPath(arc, native);
            if (HasDotDotComponent(source) || HasNulByte(source)) continue;
            visit(WithoutSeparator(source), item.meta);
        }
    }
}

}  // namespace

std::vector<std::string> KeptItemPaths(const TSegArcList& list) {
    std::vector<std::string> out;
    ForEachKeptItem(list, [&](const std::string& source, const FileMeta& meta) {
        out.push_back(meta.kind == MetaKind::Folder ? WithSeparator(source) : source);
    });
    return out;
}

void RestoreMetadata::TakeItems(const TSegArcList& list) {
    items_.clear();
    ForEachKeptItem(list, [&](const std::string& source, const FileMeta& meta) { items_.push_back({source, {}, meta}); });
}

void RestoreMetadata::PlaceItems(const std::string& sourceBase, const std::string& targetBase, bool whole,
                                 const std::vector<std::string>& fileTargets) {
    placedItems_.clear();
    if (sourceBase.empty() || targetBase.empty()) return;
    const std::string from = WithSeparator(sourceBase);
    const std::string to = WithSeparator(targetBase);
    // The folders that hold a restored file, below the restore's base.
    std::set<std::string>& holding = holding_;
    holding.clear();
    {
        for (const auto& t : fileTargets) {
            std::string dir = WithoutSeparator(ExtractFilePath(t));
            while (dir.size() + 1 > to.size() && dir.compare(0, to.size(), to) == 0 && holding.insert(dir).second)
                dir = WithoutSeparator(ExtractFilePath(dir));
        }
    }
    std::set<std::string> seen;
    for (const Item& item : items_) {
        // The restore's base folder itself keeps what it has: it is the user's (or made as the
        // user's umask makes folders).
        if (item.source.size() <= from.size() || item.source.compare(0, from.size(), from) != 0) continue;
        Item placed = item;
        placed.target = to + item.source.substr(from.size());
        if (!whole && (item.meta.kind != MetaKind::Folder || !holding.count(placed.target))) continue;
        if (!seen.insert(placed.target).second) continue;  // kept once although listed twice
        placedItems_.push_back(std::move(placed));
    }
}

void RestoreMetadata::BeginBlock(const TSegArchiver& b) {
    if (blockRead_) return;
    blockRead_ = true;
    blockDigests_.clear();
    blockLeftOut_.clear();
    try {
        std::unique_ptr<Stream> block = b.OpenArchiveBlock();
        if (!block) return;
        std::shared_ptr<ArcDigests> digests = ReadDigestEntry(reader_, b.Key, *block);
        if (!digests) return;
        for (const ExtLeftOut& l : digests->leftOut) blockLeftOut_.emplace(l.name, l.reason);
        if (!digests->Usable()) return;
        block->Seek(0, SeekOrigin::Begin);
        TEntryList entries;
        reader_.ScanCompressedStream(*block, entries);
        for (auto& [name, digest] : DigestsByName(entries, *digests)) blockDigests_.emplace(FromStoredName(name), digest);
    } catch (const Exception&) {
        blockDigests_.clear();  // the expansion meets the damage itself
    }
}

const FileMeta* RestoreMetadata::MetaOf(const TSegArc& arc, const std::string& scanName) const {
    if (!arc.Listing) return nullptr;
    const int32_t i = arc.Listing->IndexOf(ToStoredName(scanName));
    if (i < 0 || static_cast<size_t>(i) >= arc.Listing->FileCount()) return nullptr;
    // The listing keeps its records packed: the file's is made here, and kept for the block.
    FileMeta m = arc.Listing->FileAt(static_cast<size_t>(i));
    if (m.kind != MetaKind::File) return nullptr;
    held_.push_back(std::move(m));
    return &held_.back();
}

std::optional<StrongDigest> RestoreMetadata::DigestOf(const std::string& entryName) const {
    const auto it = blockDigests_.find(entryName);
    if (it == blockDigests_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> RestoreMetadata::LeftOutAtBackup(const std::string& scanName) const {
    const auto it = blockLeftOut_.find(ToStoredName(scanName));
    if (it == blockLeftOut_.end()) return std::nullopt;
    return it->second;
}

std::string RestoreMetadata::Seal(FileStream& file, int64_t size, const FileMeta* meta, uint16_t attributes,
                                  const std::optional<StrongDigest>& digest, const WrittenDigest* written,
                                  std::string& warning) const {
    if (digest && written && written->Usable()) {
        if ((size >= 0 && written->Bytes() != size) || written->Final() != *digest) return kStrongChecksumMismatch;
    } else if (digest) {
        StrongHash hash;
        std::vector<uint8_t> buffer(static_cast<size_t>(std::clamp<int64_t>(size, 1, 1 << 20)));
        int64_t at = 0;
        bool readable = true;
        for (;;) {
            const int64_t n = ReadFileAt(file, at, buffer.data(), buffer.size());
            if (n < 0) {
                readable = false;  // a stream without a descriptor (a test's file system)
                break;
            }
            if (n == 0) break;
            hash.Update(buffer.data(), static_cast<size_t>(n));
            at += n;
        }
        if (readable && ((size >= 0 && at != size) || hash.Final() != *digest)) return kStrongChecksumMismatch;
    }
    if (meta) {
        warning = ApplyFileMeta(file, *meta, asRoot_);
    } else {
        // No mode in the archive: what a new file gets under the umask, never wider.
        uint32_t mode = 0666u & ~CurrentUmask();
        if (attributes & faReadOnly) mode &= ~0222u;
        if (!SetFileMode(file, mode)) warning = "its permissions could not be set";
    }
    return "";
}

void RestoreMetadata::Placed(const FileMeta* meta, const std::string& target) {
    if (!meta || meta->links < 2 || (meta->device == 0 && meta->inode == 0)) return;
    linked_[{meta->device, meta->inode}].push_back(target);
}

std::vector<MetadataNote> RestoreMetadata::Complete(SafeFolders& folders, bool overwrite) {
    std::vector<MetadataNote> notes;
    std::string why;
    // Folders first, so that links and empty folders have theirs.
    for (const Item& item : placedItems_) {
        if (item.meta.kind != MetaKind::Folder) continue;
        // A folder that holds a restored file is told with that file; an empty one on its own.
        if (!folders.Open(WithSeparator(item.target), why) && holding_.count(item.target) == 0)
            notes.push_back({item.target, why, true});
    }
    // Hard links: the first name placed stays, every other becomes a second name of it.
    uint64_t counter = 0;
    for (const auto& [id, targets] : linked_) {
        for (size_t i = 1; i < targets.size(); ++i) {
            const std::string& first = targets[0];
            const std::string& other = targets[i];
            FolderHandle* a = folders.Open(ExtractFilePath(first), why);
            if (!a) continue;
            FolderHandle* b = folders.Open(ExtractFilePath(other), why);
            if (!b) continue;
            a = folders.Open(ExtractFilePath(first), why);  // still held: the most recent two stay open
            if (!a) continue;
            const std::string temp = ".okrestore-link-" + std::to_string(++counter) + ".tmp";
            const std::string failed = MakeHardLinkAt(*a, ExtractFileName(first), *b, ExtractFileName(other), temp);
            if (!failed.empty())
                notes.push_back({other, "it was restored as a file of its own, not as a hard link of " + first + ": " + failed, false});
        }
    }
    // Links, as links: never followed, never made through one.
    for (const Item& item : placedItems_) {
        if (item.meta.kind != MetaKind::Link) continue;
        const std::string folder = ExtractFilePath(item.target);
        const std::string name = ExtractFileName(item.target);
        FolderHandle* f = folders.Open(folder, why);
        if (!f) {
            notes.push_back({item.target, why, true});
            continue;
        }
        bool exists = false;
        std::string failed = MakeLinkAt(*f, name, item.meta.linkTarget, exists);
        if (!failed.empty() && exists) {
            const NameInfo there = f->Look(name);
            if (!overwrite) {
                if (there.kind == NameKind::Link) continue;  // a link is there already: kept, as a file would be
                notes.push_back({item.target, "a file of that name exists", false});  // kept, as a file is
                continue;
            }
            if (there.kind == NameKind::Folder) {
                notes.push_back({item.target, "a folder of that name is there", true});
                continue;
            }
            f->Delete(name);
            failed = MakeLinkAt(*f, name, item.meta.linkTarget, exists);
        }
        if (!failed.empty()) {
            notes.push_back({item.target, "the symbolic link could not be made: " + failed, true});
            continue;
        }
        const std::string detail = ApplyMetaAt(*f, name, item.meta, asRoot_);
        if (!detail.empty()) notes.push_back({item.target, detail, false});
    }
    // The folders' own modes and times, deepest first (a folder's time changes while it is filled,
    // and a folder without write permission could take nothing more).
    std::vector<const Item*> order;
    for (const Item& item : placedItems_)
        if (item.meta.kind == MetaKind::Folder) order.push_back(&item);
    std::stable_sort(order.begin(), order.end(),
                     [](const Item* x, const Item* y) { return Depth(x->target) > Depth(y->target); });
    for (const Item* item : order) {
        FolderHandle* f = folders.Open(WithSeparator(item->target), why);
        if (!f) continue;  // noted above
        const std::string detail = ApplyMetaAt(*f, "", item->meta, asRoot_);
        if (!detail.empty()) notes.push_back({item->target, detail, false});
    }
    return notes;
}

}  // namespace ok
