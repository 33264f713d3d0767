// Writes the desktop files the package ships, from the same code that writes a user's own
// association at the first start, so the two cannot drift apart:
//   ok_desktop_files FOLDER   ->  FOLDER/omni-keep.desktop and FOLDER/omni-keep.xml
// The installed entry starts "tesmol" from the PATH.
#include <cstdio>
#include <string>

#include "desktop/file_types.h"
#include "platform/errors.h"
#include "platform/file_system.h"

namespace {

void Write(const std::string& path, const std::string& text) {
    auto f = ok::Fs().Create(path);
    f->Write(text.data(), text.size());
    f->Close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ok_desktop_files FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    try {
        ok::Fs().ForceDirectories(folder);
        const ok::FileTypeRegistration registration = ok::ProgramRegistration("tesmol");
        Write(folder + "/" + ok::kDesktopEntryId, registration.DesktopEntryText());
        Write(folder + "/" + ok::kMimePackageFile, registration.MimePackageText());
    } catch (const ok::Exception& e) {
        std::fprintf(stderr, "ok_desktop_files: %s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
