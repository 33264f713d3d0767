#pragma once
// Where an expansion writes each entry when the caller places the files itself (a restore that
// writes each file aside and names it only once it is sound, a verify that writes nowhere), as
// libarchive's disk writer takes write_header / write_data / finish_entry:
//
//   sink = OnBeginEntry(header)   the entry begins; null skips it (nothing is decoded)
//   sink->Out()                   the decoded bytes go here; date and attributes are set on it
//   sink->Commit()                the checksum passed: the file may take its place
//   sink->Discard(error)          the entry failed (damage, a wrong key, a write error, Abort)
//
// Exactly one of Commit and Discard is called for every sink handed out. The header says all the
// archive tells of the entry; the metadata a later format gives an entry (its mode, owner, kind,
// link target, strong hash) is carried in `extra` for the sink to apply. TArchiver::ExpandIntoSink
// (engine/archiver.cpp) makes the header: that is where such a format's fields are read into it.
// A sink for an entry that is no regular file (a folder, a link) may ignore Out()'s bytes and make
// the thing itself on Commit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/file_system.h"

namespace ok {

// The kind of file an entry stands for; this format stores regular files only.
enum class TEntryKind : uint8_t { File, Folder, SymbolicLink };

// Per-entry metadata beyond the format's own fields, when the archive carries it.
struct TEntryExtra {
    std::optional<uint32_t> mode;   // permission bits (07777)
    std::optional<uint32_t> owner;  // user id
    std::optional<uint32_t> group;  // group id
    TEntryKind kind = TEntryKind::File;
    std::string linkTarget;         // TEntryKind::SymbolicLink
    std::string strongHash;         // its algorithm's name, ':', the digest in hex
};

struct TEntryBegin {
    std::string storedName;  // as the archive stores it ('\' separators)
    std::string target;      // the target name the expansion gives it (after OnCheckFile)
    int32_t expandedSize = 0;
    int32_t fileDate = 0;    // packed date
    uint16_t attributes = 0;
    uint8_t method = 0;
    bool locked = false;
    TEntryExtra extra;
};

class TEntrySink {
public:
    virtual ~TEntrySink() = default;
    virtual FileStream& Out() = 0;
    // The entry was decoded whole and its checksum passed; its date and attributes are set on
    // Out(). May raise (the file could not be put in place), which fails the entry.
    virtual void Commit() = 0;
    // The entry failed with error (null: no error of its own, the operation ended). Never raises.
    virtual void Discard(const std::exception* error) noexcept = 0;
};

// May raise EFCreateError, which counts as a target that cannot be created.
using TBeginEntryEvent = std::function<std::unique_ptr<TEntrySink>(const TEntryBegin& header)>;

}  // namespace ok
