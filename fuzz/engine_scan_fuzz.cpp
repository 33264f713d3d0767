// Arbitrary bytes as an archive: ScanCompressedStream and ExpandStream must never crash, write
// outside their folder or throw anything but the program's own exceptions.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>

#include "engine/archiver.h"
#include "platform/paths.h"
#include "platform/stream.h"

namespace {

const std::string& Scratch() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/okfuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return dir;
}

// Entries that would decode into more than this are left out of the expansion, so that a tiny
// input cannot keep one run busy writing gigabytes.
constexpr int32_t kMaxExpanded = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ok::TArchiver arc;
    arc.OnRecognize = [](const std::string& id, bool& recognized) { recognized = !id.empty() && id[0] == 'C'; };
    arc.Key = size > 0 && (data[0] & 1) ? 0x5A17C0DE : 0;

    ok::TEntryList entries;
    try {
        ok::ByteViewStream s(data, size);
        arc.ScanCompressedStream(s, entries);
    } catch (const ok::Exception&) {
    }

    ok::TStringList selection;
    std::unordered_set<std::string> tooBig;
    for (const auto& [name, info] : entries)
        if (info.ExpandedSize > kMaxExpanded || info.ExpandedSize < 0) tooBig.insert(ok::LowerCaseAscii(name));
    for (const auto& [name, info] : entries)
        if (!tooBig.count(ok::LowerCaseAscii(name))) selection.push_back(name);

    const std::string out = Scratch() + "/out";
    arc.SetTargetPath(out);
    arc.MakeDirectories = true;
    arc.CheckSpaceBeforeExpand = false;
    try {
        ok::ByteViewStream s(data, size);
        arc.ExpandStream(s, &selection);
        for (const auto& target : selection)
            if (target.compare(0, out.size() + 1, out + "/") != 0) std::abort();  // reported outside the folder
    } catch (const ok::Exception&) {
    }
    // Nothing may appear beside the target folder.
    for (const auto& e : std::filesystem::directory_iterator(Scratch()))
        if (e.path().filename() != "out") std::abort();

    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    return 0;
}
