/*
 * Asks the user for a file or folder, through a replaceable chooser function if one is set and a
 * modal QFileDialog otherwise. It also turns Windows-style filter strings into Qt's form.
 */
#include "ui/file_dialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace ok {

namespace {

// The one chooser shared by the program, created on first use and empty until SetFileChooser fills
// it.
FileChooser& Chooser() {
    static FileChooser chooser;
    return chooser;
}

}  // namespace

void SetFileChooser(FileChooser chooser) { Chooser() = std::move(chooser); }

QString QtFilter(const std::string& windowsFilter) {
    // "Name (*.x)|*.x|Other (*.*)|*.*": every second field is the pattern, already named in the
    // description; the descriptions are what Qt shows and matches by.
    const QStringList parts = QString::fromStdString(windowsFilter).split('|');
    QStringList filters;
    // "Sets (*.set)|*.set|All (*.*)|*.*" splits into four parts; 0 and 2 stay, giving "Sets
    // (*.set);;All (*.*)".
    for (qsizetype i = 0; i < parts.size(); i += 2) filters << parts[i];
    return filters.join(";;");
}

std::optional<std::string> ChooseFile(QWidget* parent, const FileDialogRequest& request) {
    // A set chooser gets no parent, and its answer is returned unchanged.
    if (Chooser()) return Chooser()(request);
    QFileDialog dialog(parent, request.title, request.folder, request.filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    if (request.kind == FileDialogRequest::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.proposal.isEmpty()) dialog.selectFile(request.proposal);
        if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
        // The option is a negative, hence the inverted flag.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    } else if (request.kind == FileDialogRequest::Folder) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
    }
    // Cancelling gives no value, so callers must test the result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

}  // namespace ok
