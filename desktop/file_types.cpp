/*
 * Registers the program with the desktop as the opener of its file types. ProgramRegistration
 * collects the types and the one command they share through WriteFileType; AssociateFileTypes has
 * the registration written and tells the user how it went. Write deals with up to three files: a
 * MIME package that says how to recognise the types, a desktop entry that says how to start the
 * program, and mimeapps.list, which makes that entry the default. The first two are replaced
 * outright, while the last may hold other programs' settings and is edited line by line.
 */
#include "desktop/file_types.h"

#include "desktop/desktop_entry.h"
#include "desktop/installed_entry.h"
#include "platform/desktop_env.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

namespace {

std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// A final line end adds no empty line, and a CR before a line end is dropped, so UpdatedMimeApps
// gives a CRLF file back with plain LF.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

// The line "type=desktopId;other;..." from the old value of that key.
std::string DefaultLine(const std::string& mimeType, const std::string& oldValue, const std::string& desktopId) {
    // The new id goes first, since the first one listed is preferred, and the others keep their
    // order behind it. With desktopId "me.desktop", the old value "a.desktop;me.desktop" becomes
    // "me.desktop;a.desktop;", so registering again adds no duplicate.
    std::string value = desktopId + ";";
    size_t pos = 0;
    while (pos <= oldValue.size()) {
        size_t end = oldValue.find(';', pos);
        if (end == std::string::npos) end = oldValue.size();
        const std::string id = Trim(oldValue.substr(pos, end - pos));
        pos = end + 1;
        if (!id.empty() && id != desktopId) value += id + ";";
    }
    return mimeType + "=" + value;
}

std::string ReadWholeFile(const std::string& path) {
    // A missing file reads as empty text, from which UpdatedMimeApps builds a new one.
    if (!Fs().FileExists(path)) return "";
    auto f = Fs().OpenRead(path, ShareMode::Shared);
    std::string text;
    char buf[8192];
    for (;;) {
        const size_t n = f->Read(buf, sizeof buf);
        if (n == 0) break;
        text.append(buf, n);
    }
    f->Close();
    return text;
}

}  // namespace

std::string FileTypeRegistration::MimePackageText() const {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const FileType& t : types) {
        out += "  <mime-type type=\"" + XmlEscape(t.mimeType) + "\">\n";
        out += "    <comment>" + XmlEscape(t.description) + "</comment>\n";
        if (!t.icon.empty()) out += "    <icon name=\"" + XmlEscape(t.icon) + "\"/>\n";
        // A type with a signature is recognised by its content and gets no glob; the others go by
        // their extension. The little16 match is nested in the string match, which means that both
        // must hold.
        if (t.signature.empty()) {
            out += "    <glob pattern=\"*" + XmlEscape(t.extension) + "\"/>\n";
        } else {
            out += "    <magic priority=\"60\">\n";
            out += "      <match type=\"string\" offset=\"0\" value=\"" + XmlEscape(t.signature) + "\"";
            if (t.number >= 0) {
                out += ">\n        <match type=\"little16\" offset=\"" + std::to_string(t.numberOffset) +
                       "\" value=\"" + std::to_string(t.number) + "\"/>\n      </match>\n";
            } else {
                out += "/>\n";
            }
            out += "    </magic>\n";
        }
        out += "  </mime-type>\n";
    }
    out += "</mime-info>\n";
    return out;
}

std::string FileTypeRegistration::DesktopEntryText() const {
    std::string mimeTypes;
    for (const FileType& t : types) mimeTypes += t.mimeType + ";";
    // command is already quoted as a command line, so only the string escaping of the file is
    // added here; ExecValue would quote it a second time.
    return FormatDesktopEntry({
        {"Version", "1.0"},
        {"Type", "Application"},
        {"Name", "Corvane Omni-Keep"},
        {"GenericName", "Backup Utility"},
        {"Comment", "Back up files into segmented archives and restore them"},
        {"Exec", EscapeDesktopString(command)},
        {"Icon", kAppIconName},
        {"MimeType", EscapeDesktopString(mimeTypes)},
        {"Terminal", "false"},
        {"Categories", "Utility;Archiving;"},
        {"Keywords", "backup;restore;archive;"},
        {"StartupWMClass", "tesmol"},
    });
}

// Does nothing without types or a command. When WritesUserEntry says no, the package and the entry
// are not written, but mimeapps.list still names kDesktopEntryId as the default. The caches are
// refreshed last, once the files they are built from are in place. An exception part way leaves
// the files already replaced as they are.
void FileTypeRegistration::Write(const DesktopPlaces& places) const {
    if (types.empty() || command.empty()) return;
    const bool own = WritesUserEntry(places);
    if (own) {
        const std::string packages = places.dataDir + "/mime/packages";
        Fs().ForceDirectories(packages);
        ReplaceFileText(packages + "/" + kMimePackageFile, MimePackageText());

        const std::string applications = places.dataDir + "/applications";
        Fs().ForceDirectories(applications);
        ReplaceFileText(applications + "/" + kDesktopEntryId, DesktopEntryText());
    }

    Fs().ForceDirectories(places.configDir);
    const std::string mimeApps = places.configDir + "/mimeapps.list";
    std::vector<std::string> mimeTypes;
    for (const FileType& t : types) mimeTypes.push_back(t.mimeType);
    ReplaceFileText(mimeApps, UpdatedMimeApps(ReadWholeFile(mimeApps), mimeTypes, kDesktopEntryId));

    if (!own) {
        TidyUserEntry(places);
    } else if (places.runTools) {
        RefreshMimeDatabase(places.dataDir);
        RefreshDesktopDatabase(places.dataDir);
    }
}

// Edits only the first [Default Applications] group, adding it at the end when there is none, and
// keeps the text of the other lines. start stays the index of the group's header throughout, as
// insertions happen below it.
std::string UpdatedMimeApps(const std::string& oldText, const std::vector<std::string>& mimeTypes,
                            const std::string& desktopId) {
    static const std::string group = "[Default Applications]";
    std::vector<std::string> lines = SplitLines(oldText);
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Trim(lines[i]) == group) {
            start = i;
            break;
        }
    }
    if (start == lines.size()) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        lines.push_back(group);
        start = lines.size() - 1;
    }
    for (const std::string& type : mimeTypes) {
        // The group's end is searched again for each type, because an insertion for the previous
        // type moves it down by one.
        size_t end = start + 1;
        while (end < lines.size() && Trim(lines[end]).rfind('[', 0) != 0) ++end;
        bool found = false;
        size_t lastKey = start;
        for (size_t i = start + 1; i < end; ++i) {
            const std::string line = Trim(lines[i]);
            if (line.empty() || line[0] == '#') continue;
            lastKey = i;
            const size_t eq = line.find('=');
            if (eq == std::string::npos || Trim(line.substr(0, eq)) != type) continue;
            lines[i] = DefaultLine(type, line.substr(eq + 1), desktopId);
            found = true;
            break;
        }
        // A new key goes right after the last one in the group, or under the header when there is
        // none, so the blank lines and comments before the next group stay there. With the header
        // at 0, one key at 1, a blank at 2 and "[Other]" at 3, lastKey is 1 and the line is
        // inserted at index 2.
        if (!found) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastKey + 1), DefaultLine(type, "", desktopId));
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

bool WriteFileType(FileTypeRegistration& registration, const std::string& extension,
                   const std::string& typeName, const std::string& description, const std::string& icon,
                   const std::string& command, const std::string& mimeType) {
    // Every dot is dropped and one is put back in front, so "set" and ".set" are the same type.
    // With no names given, ".set" would get the type name "set_auto_file" and the MIME type
    // "application/x-set-auto-file".
    std::string ext;
    for (char c : extension)
        if (c != '.') ext += c;
    if (ext.empty() || command.empty()) return false;
    FileType t;
    t.extension = "." + ext;
    t.typeName = typeName.empty() ? ext + "_auto_file" : typeName;
    if (mimeType.empty()) {
        std::string sub = t.typeName;
        for (char& c : sub)
            if (c == '_') c = '-';
        t.mimeType = "application/x-" + sub;
    } else {
        t.mimeType = mimeType;
    }
    t.description = description;
    t.icon = icon;
    bool replaced = false;
    // An extension is listed once: a second call for it overwrites the whole record in place,
    // including any signature set on it earlier.
    for (FileType& old : registration.types) {
        if (old.extension == t.extension) {
            old = t;
            replaced = true;
        }
    }
    if (!replaced) registration.types.push_back(t);
    // The registration has a single command, so the latest call decides it for all types. The
    // field code is added outside any quotes, as a launcher does not accept it inside them.
    registration.command = command + " %f";
    return true;
}

std::string OpenCommand(const std::string& program) { return QuoteExecArgument(program) + " --open"; }

FileTypeRegistration ProgramRegistration(const std::string& program) {
    FileTypeRegistration registration;
    const std::string command = OpenCommand(program);
    // The archive type has to be registered first, because the signature further down is set on
    // types.front().
    WriteFileType(registration, ".001", "", kArchiveDescription, "", command, kArchiveMimeType);
    WriteFileType(registration, ".set", "", kSetDescription, "", command, kSetMimeType);
    // The first segment begins with its ID header: "SSeg", the version (2 bytes), the segment
    // number 1 (docs/format.md).
    registration.types.front().signature = "SSeg";
    registration.types.front().numberOffset = 6;
    registration.types.front().number = 1;
    return registration;
}

bool AssociateFileTypes(AppCore& core, const DesktopPlaces& places) {
    const FileTypeRegistration registration = ProgramRegistration(places.program);
    try {
        registration.Write(places);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
        return false;
    }
    core.ui.ShowMessage(kAssociatingMessage);
    return true;
}

bool AssociateFileTypes(AppCore& core) { return AssociateFileTypes(core, CurrentDesktopPlaces()); }

}  // namespace ok
