#pragma once
// The program as the opener of backup set files (*.set) and first archive segments (*.001).
//
// Three files of the user's own make the association, as the freedesktop.org specifications
// define them:
//   $XDG_DATA_HOME/mime/packages/omni-keep.xml      a shared-mime-info package: one MIME type per
//                                                    file type, with its glob and description;
//   $XDG_DATA_HOME/applications/omni-keep.desktop   the program's desktop entry: its Exec passes
//                                                    the opened file twice, MimeType lists the types;
//   $XDG_CONFIG_HOME/mimeapps.list                  [Default Applications] names that entry for
//                                                    each type; every other line is kept.
// Then the MIME and desktop-entry caches are refreshed where those tools are installed. Writing
// the association again gives the same files.
#include <string>
#include <vector>

#include "app/app_core.h"
#include "desktop/desktop_places.h"

namespace ok {

inline constexpr const char* kAssociatingMessage = "ASSOCITATING BACKUP SET AND ARCHIVE FILE TYPES";
inline constexpr const char* kDesktopEntryId = "omni-keep.desktop";
inline constexpr const char* kMimePackageFile = "omni-keep.xml";
inline constexpr const char* kSetMimeType = "application/x-omnikeep-set";
inline constexpr const char* kArchiveMimeType = "application/x-omnikeep-archive";
// The program's icon in the desktop's icon theme (the package puts it into the hicolor theme).
inline constexpr const char* kAppIconName = "omni-keep";
inline constexpr const char* kSetDescription = "Omni-Keep backup set";
inline constexpr const char* kArchiveDescription = "Omni-Keep archive, first segment";

struct FileType {
    std::string extension;    // with one leading dot: ".set"
    std::string typeName;     // "set_auto_file" unless one was given
    std::string mimeType;     // "application/x-omnikeep-set"
    std::string description;  // "Omni-Keep backup set"
    std::string icon;         // an icon name, or empty
    // The content that tells the type (a shared-mime-info magic rule): signature at offset 0 and,
    // when number >= 0, that little-endian 16-bit number at numberOffset. A type with a signature
    // is told by its content alone and gets no glob: other programs' files share its extension.
    std::string signature;
    int numberOffset = 0;
    int number = -1;
};

// The file types of one association and the command that opens them.
struct FileTypeRegistration {
    std::vector<FileType> types;
    // The opener's command line with its field codes, in the form before string escaping (see
    // desktop/desktop_entry.h), for example `/usr/bin/tesmol --open %f`.
    std::string command;

    // The text of the shared-mime-info package.
    std::string MimePackageText() const;
    // The text of the program's desktop entry.
    std::string DesktopEntryText() const;
    // Writes the package, the desktop entry and mimeapps.list, in that order, and refreshes the
    // caches when places.runTools. The package and the entry only when the program writes a user
    // entry at all (desktop/installed_entry.h: not when it, or another copy, is installed; an
    // installed program tidies the user's entry instead). Throws ok::Exception at the first file
    // that cannot be written; the files after it are left as they were.
    void Write(const DesktopPlaces& places) const;
};

// The text of a mimeapps.list with desktopId made the default application of each MIME type:
// the [Default Applications] group is created when missing, the type's line names desktopId
// first and keeps the other applications it named after it; every other line stays as it was.
std::string UpdatedMimeApps(const std::string& oldText, const std::vector<std::string>& mimeTypes,
                            const std::string& desktopId);

// Enters one file type into the registration. Every "." is removed from the extension and one
// put back in front; an empty extension or command enters nothing (false). An empty type name
// becomes the extension without its dot followed by "_auto_file"; an empty MIME type becomes
// "application/x-" followed by the type name with "_" as "-". The opener's command becomes
// command followed by " %f", so the opened file is passed once more after what command holds.
// A type of the same extension is replaced.
bool WriteFileType(FileTypeRegistration& registration, const std::string& extension,
                   const std::string& typeName, const std::string& description, const std::string& icon,
                   const std::string& command, const std::string& mimeType = "");

// The command AssociateFileTypes hands to WriteFileType: the program, quoted as the command line
// needs, then --open; WriteFileType adds the file's %f. The program reads "--open FILE" as the
// association's two-parameter form (app/startup.h, LauncherParameters).
std::string OpenCommand(const std::string& program);

// The association of the program started as program: ".001" ("Omni-Keep archive, first
// segment", told by its segment ID header: "SSeg" and segment number 1) and ".set" ("Omni-Keep
// backup set") opened by OpenCommand(program). The first start writes it for the running program;
// the package ships it for "tesmol" on the PATH.
FileTypeRegistration ProgramRegistration(const std::string& program);

// File > "&Associate FileType", and the first start: enters ".001" and ".set",
// writes the files, then shows "ASSOCITATING BACKUP SET AND ARCHIVE FILE TYPES". A file that
// cannot be written shows that error instead, the rest is not done, and the result is false.
bool AssociateFileTypes(AppCore& core, const DesktopPlaces& places);
bool AssociateFileTypes(AppCore& core);

}  // namespace ok
