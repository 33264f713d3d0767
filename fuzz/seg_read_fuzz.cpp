// Arbitrary bytes as the segments of a segmented archive: SegReadArcList and SegExpandArcList,
// and the restore run (opening the archive into the restore list, a selection of its lines,
// Overwrite, the placement of every file below another folder) must never crash, loop, write
// outside their folders, leave a temporary file behind or throw anything but the program's own
// exceptions.
//
// Input: byte 0 chooses the number of segments (1 to 3, bits 0-1), whether the segments get
// their ID headers from the harness (bit 2 clear) or are taken raw, a key (bit 3), Overwrite
// (bit 4) and which restore-list lines are selected (bits 5-7: every line, or every line whose
// number has that remainder modulo 7); bytes 1-4 are two split points; the rest is the logical
// stream (or the raw segment files).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/app_core.h"
#include "fuzz/fuzz_expand.h"
#include "app/user_interface.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "restore/restore_list.h"
#include "restore/restore_run.h"
#include "segment/seg_archiver.h"
#include "tests/support/forwarding_file_system.h"

namespace {

namespace fs = std::filesystem;

const std::string& Scratch() {
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/okfuzz-seg-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        // The restore's program folder (its journal of temporaries) lies in the scratch folder too.
        setenv("OMNIKEEP_HOME", (tmpl + "/home").c_str(), 1);
        return tmpl;
    }();
    return dir;
}

// Answers every question with Cancel and shows nothing.
class QuietUserInterface final : public ok::ConsoleUserInterface {
public:
    void ShowMessage(const std::string&, ok::MessageKind) override {}
    bool AskOkCancel(const std::string&, ok::MessageKind) override { return false; }
    ok::Answer AskYesNoCancel(const std::string&) override { return ok::Answer::Cancel; }
    bool AskText(const std::string&, const std::string&, std::string&) override { return false; }
};

// The restore run over the archive, every chosen file below out: the window's path from Open to
// the end of Go, without the window.
void RestoreBelow(const std::string& root, const std::string& out, bool key, bool overwrite, int choice) {
    QuietUserInterface ui;
    ok::AppCore core(ui);
    core.state.ProgramDir = root + "/home/";
    core.state.AutoMode = true;
    core.options.tempFolder = root + "/tmp";
    core.state.SetName = "fz";
    core.SegBuilder.SetSegDir(root + "/segs");
    core.SegBuilder.CheckSpaceBeforeExpand = false;
    core.SegBuilder.Key = key ? 0x1234567 : 0;
    if (!ok::LoadArchiveList(core)) return;
    for (size_t i = 0; i < core.pickedbox.Count(); ++i)
        if (choice == 0 || static_cast<int>(i % 7) == choice - 1) core.pickedbox.SetSelected(i, true);
    ok::RestoreNow(core, ok::RestoreControls{overwrite, false, out});
}

// The native file system with a budget of bytes written per run: a tiny input whose entries
// claim huge sizes cannot keep a run busy writing gigabytes (the write fails as on a full disk).
class BudgetFileSystem final : public oktest::ForwardingFileSystem {
public:
    int64_t budget = 0;

    std::unique_ptr<ok::FileStream> OpenRead(const std::string& p, ok::ShareMode s) override {
        return Wrap(ForwardingFileSystem::OpenRead(p, s));
    }
    std::unique_ptr<ok::FileStream> Create(const std::string& p) override { return Wrap(ForwardingFileSystem::Create(p)); }
    std::unique_ptr<ok::FileStream> OpenReadWrite(const std::string& p, ok::ShareMode s) override {
        return Wrap(ForwardingFileSystem::OpenReadWrite(p, s));
    }

private:
    class Limited final : public oktest::ForwardingFileStream {
    public:
        Limited(BudgetFileSystem& owner, std::unique_ptr<ok::FileStream> inner)
            : ForwardingFileStream(std::move(inner)), owner_(owner) {}
        void Write(const void* b, size_t n) override {
            owner_.budget -= static_cast<int64_t>(n);
            if (owner_.budget < 0) throw ok::EWriteError("Write error on \"" + Path() + "\": budget spent");
            Inner().Write(b, n);
        }

    private:
        BudgetFileSystem& owner_;
    };
    std::unique_ptr<ok::FileStream> Wrap(std::unique_ptr<ok::FileStream> s) { return std::make_unique<Limited>(*this, std::move(s)); }
};

void WriteFile(const std::string& path, const uint8_t* data, size_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
    if (!f) std::abort();
}

void Configure(ok::TSegArchiver& a, const std::string& root, bool key) {
    a.SegPopUp = false;  // and no prompter: a missing segment cancels
    a.SetSegBaseName("fz");
    a.SetSegDir(root + "/segs");
    a.SetSegTmpDir(root + "/tmp");
    a.SetSegSize(16384);
    a.CheckSpaceBeforeExpand = false;
    a.Key = key ? 0x1234567 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const std::string& root = Scratch();
    const std::string segs = root + "/segs", tmp = root + "/tmp", out = root + "/out";
    fs::create_directories(segs);
    fs::create_directories(tmp);
    fs::create_directories(out);

    const int count = 1 + (data[0] & 3) % 3;
    const bool raw = data[0] & 4;
    const bool key = data[0] & 8;
    const bool overwrite = data[0] & 16;
    const int choice = data[0] >> 5;
    const size_t restSize = size - 5;
    const uint8_t* rest = data + 5;
    size_t cut1 = (static_cast<size_t>(data[1]) | (static_cast<size_t>(data[2]) << 8)) % (restSize + 1);
    size_t cut2 = (static_cast<size_t>(data[3]) | (static_cast<size_t>(data[4]) << 8)) % (restSize + 1);
    if (cut1 > cut2) std::swap(cut1, cut2);
    const size_t bounds[4] = {0, count >= 2 ? cut1 : restSize, count >= 3 ? cut2 : restSize, restSize};
    for (int n = 1; n <= count; ++n) {
        const size_t from = bounds[n - 1], to = n == count ? restSize : bounds[n];
        std::string file = segs + "/fz.00" + std::to_string(n);
        if (raw) {
            WriteFile(file, rest + from, to - from);
        } else {
            std::string bytes = "SSeg";
            bytes += static_cast<char>(501 & 0xFF);
            bytes += static_cast<char>(501 >> 8);
            bytes += static_cast<char>(n);
            bytes += '\0';
            bytes.append(reinterpret_cast<const char*>(rest + from), to - from);
            WriteFile(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        }
    }

    BudgetFileSystem limited;
    {
        ok::ScopedFileSystem scope(limited);
        limited.budget = 4 << 20;
        try {
            ok::TSegArchiver a;
            Configure(a, root, key);
            ok::TSegArcList list;
            ok::TSegHeader header;
            a.SegReadArcList(list, header);
        } catch (const ok::Exception&) {
        }
        limited.budget = 4 << 20;
        {
            ok::TSegArchiver a;
            Configure(a, root, key);
            okfuzz::ExpandAllBelow(a, out);
        }
        fs::remove_all(out);
        limited.budget = 4 << 20;
        RestoreBelow(root, out, key, overwrite, choice);
    }

    // No temporary stays behind, and nothing appears beside the four folders.
    if (!fs::is_empty(tmp)) std::abort();
    if (fs::exists(root + "/home/restoring")) std::abort();
    std::error_code walk;
    if (fs::exists(out))
        for (auto it = fs::recursive_directory_iterator(out, walk); it != fs::recursive_directory_iterator(); it.increment(walk)) {
            if (it->is_symlink()) std::abort();  // nothing here makes links
            if (it->path().filename().string().rfind(".okrestore-", 0) == 0) std::abort();
        }
    for (const auto& e : fs::directory_iterator(root)) {
        const auto name = e.path().filename();
        if (name != "segs" && name != "tmp" && name != "out" && name != "home") std::abort();
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::remove_all(segs, ec);
    return 0;
}
