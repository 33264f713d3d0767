#pragma once
// The open and save dialogs of the window ("Open Backup Set", the set's save dialog, "Open
// Archive"). Every window asks through ChooseFile, so that tests can answer in place of the
// user (SetFileChooser) instead of a modal dialog.
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace ok {

struct FileDialogRequest {
    enum Kind { Open, Save, Folder } kind = Open;  // Folder: an existing folder is chosen
    QString title;
    QString folder;             // where the dialog starts
    QString filter;             // Qt form: "Backup Set (*.set)"
    QString proposal;           // the file name proposed (save)
    QString defaultSuffix;      // added to a name without extension (save), without the dot
    bool confirmOverwrite = true;
};

// The chosen file's full path, or nullopt when the dialog was cancelled.
std::optional<std::string> ChooseFile(QWidget* parent, const FileDialogRequest& request);

// Replaces the dialogs (nullptr brings them back). The chooser sees each request.
using FileChooser = std::function<std::optional<std::string>(const FileDialogRequest&)>;
void SetFileChooser(FileChooser chooser);

// "Backup Set (*.set)|*.set" and the like as a Qt filter: "Backup Set (*.set)".
QString QtFilter(const std::string& windowsFilter);

}  // namespace ok
