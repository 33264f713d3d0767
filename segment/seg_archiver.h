#pragma once
// Segmented archives: one or more TArchiver archives carried in one logical byte stream that is
// spread over size-limited segment files (NAME.001, NAME.002, ...), possibly on several volumes.
//
// TSegArchiver is the volume layer and the layout of the logical stream (segment header, scan
// blocks with each archive's compressed file list, then the archive blocks). TSegBuilder builds
// the archives from source lines and is what the program uses for backups, lists and restores.
//
// Nothing here opens a window: the volume prompt and the three volume messages go through a
// TSegPrompter that the application supplies.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/archiver.h"
#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/secret.h"

namespace ok {

enum TSegMode : uint8_t { smCompress = 0, smExpand = 1, smList = 2 };
enum TBuildMode : uint8_t { bmFlat = 0, bmRecursive = 1 };

// Every error of the segmented-archive component; messages begin with "(TSegArchiver) ".
class ESegError : public Exception {
public:
    explicit ESegError(const std::string& what) : Exception("(TSegArchiver) " + what) {}
};

struct ArcListing;  // segment/seg_extension.h

// One contained archive.
struct TSegArc {
    std::string Template;    // the path mask or file name the file list was built from
    std::string BaseDir;     // folder (with trailing separator) the file names are relative to
    uint16_t ArcNumber = 0;  // 0-based position in the segmented archive
    TBuildMode BuildMode = bmFlat;
    TStringList FileList;
    // Writing: the folders and symbolic links the listing met below BaseDir (native paths), which
    // the archive extension keeps beside the files (segment/seg_extension.h).
    TStringList Extras;
    // Writing: every file the set held (native paths), for a changed-files backup's listing to
    // record beside the changed files it holds; null for none.
    std::shared_ptr<const TStringList> SetList;
    // Reading: the archive extension's listing read with the scan list; null when the archive
    // has none (older archives, archives made elsewhere).
    std::shared_ptr<const ArcListing> Listing;
    // Reading: why this archive's scan block could not be read (its list of files is damaged, or
    // the block was not found where the damage left the stream); "" for a sound one. Such an
    // archive names no file (FileList is empty, Template too when its header was lost): its
    // files are not restored, and readers name them from its archive block when they can.
    std::string ListDamage;
};
using TSegArcList = std::vector<TSegArc>;

// The 21-byte segment header at the start of the logical stream.
struct TSegHeader {
    uint16_t Version = 501;
    uint16_t ArcCount = 0;
    TCompressionMethod Method = coNone;
    TDateTime Created = 0;  // OLE Automation date, local time
    int32_t SegSize = 0;
};

// The 16-byte header of an archive block.
struct TSegArcHeader {
    uint16_t Version = 501;
    uint16_t ArcIndex = 0;
    int32_t FileCount = 0;
    int32_t ArcSize = 0;
};

// Strong protection (segment/seg_protect.h; docs/format.md section 5): the logical stream is
// encrypted with a key made from a passphrase. A writer encrypts when Protect is set; a reader
// opens a protected archive with Passphrase, and without one raises EProtectedArchive.
struct TSegProtection {
    bool Protect = false;
    SharedSecret Passphrase;
    // The cost of making the key (Argon2id): passes and memory in bytes. A writer stores them in
    // the archive; a reader takes them from it.
    uint64_t OpsLimit = 3;
    uint64_t MemLimit = uint64_t{64} << 20;
};

using TSegBeforeEvent = std::function<void(TSegMode SegMode, const std::string& SegName, uint16_t SegNumber)>;
using TSegAfterEvent = std::function<void(TSegMode SegMode, const std::string& SegName, uint16_t SegNumber)>;
using TSegBeforeExpandEvent = std::function<void(TSegArcList& SegArcList)>;
using TSegAfterArchiveEvent = std::function<void(const TSegArcHeader& SegArcHdr, const std::string& Template)>;
// Told as the expansion comes to a contained archive, before any of its entries (also for one
// whose block is lost, after OnEntryError has told why), with the names asked of it (its FileList
// as stored names, '\\' separators; the archive's FileList itself is taken for the expansion),
// which the handler may change; from here on the block is OpenArchiveBlock's.
using TSegBeforeArchiveEvent = std::function<void(const TSegArc& arc, TStringList& selection)>;
using TSegShowProgressEvent = std::function<void(int32_t PercentageDone)>;

// The volume prompt ("Mount Segment #" n, "Directory Path:") and the volume messages, each with
// OK and Cancel. Supplied by the application; without one, prompts answer Cancel.
class TSegPrompter {
public:
    virtual ~TSegPrompter() = default;
    // A modal input box; false for Cancel. text holds SegDir and receives the answer.
    virtual bool InputBox(const std::string& caption, const std::string& prompt, std::string& text) = 0;
    // A message box with OK and Cancel (error = an error box, else a warning); true for OK.
    virtual bool OkCancel(const std::string& message, bool error) = 0;
    // Lets the user interface handle pending events while segments are read.
    virtual void ProcessMessages() {}
    // Told before the volume message for a segment being read: it is not in folder (missing), or
    // the file there is another segment. OkCancel then asks.
    virtual void VolumeWanted(bool /*missing*/, const std::string& /*folder*/, const std::string& /*name*/,
                              uint16_t /*number*/) {}
};

class TSegArchiver : public TArchiver {
public:
    TSegArchiver();
    ~TSegArchiver() override;

    // Properties with their setter rules.
    const std::string& SegBaseName() const { return segBaseName_; }
    void SetSegBaseName(const std::string& v);  // "" -> "SegData"; else its file-name part, lower-cased
    const std::string& SegDir() const { return segDir_; }
    void SetSegDir(const std::string& v);       // expanded to a full path; letter case kept
    const std::string& SegExt() const { return segExt_; }
    void SetSegExt(const std::string& v);       // cut to three characters
    bool SegPopUp = true;
    // Writing into a folder where the old set must stay whole until the new one is (a fixed disk,
    // a share: a destination nobody changes disks on). The new segments are written under
    // temporary names beside the old ones (PartialSegmentName), each flushed to its device, and
    // take the old ones' place only after the last is complete; the old set's higher-numbered
    // segments go then. Whatever ends the write earlier removes the temporaries and leaves every
    // file that was there as it was. A write that meets a full disk shows the free-space message
    // (OK writes on, Cancel ends the write). Off: each segment replaces its namesake at once and
    // a full volume ends the segment where the data stopped, so the next one goes on the next
    // disk. Not used with SegExt or SegPopUp (their segments need not share a name and a folder).
    bool SegReplaceWhenComplete = false;
    int32_t SegSize() const { return segSize_; }
    void SetSegSize(int32_t v);                 // below 16384 -> 16384
    const std::string& SegTmpDir() const { return segTmpDir_; }
    void SetSegTmpDir(const std::string& v);    // "" -> current folder; one trailing separator removed

    TSegBeforeEvent OnSegBefore;
    TSegAfterEvent OnSegAfter;
    TSegBeforeExpandEvent OnSegBeforeExpand;
    TSegAfterArchiveEvent OnSegAfterArchive;
    TSegBeforeArchiveEvent OnSegBeforeArchive;
    TSegShowProgressEvent OnSegShowProgress;
    TSegPrompter* Prompter = nullptr;  // not owned
    // Workers that make the blocks of a writer: -1 one per usable core (none with one core, a
    // file system that is not thread safe, or a custom method); 0 every block on the calling
    // thread. The bytes written and the events are the same whatever this is.
    int BuildWorkers = -1;
    // Cores the last build's workers lent to the LZH5 side-by-side coding of large files (the
    // sum of every loan); 0 when nothing was coded side by side on lent cores.
    std::atomic<int> BuildCoresLent{0};
    // Workers that decode the entries of an expansion ahead of it: -1 one per usable core (none
    // with one core), 0 none. The files written and the events are the same whatever this is.
    int ExpandWorkers = -1;
    // Writers add the archive extension (segment/seg_extension.h: modes, owners, times, links,
    // folders and a strong checksum per file) in entries a reader of the base format never
    // selects. Off, the bytes written are those of the base format alone.
    bool WriteExtension = false;

    // Strong protection of what is written, and the passphrase for what is read.
    TSegProtection Protection;
    // Whether the archive the last reader opened is protected.
    bool LastReadProtected = false;

    // Working state of the running operation.
    uint16_t SegNumber = 0;
    std::string SegName;
    std::string SegPath;
    TSegMode SegMode = smCompress;
    int32_t SegRemaining = 0;
    // Set when the user cancels a prompt, cleared when an operation starts. The application may
    // set it (from any thread) to end a whole build: the component stops at its next check.
    std::atomic<bool> Aborted{false};

    // The file name of segment n: SegBaseName + "." + SegExt or the three-digit number.
    std::string SegmentFileName(uint16_t n) const;

    // The files a replacing write keeps beside the segments: a segment's temporary name, and the
    // note that the new set is complete and taking the old one's place (its journal).
    static std::string PartialSegmentName(const std::string& segmentName);
    static std::string JournalName(const std::string& baseName);
    // The number of the segment that name is of the set baseName (BASE.NNN in any letter case),
    // 0 when it is none.
    static uint32_t SegmentNumberOf(const std::string& name, const std::string& baseName);
    // The base name whose replacing write a file of that name belongs to (a temporary or a
    // journal), "" for any other name.
    static std::string WorkFileBase(const std::string& name);
    // Finishes what a replacing write of baseName into folder left when it was killed: a new set
    // that was complete (its journal is there) takes the old one's place; the temporaries of one
    // that was not are removed. Callers run it under their own lock on the set, before they
    // write or read it.
    static void RecoverInterruptedWrite(const std::string& folder, const std::string& baseName);
    // During an expansion: the archive block being expanded, as a stream of its own (so an
    // OnCheckFile handler may read the block's own entries); null outside one. A block is held in
    // memory, or past a few MiB in a temporary in a folder of the operation's own inside SegTmpDir.
    std::unique_ptr<Stream> OpenArchiveBlock() const;

    // The writers. Names keep their letter case. A file whose scan-list name would end in a
    // space (it could not be found again on restore) is left out and reported through
    // OnSkipFile (raised as EUnstorableName with ExceptionOnFileError); a template or name longer
    // than 8190 characters, or more than 65535 archives, is refused before anything is written.
    // After a writer each FileList holds the stored names written ('\' separators).
    void SegCompressFiles(const TStringList& files, TCompressionMethod method);
    void SegCompressArc(TSegArc& arc, TCompressionMethod method);
    void SegCompressArcList(TSegArcList& list, TCompressionMethod method);
    // The readers. The FileList of each archive read from its scan list holds native names
    // relative to BaseDir (or full names for files outside it); after SegExpandArcList it holds
    // the target paths written.
    void SegReadArcList(TSegArcList& list, TSegHeader& header);
    void SegExpandArcList(TSegArcList& list);

protected:
    std::string segBaseName_ = "segdata";
    std::string segDir_;
    std::string segExt_;
    int32_t segSize_ = 1440000;
    std::string segTmpDir_;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct SegOperations;
};

class TSegBuilder : public TSegArchiver {
public:
    TSegBuilder();
    ~TSegBuilder() override;

    TBuildMode SegBuildMode = bmRecursive;
    TCompressionMethod SegCompType = coLZH;
    bool SegMultiArc = false;
    TStringList SegSource;
    // The folders and symbolic links the listing kept beside SegSource's files: SegBuild gives
    // them to the first archive it writes (TSegArc::Extras).
    TStringList SegExtras;
    // Every file of the set when only some are written (a changed-files backup): SegBuild gives
    // it to the first archive it writes (TSegArc::SetList). Null for none.
    std::shared_ptr<const TStringList> SegSetList;

    // The contained archives of the last operation.
    TSegArcList& ArcList() { return arcList_; }
    const TSegHeader& SegHeader() const { return segHeader_; }

    void SegBuild();
    void SegList();
    void SegRestore();

    // Fills arc from one source line (template, base folder, files), as SegBuild does.
    static void FillSegArc(TSegArc& arc, const std::string& line, TBuildMode mode);

private:
    TSegArcList arcList_;
    TSegHeader segHeader_;
};

}  // namespace ok
