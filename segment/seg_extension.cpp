// The archive extension's records: capture, encoding, decoding (layout in docs/format.md, 4).
#include "segment/seg_extension.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "engine/handler_scope.h"
#include "platform/file_date.h"
#include "platform/paths.h"
#include "segment/seg_internal.h"

namespace ok {

namespace {

constexpr char kSignature[4] = {'O', 'K', 'X', 't'};
constexpr size_t kPreamble = 8;  // signature, version, payload kind
// The extension's own records hold at most this much (a listing of many files is large; a
// damaged size must not make a reader take gigabytes).
constexpr uint32_t kMaxRecord = 1u << 24;

// Builds a payload in memory: the constructor writes the preamble, then each record is a Begin,
// its fields and an End. Records cannot nest, since start_ remembers just one open record. Field
// order must match what Reader's callers expect, because nothing in the bytes names a field.
class Writer {
public:
    explicit Writer(uint16_t kind) {
        Bytes(reinterpret_cast<const uint8_t*>(kSignature), 4);
        U16(kExtensionVersion);
        U16(kind);
    }
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) { Le(v, 2); }
    void U32(uint32_t v) { Le(v, 4); }
    void I64(int64_t v) { Le(static_cast<uint64_t>(v), 8); }
    // The length prefix is 16 bits, so a longer string is cut to its first 65535 bytes; prefix and
    // bytes written stay in step.
    void Text(const std::string& s) {
        const size_t n = std::min<size_t>(s.size(), 0xFFFF);
        U16(static_cast<uint16_t>(n));
        Bytes(reinterpret_cast<const uint8_t*>(s.data()), n);
    }
    void Bytes(const uint8_t* p, size_t n) {
        // An empty vector or string view may hand over a null pointer, which memcpy must not be
        // given even for zero bytes.
        if (n == 0) return;
        const size_t at = out_.size();
        out_.resize(at + n);
        std::memcpy(out_.data() + at, p, n);
    }
    // A record: its tag and a length filled in by End.
    void Begin(uint16_t tag) {
        U16(tag);
        // Points at the length field, not at the tag, so that End can patch it in place.
        start_ = out_.size();
        U32(0);
    }
    void End() {
        // The 4 is the length field itself, which the length does not count. For a first record
        // with 3 body bytes, the tag is at 8, start_ is 10 and the size is 17, so the length is 17
        // - 10 - 4 = 3.
        const uint32_t len = static_cast<uint32_t>(out_.size() - start_ - 4);
        for (int i = 0; i < 4; ++i) out_[start_ + static_cast<size_t>(i)] = static_cast<uint8_t>(len >> (8 * i));
    }
    // Extended attributes: u16 count, then each as text name, u32 length, value bytes.
    void Xattrs(const FileMeta& m) {
        // Attributes past the 65535th are dropped, so the count written is the number that
        // follows.
        const size_t n = std::min<size_t>(m.xattrs.size(), 0xFFFF);
        U16(static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i) {
            Text(m.xattrs[i].first);
            U32(static_cast<uint32_t>(m.xattrs[i].second.size()));
            Bytes(reinterpret_cast<const uint8_t*>(m.xattrs[i].second.data()), m.xattrs[i].second.size());
        }
    }
    // The part that FILE and ITEM records share, read back by Reader::Meta in the same order.
    // Device, inode, link target and extended attributes are left to the caller, as the two record
    // kinds place them differently.
    void Meta(const FileMeta& m) {
        U8(static_cast<uint8_t>(m.kind));
        U32(m.mode);
        U32(m.uid);
        U32(m.gid);
        I64(m.mtimeSec);
        U32(m.mtimeNsec);
        Text(m.user);
        Text(m.group);
    }
    std::vector<uint8_t>& Out() { return out_; }

private:
    // Lowest byte first whatever the machine's own order: 0x0102 written with n = 2 gives 02 01.
    void Le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t> out_;
    size_t start_ = 0;
};

// Reads the fields of one record; a read past its end fails (ok() false) and reads zeros.
class Reader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the Reader and every pointer
    // got from Take.
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool ok() const { return ok_; }
    size_t left() const { return n_ - at_; }
    uint64_t Le(int n) {
        // A failed read also jumps to the end, so later fields cannot be picked up from a wrong
        // position. ok_ is never set back to true, so one check after several reads covers them
        // all.
        if (left() < static_cast<size_t>(n)) {
            ok_ = false;
            at_ = n_;
            return 0;
        }
        uint64_t v = 0;
        // The byte is widened before the shift; as an int it could not be shifted by up to 56
        // bits.
        for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p_[at_ + static_cast<size_t>(i)]) << (8 * i);
        at_ += static_cast<size_t>(n);
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Le(4)); }
    int64_t I64() { return static_cast<int64_t>(Le(8)); }
    std::string Text() {
        const size_t n = U16();
        if (left() < n) {
            ok_ = false;
            at_ = n_;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p_ + at_), n);
        at_ += n;
        return s;
    }
    // Gives a pointer into the record itself, not a copy. Take(0) returns the current position
    // without moving, which DecodeListing uses to mark where a record's body starts.
    const uint8_t* Take(size_t n) {
        if (left() < n) {
            ok_ = false;
            at_ = n_;
            return nullptr;
        }
        const uint8_t* q = p_ + at_;
        at_ += n;
        return q;
    }
    // Absent (a record that ends before them) means none.
    void Xattrs(FileMeta& m) {
        if (left() == 0) return;
        const uint16_t n = U16();
        for (uint16_t i = 0; i < n && ok(); ++i) {
            std::string name = Text();
            const uint32_t len = U32();
            const uint8_t* value = Take(len);
            // The attribute that was cut off is dropped and those before it are kept. The reader
            // stays failed, so callers that want to keep the record test ok() before they call
            // this.
            if (!ok() || !value) break;
            m.xattrs.emplace_back(std::move(name), std::string(reinterpret_cast<const char*>(value), len));
        }
    }
    FileMeta Meta() {
        FileMeta m;
        const uint8_t kind = U8();
        // A kind above the last one accepted here becomes None instead of an enum value that no
        // code expects.
        m.kind = kind <= static_cast<uint8_t>(MetaKind::BlockDevice) ? static_cast<MetaKind>(kind) : MetaKind::None;
        // Keeps the nine permission bits and the set-uid, set-gid and sticky bits; any file type
        // bits in the stored number are dropped.
        m.mode = U32() & 07777;
        m.uid = U32();
        m.gid = U32();
        m.mtimeSec = I64();
        m.mtimeNsec = U32();
        if (m.mtimeNsec >= 1000000000u) m.mtimeNsec = 0;
        m.user = Text();
        m.group = Text();
        return m;
    }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Walks the records after the preamble of kind; false when the bytes are not such a payload.
template <typename OnRecord>
bool WalkRecords(const uint8_t* data, size_t size, uint16_t kind, OnRecord onRecord) {
    // The size test comes first, so that the signature and the four bytes after it can be read
    // without running past the data.
    if (size < kPreamble || std::memcmp(data, kSignature, 4) != 0) return false;
    Reader head(data + 4, 4);
    const uint16_t version = head.U16();
    // A later version keeps the records of this one; what it adds is skipped here.
    if (version < 1 || head.U16() != kind) return false;
    size_t at = kPreamble;
    // Six bytes are a tag and a length. at never passes size, so the unsigned subtraction cannot
    // wrap.
    while (size - at >= 6) {
        Reader r(data + at, 6);
        const uint16_t tag = r.U16();
        const uint32_t len = r.U32();
        at += 6;
        // len is compared with what is left rather than added to at, so a huge value cannot
        // overflow the test. Records before the bad one have already gone to onRecord, so a caller
        // must throw away what it gathered when this returns false.
        if (len > size - at || len > kMaxRecord) return false;
        // The body reader ends with its record: a callback that reads too little, too much or
        // nothing cannot shift the start of the next one. That is also what lets callbacks ignore
        // tags they do not know.
        Reader body(data + at, len);
        onRecord(tag, body);
        at += len;
    }
    // One to five stray bytes after the last record are too few for another header and make the
    // payload invalid.
    return at == size;
}

// The root "/" keeps its separator; "a//" becomes "a".
std::string StripSeparator(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

namespace {

uint32_t NameHash(std::string_view name) {
    uint32_t h = 2166136261u;  // FNV-1a
    // The cast makes bytes above 127 hash alike whether char is signed or not. The product wraps
    // modulo 2^32, as the hash intends.
    for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// A FILE record's fields (META, device and inode, extended attributes); sound is false when
// the record ends before its device and inode.
FileMeta FileRecord(Reader& r, bool& sound) {
    FileMeta m = r.Meta();
    m.device = static_cast<uint64_t>(r.I64());
    m.inode = static_cast<uint64_t>(r.I64());
    // The number of links is not stored. EncodeListing writes zeros for a file with a single name,
    // so a non-zero device or inode means "more than one", for which 2 stands.
    m.links = m.device != 0 || m.inode != 0 ? 2 : 1;
    // Taken before the attributes are read, so damaged attributes cost themselves but not the
    // whole record.
    sound = r.ok();
    r.Xattrs(m);
    return m;
}

}  // namespace

// Looks in byName if it is filled, otherwise in the compact index that IndexNames builds; with
// neither present the answer is -1.
int32_t ArcListing::IndexOf(const std::string& storedName) const {
    if (!byName.empty() || byHash.empty()) {
        const auto it = byName.find(storedName);
        return it == byName.end() ? -1 : it->second;
    }
    const uint32_t h = NameHash(storedName);
    // The smallest record number paired with the hash sorts before every real entry of that hash,
    // so the search lands on the first of them.
    auto it = std::lower_bound(byHash.begin(), byHash.end(), std::make_pair(h, std::numeric_limits<int32_t>::min()));
    for (; it != byHash.end() && it->first == h; ++it) {
        const auto i = static_cast<size_t>(it->second);
        // Different names can share a hash, so the text decides. nameAt holds one offset more than
        // there are names, which makes i + 1 valid for the last name too.
        if (std::string_view(names).substr(nameAt[i], nameAt[i + 1] - nameAt[i]) == storedName) return it->second;
    }
    return -1;
}

// Joins all names into one string with their offsets, instead of a map node and string for each.
// Stored names "a/b" and "c" give names "a/bc" and nameAt 0, 3, 4. IndexOf uses this index only
// while byName is empty.
void ArcListing::IndexNames(const TStringList& nativeNames) {
    names.clear();
    nameAt.clear();
    byHash.clear();
    size_t bytes = 0;
    for (const auto& n : nativeNames) bytes += n.size();
    names.reserve(bytes);
    nameAt.reserve(nativeNames.size() + 1);
    byHash.reserve(nativeNames.size());
    for (size_t i = 0; i < nativeNames.size(); ++i) {
        nameAt.push_back(static_cast<uint32_t>(names.size()));
        names += ToStoredName(nativeNames[i]);
        byHash.emplace_back(NameHash(std::string_view(names).substr(nameAt.back())), static_cast<int32_t>(i));
    }
    nameAt.push_back(static_cast<uint32_t>(names.size()));
    // Sorted by hash, then by record: of a name listed twice its first record is found first.
    std::sort(byHash.begin(), byHash.end());
}

// Serves both forms of a listing: decoded metadata in files, or packed record bodies that are
// decoded anew on each call. An index out of range gives an empty FileMeta.
FileMeta ArcListing::FileAt(size_t i) const {
    if (packedAt.empty()) return i < files.size() ? files[i] : FileMeta{};
    // Offsets number one more than records: with 3 records there are 4, and i = 3 is refused
    // because 4 >= 4.
    if (i + 1 >= packedAt.size()) return FileMeta{};
    Reader r(packedFiles.data() + packedAt[i], packedAt[i + 1] - packedAt[i]);
    // The flag is not looked at, since DecodeListing returns no listing when one of its FILE
    // records is unsound.
    bool sound = true;
    return FileRecord(r, sound);
}

// Gathers the metadata of the files, by position, and of folders and links, by name. Folders come
// from the parents of every path as well as from extras, so a folder need not be named to be
// recorded.
ArcListing CaptureListing(const TStringList& files, const std::string& baseDir, const TStringList& extras) {
    ArcListing l;
    const std::string prefix = IncludeTrailingPathDelimiter(baseDir);
    l.files.resize(files.size());
    // A set drops repeats and sorts the paths, so a folder comes before the folders inside it, its
    // path being the start of theirs.
    std::set<std::string> folders;
    auto addParents = [&](const std::string& path) {
        if (RelativeStart(prefix, path) == 0) return;
        std::string dir = StripSeparator(ExtractFilePath(path));
        while (dir.size() > prefix.size() && RelativeStart(prefix, dir) != 0) {
            // A folder already in the set had its own parents walked when it was put there, so the
            // climb can stop. Many files in one folder then cost one failed insert each.
            if (!folders.insert(dir).second) break;
            dir = StripSeparator(ExtractFilePath(dir));
        }
    };
    for (size_t i = 0; i < files.size(); ++i) {
        FileMeta& m = l.files[i];
        // A file that cannot be read still keeps its slot, with empty metadata, because FILE
        // records carry no name and are matched to files by position.
        if (!ReadFileMeta(files[i], m)) m = FileMeta{};
        addParents(files[i]);
    }
    std::set<std::string> links;
    for (const auto& e : extras) {
        const std::string path = StripSeparator(e);
        addParents(path);
        FileMeta m;
        if (!ReadFileMeta(path, m)) continue;
        if (m.kind == MetaKind::Folder) folders.insert(path);
        else if (m.kind == MetaKind::Link) links.insert(path);
    }
    for (const auto& dir : folders) {
        FileMeta m;
        // Parents were derived from path text alone and not looked at yet, and a folder may have
        // gone since; what is not a folder now is left out.
        if (!ReadFileMeta(dir, m) || m.kind != MetaKind::Folder) continue;
        l.items.push_back({RecordName(prefix, dir), m});
    }
    for (const auto& link : links) {
        FileMeta m;
        if (!ReadFileMeta(link, m) || m.kind != MetaKind::Link) continue;
        l.items.push_back({RecordName(prefix, link), m});
    }
    return l;
}

std::vector<uint8_t> EncodeListing(const ArcListing& listing) {
    Writer w(kExtensionListing);
    for (size_t i = 0; i < listing.files.size(); ++i) {
        w.Begin(kTagFile);
        const FileMeta& m = listing.files[i];
        w.Meta(m);
        // Which file it is, only for a file with more than one name: the names of one backup
        // that share it are hard links of each other.
        const bool linked = m.kind == MetaKind::File && m.links > 1;
        w.I64(static_cast<int64_t>(linked ? m.device : 0));
        w.I64(static_cast<int64_t>(linked ? m.inode : 0));
        w.Xattrs(m);
        w.End();
    }
    for (const auto& item : listing.items) {
        w.Begin(kTagItem);
        w.Text(item.name);
        w.Meta(item.meta);
        w.Text(item.meta.linkTarget);
        w.Xattrs(item.meta);
        w.End();
    }
    for (const auto& left : listing.leftOut) {
        w.Begin(kTagLeftOut);
        w.Text(left.name);
        w.Text(left.reason);
        w.End();
    }
    // The whole list in parts: each the list's count, its own count, then its names.
    if (listing.setList) {
        const std::vector<std::string>& names = *listing.setList;
        size_t at = 0;
        // The body runs at least once, so an empty set list still writes a record with total 0 and
        // can be told from no set list at all. Five names at two per record would give parts of 2,
        // 2 and 1, each naming the total 5.
        do {
            const size_t n = std::min(kSetListNamesPerRecord, names.size() - at);
            w.Begin(kTagSetList);
            w.U32(static_cast<uint32_t>(names.size()));
            w.U32(static_cast<uint32_t>(n));
            for (size_t i = at; i < at + n; ++i) w.Text(names[i]);
            w.End();
            at += n;
        } while (at < names.size());
    }
    // Out returns a reference, so without the move the whole payload would be copied.
    return std::move(w.Out());
}

std::vector<uint8_t> EncodeDigests(const ArcDigests& digests) {
    Writer w(kExtensionDigests);
    w.Begin(kTagDigests);
    w.U8(digests.algorithm);
    w.U32(static_cast<uint32_t>(digests.entries.size()));
    for (const auto& d : digests.entries) w.Bytes(d.data(), d.size());
    w.End();
    for (const auto& left : digests.leftOut) {
        w.Begin(kTagLeftOut);
        w.Text(left.name);
        w.Text(left.reason);
        w.End();
    }
    return std::move(w.Out());
}

// With packed set, FILE records are kept as raw bytes for FileAt to decode on demand; otherwise
// they are decoded into files. Null means the payload is malformed or does not fit recordCount,
// while a bad item, left-out or set list record costs only itself.
std::shared_ptr<ArcListing> DecodeListing(const uint8_t* data, size_t size, size_t recordCount, bool packed) {
    auto l = std::make_shared<ArcListing>();
    bool sound = true;
    // The whole set list: every part names the same count, and the parts add up to it.
    std::vector<std::string> setList;
    std::optional<uint32_t> setCount;
    bool setListSound = true;
    size_t fileRecords = 0;
    // Record i lies between offsets i and i + 1: the first starts at 0 and each FILE record adds
    // its end.
    if (packed) l->packedAt.push_back(0);
    const bool walked = WalkRecords(data, size, kExtensionListing, [&](uint16_t tag, Reader& r) {
        if (tag == kTagFile) {
            ++fileRecords;
            // Start and length are noted before FileRecord moves the reader, so the packed copy
            // holds the entire body, attributes included.
            const uint8_t* body = r.Take(0);
            const size_t length = r.left();
            bool whole = true;
            FileMeta m = FileRecord(r, whole);
            if (!whole) sound = false;
            if (!packed) {
                l->files.push_back(std::move(m));
                return;
            }
            if (body && length > 0) l->packedFiles.insert(l->packedFiles.end(), body, body + length);
            l->packedAt.push_back(static_cast<uint32_t>(l->packedFiles.size()));
        } else if (tag == kTagItem) {
            ExtItem item;
            item.name = r.Text();
            item.meta = r.Meta();
            item.meta.linkTarget = r.Text();
            const bool whole = r.ok();
            r.Xattrs(item.meta);
            if (whole && !item.name.empty()) l->items.push_back(std::move(item));
        } else if (tag == kTagLeftOut) {
            // Braces guarantee that the name is read before the reason; function call arguments
            // would have no fixed order.
            ExtLeftOut left{r.Text(), r.Text()};
            if (r.ok()) l->leftOut.push_back(std::move(left));
        } else if (tag == kTagSetList && setListSound) {
            const uint32_t total = r.U32();
            const uint32_t n = r.U32();
            // A part may not hold more names than are still missing: with a total of 5 and 4 names
            // read, a part of 2 fails since 2 > 1. The min keeps the unsigned subtraction from
            // wrapping.
            if (!r.ok() || (setCount && *setCount != total) || n > total - std::min<size_t>(total, setList.size())) {
                setListSound = false;
                return;
            }
            setCount = total;
            // Stopping at the first failed read keeps a false count from filling the list with
            // empty names.
            for (uint32_t i = 0; i < n && r.ok(); ++i) setList.push_back(r.Text());
            if (!r.ok()) setListSound = false;
        }
    });
    // An incomplete set list is dropped whole, and the rest of the listing is still returned.
    if (setCount && setListSound && setList.size() == *setCount) l->setList = std::move(setList);
    // One FILE record per scan-list record, or the listing does not belong to this scan list.
    if (!walked || !sound || fileRecords != recordCount) return nullptr;
    // packedAt holds 32-bit offsets, which would have wrapped beyond this size and point at wrong
    // records.
    if (packed && l->packedFiles.size() > std::numeric_limits<uint32_t>::max()) return nullptr;
    l->packedFiles.shrink_to_fit();
    return l;
}

std::shared_ptr<ArcDigests> DecodeDigests(const uint8_t* data, size_t size) {
    auto d = std::make_shared<ArcDigests>();
    bool seen = false;
    const bool walked = WalkRecords(data, size, kExtensionDigests, [&](uint16_t tag, Reader& r) {
        // Just the first DIGESTS record counts; a later one is skipped.
        if (tag == kTagDigests && !seen) {
            seen = true;
            d->algorithm = r.U8();
            const uint32_t n = r.U32();
            // Dividing avoids the overflow that n * 16 could have: 40 bytes left hold 2 digests,
            // so a count of 3 is refused. The result is then still returned, with algorithm 0 and
            // no entries, and can carry the left-out names.
            if (!r.ok() || r.left() / 16 < n) {
                d->algorithm = 0;
                return;
            }
            d->entries.resize(n);
            for (auto& e : d->entries) std::memcpy(e.data(), r.Take(16), 16);
        } else if (tag == kTagLeftOut) {
            ExtLeftOut left{r.Text(), r.Text()};
            if (r.ok()) d->leftOut.push_back(std::move(left));
        }
    });
    if (!walked || !seen) return nullptr;
    return d;
}

void AppendListingEntry(TArchiver& coder, Stream& out, const TStringList& files, const std::string& baseDir,
                        const TStringList& extras, TCompressionMethod method, const TStringList* setList) {
    ArcListing listing = CaptureListing(files, baseDir, extras);
    // A list so long that the entry would pass the size a reader takes (kMaxSetListBytes) is not
    // written: the listing must stay readable, and a restore as of the backup takes the union.
    size_t listBytes = 0;
    // Counts the two length bytes that Text puts before each name. The sizes are those of the
    // paths given, before RecordName turns them into record names.
    if (setList)
        for (const auto& path : *setList) listBytes += path.size() + 2;
    if (setList && listBytes <= kMaxSetListBytes) {
        const std::string prefix = IncludeTrailingPathDelimiter(baseDir);
        // Makes the list present even if it has no names, which EncodeListing records as an empty
        // set list.
        listing.setList.emplace();
        listing.setList->reserve(setList->size());
        for (const auto& path : *setList) listing.setList->push_back(RecordName(prefix, path));
    }
    const std::vector<uint8_t> bytes = EncodeListing(listing);
    coder.AppendBuffer(out, kExtensionEntryName, bytes.data(), bytes.size(), DateTimeToFileDate(std::time(nullptr)),
                       faArchive, method == coCustom ? coNone : method);
}

void CompressWithDigests(TArchiver& coder, Stream& out, TStringList& files, const std::string& baseDir,
                         TCompressionMethod method, const std::function<void()>& truncateHere) {
    ArcDigests digests;
    digests.algorithm = kDigestXxh3_128;
    const std::string prefix = IncludeTrailingPathDelimiter(baseDir);
    {
        HandlerScope<TSkipFileEvent, std::vector<StrongDigest>*> scope(coder.OnSkipFile, coder.Digests);
        coder.Digests = &digests.entries;
        // Notes each skipped file for the digest entry, then passes the event on to the handler
        // saved by the scope, so the caller's own handler still hears of it.
        coder.OnSkipFile = [&, &saved = scope.Saved(coder.OnSkipFile)](const std::string& path,
                                                                      const std::string& reason) {
            digests.leftOut.push_back({RecordName(prefix, path), reason});
            if (saved) saved(path, reason);
        };
        coder.CompressToStream(out, files, method, truncateHere);
    }
    // Only files that were written have a digest; a coding stopped short has no archive to end.
    if (digests.entries.size() != files.size()) return;
    const std::vector<uint8_t> bytes = EncodeDigests(digests);
    coder.AppendBuffer(out, kExtensionEntryName, bytes.data(), bytes.size(), DateTimeToFileDate(std::time(nullptr)),
                       faArchive, method == coCustom ? coNone : method);
}

namespace {

// Returns the bytes of the archive's extension entry, or an empty vector when it is not found,
// which both readers below turn into null.
std::vector<uint8_t> ExpandNamed(TArchiver& reader, Stream& archive) {
    MemoryStream out;
    archive.Seek(0, SeekOrigin::Begin);
    // A listing of a million files takes some tens of MiB; a damaged size must not take more.
    constexpr int32_t kMaxExtensionEntry = 256 << 20;
    if (!reader.ExpandLastEntryNamed(archive, kExtensionEntryName, out, kMaxExtensionEntry)) return {};
    return std::move(out.Bytes());
}

}  // namespace

std::shared_ptr<ArcListing> ReadListingEntry(TArchiver& reader, Stream& block, size_t recordCount) {
    std::shared_ptr<ArcListing> l;
    try {
        const std::vector<uint8_t> bytes = ExpandNamed(reader, block);
        if (bytes.empty()) return nullptr;
        // Decoded packed, so the metadata of many files stays as compact bytes until FileAt is
        // asked for one.
        l = DecodeListing(bytes.data(), bytes.size(), recordCount, true);
    } catch (const Exception&) {
        return nullptr;  // a damaged listing costs the extension, never the files
    }
    return l;
}

std::shared_ptr<ArcDigests> ReadDigestEntry(int32_t key, Stream& archive) {
    TArchiver reader;
    return ReadDigestEntry(reader, key, archive);
}

std::shared_ptr<ArcDigests> ReadDigestEntry(TArchiver& reader, int32_t key, Stream& archive) {
    // The key stays set on the caller's reader after the call.
    reader.Key = key;
    try {
        const std::vector<uint8_t> bytes = ExpandNamed(reader, archive);
        if (bytes.empty()) return nullptr;
        return DecodeDigests(bytes.data(), bytes.size());
    } catch (const Exception&) {
        return nullptr;
    }
}

// Digests are stored without names, so they are paired with the entries by order. The entries must
// therefore come in the order in which they were compressed.
std::unordered_map<std::string, StrongDigest> DigestsByName(const TEntryList& entries, const ArcDigests& digests) {
    std::unordered_map<std::string, StrongDigest> out;
    if (!digests.Usable()) return out;
    size_t k = 0;
    for (const auto& [name, info] : entries) {
        // The extension's own entries have no digest; skipping them without advancing k keeps the
        // pairing right. For entries a, extension, b, the digests 0 and 1 go to a and b.
        if (name == kExtensionEntryName) continue;
        if (k >= digests.entries.size()) break;
        out[name] = digests.entries[k++];
    }
    return out;
}

// Text in the style of ls -l: a kind letter and nine permission letters. Mode 0644 gives
// "rw-r--r--" after the kind letter.
std::string ModeText(const FileMeta& meta) {
    std::string s(10, '-');
    s[0] = MetaKindLetter(meta.kind);
    const char* rwx = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        if (meta.mode & (0400u >> i)) s[static_cast<size_t>(i + 1)] = rwx[i];
    // The three special bits share the places of the execute letters, so they are written last.
    // Upper case shows that the execute bit beneath is off: 04755 gives "rwsr-xr-x", 04644 gives
    // "rwSr--r--".
    if (meta.mode & 04000) s[3] = (meta.mode & 0100) ? 's' : 'S';
    if (meta.mode & 02000) s[6] = (meta.mode & 0010) ? 's' : 'S';
    if (meta.mode & 01000) s[9] = (meta.mode & 0001) ? 't' : 'T';
    return s;
}

}  // namespace ok
