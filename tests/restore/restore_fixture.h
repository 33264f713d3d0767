/*
 * Gives restore tests a known source tree, an archive made from it, and helpers to compare what
 * came back with what went in. The constructor names three sibling folders and writes the tree. A
 * test then calls Backup or BackupTree, Open, selects lines and calls Go, in that order, since
 * each step works on what the one before it left in the shared core. The functions above the class
 * work on files alone and do not touch core.
 */
#pragma once
// A real tree backed up through the backup run, then opened and restored through the restore
// side with a scripted user interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/backup_run.h"
#include "app/destination.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "restore/restore_list.h"
#include "restore/restore_run.h"
#include "tests/app/app_fixture.h"

namespace oktest {

struct FileSnapshot {
    std::vector<uint8_t> bytes;
    int32_t date = 0;
    // Compares the date as well as the bytes, so two equal trees also show that the restore put
    // the file dates back.
    bool operator==(const FileSnapshot&) const = default;
};

// Every regular file below root, by its path relative to root.
inline std::map<std::string, FileSnapshot> TreeSnapshot(const std::string& root) {
    std::map<std::string, FileSnapshot> out;
    // The directory iterator throws on a missing folder, so a tree that was never made counts as
    // an empty one.
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string p = e.path().string();
        // root has to end in '/' for relative keys: below "/t/src/" the file "/t/src/a/same.txt"
        // gets the key "a/same.txt", and so matches its copy below another root.
        out[p.substr(root.size())] = {ReadAll(p), ok::Fs().FileDate(p)};
    }
    return out;
}

// Names of the restore's temporary files found below root.
inline std::vector<std::string> TemporaryLeftovers(const std::string& root) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".okrestore-") != std::string::npos) out.push_back(e.path().string());
    return out;
}

// Replaces the occurrence-th (0-based) appearance of from by to (of the same length) in a file.
inline bool PatchFile(const std::string& path, const std::string& from, const std::string& to, int occurrence) {
    auto bytes = ReadAll(path);
    std::string text(bytes.begin(), bytes.end());
    size_t at = text.find(from);
    for (int i = 0; i < occurrence && at != std::string::npos; ++i) at = text.find(from, at + 1);
    // An equal length keeps every later offset in the archive where it was. On false the file is
    // left as it was.
    if (at == std::string::npos || from.size() != to.size()) return false;
    text.replace(at, from.size(), to);
    WriteAll(path, std::vector<uint8_t>(text.begin(), text.end()));
    return true;
}

inline int CountOf(const std::string& path, const std::string& what) {
    auto bytes = ReadAll(path);
    const std::string text(bytes.begin(), bytes.end());
    int n = 0;
    // Moving on by one character counts overlapping matches too: "aa" is found three times in
    // "aaaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class RestoreFixture : public AppFixture {
protected:
    // The paths end in '/' because tests append file names to them directly. out is only named
    // here, not created.
    RestoreFixture() {
        src = tmp / "src/";
        dest = tmp / "dest/";
        out = tmp / "out/";
        std::filesystem::create_directories(dest);
        std::filesystem::create_directories(tmp / "tmp");
        core.options.tempFolder = tmp / "tmp";
        MakeTree();
    }

    void Write(const std::string& rel, const std::string& text) {
        const std::string p = src + rel;
        std::filesystem::create_directories(std::filesystem::path(p).parent_path());
        WriteAll(p, text);
    }

    // Ten files, a number other tests count on: a long run of one letter, a name without
    // extension, an empty file, noise, one file name in two folders, and four files two folders
    // down.
    void MakeTree() {
        Write("notes.txt", std::string(5000, 'n') + "end of notes");
        Write("README", "no extension here\n");
        Write("empty.dat", "");
        WriteAll(src + "noise.bin", RandomBytes(40000, 3));
        Write("a/same.txt", "the one from a");
        Write("b/same.txt", "the one from b, a little longer");
        for (int f = 0; f < 4; ++f) Write("deep/er/f" + std::to_string(f) + ".txt", "file " + std::to_string(f));
    }

    // Backs up the set lines with the backup run, on this thread, as the archive home.001.
    void Backup(const std::vector<std::string>& lines, const std::string& method = "lzh5", bool subdirs = true,
                int32_t segmentSize = 0) {
        ok::AppState& s = core.state;
        s.SetName = "home";
        s.DestPath = dest;
        core.options.method = ok::MethodNamed(method).value();
        core.options.changedOnly = false;
        core.options.subfolders = subdirs;
        core.backupbox.SetLines(lines);
        ok::BuildBackupList(core);
        ok::MeasureDestination(core);
        ok::ChooseSegmentSize(core);
        // Comes after ChooseSegmentSize so that the test's size is the one that stays; 0 keeps the
        // chosen size.
        if (segmentSize > 0) core.SegBuilder.SetSegSize(segmentSize);
        s.RunList = s.BackupList;
        ok::RunArchiveBuild(core);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(core.run.last.finished) << core.run.last.error;
        core.CloseTransfer();
        // Drops the backup's own log and events, so that tests see only what the restore adds.
        core.ClearLog();
        ui.ClearEvents();
    }
    void BackupTree(const std::string& method = "lzh5") { Backup({src + "*"}, method); }

    void Open(const std::string& file = "") {
        ASSERT_TRUE(ok::OpenRestoreArchive(core, file.empty() ? dest + "home.001" : file));
    }

    // Go and wait for the run to end.
    bool Go(const ok::RestoreControls& c) {
        // The result tells only that the run started: one that ends in an error still gives true,
        // and its status is in the Finished event.
        const bool started = ok::RestoreSelected(core, c);
        core.JoinWorker();
        return started;
    }
    // The fields are overwrite, restore to the original place, and the folder, which stays empty
    // when the original place is used.
    static ok::RestoreControls Original(bool overwrite) { return {overwrite, true, ""}; }
    ok::RestoreControls Different(bool overwrite) const { return {overwrite, false, out}; }

    size_t LineOf(const std::string& path) const {
        const auto& lines = core.pickedbox.Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == path) return i;
        ADD_FAILURE() << "no line " << path;
        return 0;
    }
    void Select(const std::vector<std::string>& rels) {
        for (const auto& r : rels) core.pickedbox.SetSelected(LineOf(src + r), true);
    }

    // Moves the tree away (the original is kept for comparison).
    void MoveTreeAway() { std::filesystem::rename(src, tmp / "moved"); }
    // Ends in '/' as src does, so the TreeSnapshot keys of both agree.
    std::string Moved() const { return tmp / "moved/"; }

    std::vector<std::string> Errors() const {
        // rfind with position 0 tests for a prefix; an "Error: " further inside a text does not
        // count.
        std::vector<std::string> e;
        for (const auto& d : ui.Dialogs())
            if (d.rfind("Error: ", 0) == 0) e.push_back(d);
        return e;
    }
    std::vector<std::string> ExpandingLines() const {
        std::vector<std::string> e;
        for (const auto& l : core.log.Lines())
            if (l.rfind("Expanding ", 0) == 0) e.push_back(l);
        return e;
    }
    std::string Text(const std::string& path) const { return FileText(path); }

    std::string src, dest, out;
};

}  // namespace oktest
