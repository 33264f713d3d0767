#include "restore/restore_files.h"

#include <cstdio>
#include <random>

#include "platform/errors.h"
#include "platform/paths.h"

namespace ok {

namespace {

const char* const kTempPrefix = ".okrestore-";
const char* const kJournalExtension = ".folders";

std::string WithoutTrailingDelimiter(const std::string& folder) {
    return folder.size() > 1 && IsPathDelimiter(folder.back()) ? folder.substr(0, folder.size() - 1) : folder;
}

std::string RunId() {
    std::random_device random;
    char id[20];
    std::snprintf(id, sizeof id, "%08x%08x", random(), random());
    return id;
}

}  // namespace

void CommonFolder::Add(const std::string& path) {
    if (!any_) {
        folder_ = ExtractFilePath(path);
        any_ = true;
        return;
    }
    while (!folder_.empty() && path.compare(0, folder_.size(), folder_) != 0)
        folder_ = ExtractFilePath(std::string_view(folder_).substr(0, folder_.size() - 1));
}

void SafeFolders::MakeBase() {
    if (baseFolder_) return;
    Fs().ForceDirectories(base_);
    std::string why;
    baseFolder_ = Fs().OpenFolder(base_, why);
    if (!baseFolder_) throw EInOutError("Unable to create directory \"" + base_ + "\"");
}

FolderHandle* SafeFolders::Open(const std::string& folder, std::string& why) { return Share(folder, why).get(); }

std::shared_ptr<FolderHandle> SafeFolders::Share(const std::string& folder, std::string& why) {
    if (folder.compare(0, base_.size(), base_) != 0) {
        why = "it would lie outside " + base_;
        return nullptr;
    }
    try {
        MakeBase();
    } catch (const Exception& e) {
        why = e.Message();
        return nullptr;
    }
    if (folder.size() == base_.size()) return baseFolder_;
    // The deepest folder held already that holds this one, else the base.
    FolderHandle* from = baseFolder_.get();
    size_t at = base_.size();
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        const std::string& path = it->first;
        if (path == folder) {
            held_.splice(held_.begin(), held_, it);
            return held_.front().second;
        }
        if (path.size() > at && folder.compare(0, path.size(), path) == 0) {
            from = it->second.get();
            at = path.size();
        }
    }
    // Each component below it, from the top: a link is never followed, a file is never taken for
    // a folder, and a missing folder is made.
    std::unique_ptr<FolderHandle> opened;
    for (size_t end = folder.find(kPathDelimiter, at); end != std::string::npos; end = folder.find(kPathDelimiter, at)) {
        std::unique_ptr<FolderHandle> next = from->OpenChild(folder.substr(at, end - at), true, why);
        if (!next) return nullptr;
        opened = std::move(next);
        from = opened.get();
        at = end + 1;
    }
    if (!opened) {
        why = "the folder " + folder + " could not be made: it is not below " + base_;
        return nullptr;
    }
    held_.emplace_front(folder, std::move(opened));
    if (held_.size() > kHeld) held_.pop_back();
    return held_.front().second;
}

RestoreTemporaries::RestoreTemporaries(const std::string& journalFolder)
    : journalFolder_(journalFolder.empty() ? std::string() : IncludeTrailingPathDelimiter(journalFolder)),
      runId_(RunId()) {
    if (journalFolder_.empty()) return;
    RemoveLeftovers(journalFolder_);
    FileSystem& fs = Fs();
    // The journal is locked under another name and then given its own, so that no other run
    // ever sees it without its lock.
    const std::string fresh = journalFolder_ + runId_ + ".new";
    journalPath_ = journalFolder_ + runId_ + kJournalExtension;
    try {
        fs.ForceDirectories(journalFolder_);
        journal_ = fs.Create(fresh);
        if (!fs.Rename(fresh, journalPath_)) throw EInOutError("the journal could not be named");
    } catch (const Exception&) {
        // Without a journal the run still works; only a kill would leave its temporaries.
        journal_.reset();
        fs.Delete(fresh);
        journalPath_.clear();
    }
}

RestoreTemporaries::~RestoreTemporaries() {
    if (!journal_) return;
    journal_.reset();
    Fs().Delete(journalPath_);
    Fs().RemoveDirectory(WithoutTrailingDelimiter(journalFolder_));  // only when no other run has one
}

std::string RestoreTemporaries::Name(const std::string& folder) {
    if (journal_ && noted_.insert(folder).second) {
        // Folders are noted one after the other, each ended by a NUL (no path holds one).
        try {
            journal_->Write(folder.data(), folder.size());
            journal_->Write("", 1);
        } catch (const Exception&) {
        }
    }
    // The names hold the run's random id, so the first is free but for a leftover or a name
    // someone put there on purpose.
    return kTempPrefix + runId_ + "-" + std::to_string(++counter_) + ".tmp";
}

void RestoreTemporaries::RemoveLeftovers(const std::string& journalFolder) {
    FileSystem& fs = Fs();
    const std::string dir = IncludeTrailingPathDelimiter(journalFolder);
    std::vector<DirEntry> journals;
    if (!fs.ListDirectoryKinds(dir, journals)) return;
    const std::string extension = kJournalExtension;
    for (const DirEntry& j : journals) {
        if (j.isDirectory || j.isLink) continue;
        // A journal not yet named: its run was killed before it made any temporary.
        if (j.name.size() > 4 && j.name.compare(j.name.size() - 4, 4, ".new") == 0) {
            if (fs.CanOpenExclusive(dir + j.name)) fs.Delete(dir + j.name);
            continue;
        }
        if (j.name.size() <= extension.size() ||
            j.name.compare(j.name.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        const std::string path = dir + j.name;
        std::string folders;
        try {
            std::unique_ptr<FileStream> in = fs.OpenRead(path, ShareMode::Exclusive);  // fails while its run lives
            char buffer[4096];
            for (size_t n; (n = in->Read(buffer, sizeof buffer)) > 0;) folders.append(buffer, n);
            in->Close();
        } catch (const Exception&) {
            continue;
        }
        const std::string prefix = kTempPrefix + j.name.substr(0, j.name.size() - extension.size()) + "-";
        size_t at = 0;
        while (at < folders.size()) {
            size_t end = folders.find('\0', at);
            if (end == std::string::npos) end = folders.size();
            const std::string folder = folders.substr(at, end - at);
            at = end + 1;
            std::vector<DirEntry> entries;
            if (folder.empty() || !fs.ListDirectoryKinds(folder, entries)) continue;
            for (const DirEntry& e : entries)
                if (!e.isDirectory && e.name.compare(0, prefix.size(), prefix) == 0)
                    fs.Delete(IncludeTrailingPathDelimiter(folder) + e.name);
        }
        fs.Delete(path);
    }
}

}  // namespace ok
