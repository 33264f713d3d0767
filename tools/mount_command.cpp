// omnikeep mount DEST/SETNAME MOUNTPOINT: the set's history as a read-only file system (FUSE),
// one folder per backup named by its time, holding the set as of that backup, and latest/, the
// set as of the newest. A file's bytes come from its archive the first time it is opened: it is
// restored (checksum checked) into a private cache folder, which goes when the mount ends.
#include "tools/mount_command.h"

#include <cstdio>

#ifdef OMNIKEEP_WITH_FUSE
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/program_dir.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/file_date.h"
#include "platform/paths.h"
#include "platform/process_info.h"
#include "restore/history.h"
#include "restore/restore_files.h"
#include "restore/restore_run.h"
#endif

namespace okcli {

#ifndef OMNIKEEP_WITH_FUSE

bool MountAvailable() { return false; }
int RunMount(const std::string&, const std::string&, const std::string&, const ok::history::ReadKeys&) {
    std::fprintf(stderr, "omnikeep: this omnikeep was built without FUSE (libfuse3): mount is not available\n");
    return 1;
}

#else

namespace {

namespace h = ok::history;

struct Node {
    bool dir = false;
    std::set<std::string> children;  // names, for a folder
    size_t backup = 0;               // for a file: the backup its version comes from
    h::BackupFile file;
};

class MountedHistory {
public:
    MountedHistory(h::SetHistory hist, std::string cache)
        : hist_(std::move(hist)), cache_(std::move(cache)) {
        // The folder every file of the history lies in: the views show the paths below it.
        ok::CommonFolder common;
        for (const auto& b : hist_.backups)
            for (const auto& f : b.files) common.Add(f.path);
        root_ = common.Folder();
        Node top;
        top.dir = true;
        for (size_t i = 0; i < hist_.backups.size(); ++i) {
            if (hist_.backups[i].created == 0) continue;
            std::string name = h::FormatMoment(hist_.backups[i].created);
            name[10] = 'T';
            for (int n = 2; views_.count(name); ++n) name = name.substr(0, 19) + "-" + std::to_string(n);
            views_[name] = i;
            top.children.insert(name);
        }
        if (!views_.empty()) {
            size_t newest = 0;
            for (const auto& [name, i] : views_) newest = std::max(newest, i);
            views_["latest"] = newest;
            top.children.insert("latest");
        }
        nodes_["/"] = top;
    }

    ~MountedHistory() {
        std::error_code ignored;
        std::filesystem::remove_all(cache_, ignored);
    }

    // The node of a path, building the view it lies in when it is first looked at.
    const Node* Find(const std::string& path) {
        if (path != "/") {
            const size_t slash = path.find('/', 1);
            const std::string view = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
            const auto v = views_.find(view);
            if (v == views_.end()) return nullptr;
            if (!built_.count(view)) Build(view, v->second);
        }
        const auto it = nodes_.find(path);
        return it == nodes_.end() ? nullptr : &it->second;
    }

    // When the backup of a view was made (the newest for the top folder).
    ok::TDateTime Created(const std::string& path) {
        const size_t slash = path.find('/', 1);
        const std::string view = path == "/" ? "latest" : path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
        const auto v = views_.find(view);
        return v == views_.end() ? 0 : hist_.backups[v->second].created;
    }

    // The cached copy of a file's version, restored on first use; "" when it cannot be had.
    std::string Cached(const Node& n) {
        const std::string key = std::to_string(n.backup) + "\n" + n.file.path;
        const auto it = cached_.find(key);
        if (it != cached_.end()) return it->second;
        const std::string folder = cache_ + std::to_string(cached_.size()) + "/";
        ok::ConsoleUserInterface ui("omnikeep");
        ok::AppCore core(ui);
        core.state.ProgramDir = ok::ResolveProgramDir();
        ok::ReadOptionsFile(core);
        core.state.AutoMode = true;
        // The run's temporaries (and its look for those of killed runs) stay in the private cache:
        // a look at the system's temporary folder could meet this mount itself, and wait for
        // this very process to answer.
        core.options.tempFolder = cache_;
        h::UseKeys(core, hist_.keys);
        std::string got;
        if (h::OpenBackup(core, hist_.backups[n.backup])) {
            core.pickedbox.SelectAll();
            ok::RestoreControls controls;
            controls.original = false;
            controls.destination = folder;
            const ok::RestoreResult r = ok::RestoreNow(core, controls, {n.file.path});
            // The one file the folder holds (below the folders the archive keeps, when it was
            // the archive's only file).
            if (r.finished && r.filesWritten == 1) {
                std::error_code ec;
                for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
                    if (e.is_regular_file() && e.path().filename() == ok::ExtractFileName(n.file.path))
                        got = e.path().string();
            }
        }
        if (!got.empty()) cached_[key] = got;
        return got;
    }

private:
    void Build(const std::string& view, size_t index) {
        built_.insert(view);
        const h::AsOf a = h::SelectAsOf(hist_, index);
        Node& top = nodes_["/" + view];
        top.dir = true;
        for (const auto& v : a.files) {
            std::string rel = v.file.path.substr(std::min(root_.size(), v.file.path.size()));
            while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
            std::string path = "/" + view;
            size_t at = 0;
            while (true) {
                const size_t slash = rel.find('/', at);
                const std::string name = rel.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
                if (name.empty()) break;
                nodes_[path].children.insert(name);
                path += "/" + name;
                Node& n = nodes_[path];
                if (slash == std::string::npos) {
                    n.dir = false;
                    n.backup = v.backup;
                    n.file = v.file;
                    break;
                }
                n.dir = true;
                at = slash + 1;
            }
        }
    }

    h::SetHistory hist_;
    std::string cache_;
    std::string root_;
    std::map<std::string, size_t> views_;
    std::set<std::string> built_;
    std::unordered_map<std::string, Node> nodes_;
    std::unordered_map<std::string, std::string> cached_;
};

MountedHistory* TheMount() { return static_cast<MountedHistory*>(fuse_get_context()->private_data); }

time_t TimeOf(int32_t fileDate) {
    const ok::FatDateFields f = ok::UnpackFileDate(fileDate);
    const time_t t = ok::LocalTimeOf(f.year, f.month, f.day, f.hour, f.minute, f.second);
    return t == -1 ? 0 : t;
}

int GetAttr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    const Node* n = TheMount()->Find(path);
    if (!n) return -ENOENT;
    st->st_uid = ::getuid();
    st->st_gid = ::getgid();
    if (n->dir) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        const ok::TDateTime made = TheMount()->Created(path);
        st->st_mtime = made == 0 ? 0 : ok::DateTimeToTime(made);
    } else {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = n->file.size;
        st->st_mtime = TimeOf(n->file.fileDate);
    }
    st->st_atime = st->st_ctime = st->st_mtime;
    return 0;
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
            enum fuse_readdir_flags) {
    const Node* n = TheMount()->Find(path);
    if (!n) return -ENOENT;
    if (!n->dir) return -ENOTDIR;
    fill(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    for (const auto& c : n->children) fill(buf, c.c_str(), nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, struct fuse_file_info* fi) {
    const Node* n = TheMount()->Find(path);
    if (!n) return -ENOENT;
    if (n->dir) return -EISDIR;
    if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    // Restoring the version may fail in any way a restore can; it must not end the mount.
    std::string cached;
    try {
        cached = TheMount()->Cached(*n);
    } catch (const std::exception&) {
        return -EIO;
    }
    if (cached.empty()) return -EIO;
    const int fd = ::open(cached.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    fi->keep_cache = 1;
    return 0;
}

int Read(const char*, char* buf, size_t size, off_t offset, struct fuse_file_info* fi) {
    const ssize_t got = ::pread(static_cast<int>(fi->fh), buf, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int Release(const char*, struct fuse_file_info* fi) {
    ::close(static_cast<int>(fi->fh));
    return 0;
}

}  // namespace

bool MountAvailable() { return true; }

int RunMount(const std::string& segDir, const std::string& setName, const std::string& mountPoint,
             const h::ReadKeys& keys) {
    h::SetHistory hist = h::ReadHistory(segDir, setName, true, keys);
    if (hist.backups.empty()) {
        std::fprintf(stderr, "omnikeep: no backup of the set %s in %s\n", setName.c_str(), segDir.c_str());
        return 1;
    }
    for (const auto& b : hist.backups)
        if (!b.complete)
            std::fprintf(stderr, "omnikeep: backup #%d (%s) is not complete: %s; views that need it miss its files\n",
                         b.number, b.base.c_str(), b.problem.c_str());
    std::string cache = ok::IncludeTrailingPathDelimiter(ok::EnvironmentVariable("TMPDIR").value_or("/tmp")) +
                        "omnikeep-mount-XXXXXX";
    if (!::mkdtemp(cache.data())) {
        std::fprintf(stderr, "omnikeep: cannot make a cache folder in %s\n", ok::ExtractFilePath(cache).c_str());
        return 1;
    }
    ::chmod(cache.c_str(), 0700);
    MountedHistory mounted(std::move(hist), ok::IncludeTrailingPathDelimiter(cache));
    static const fuse_operations ops = [] {
        fuse_operations o{};
        o.getattr = GetAttr;
        o.readdir = ReadDir;
        o.open = Open;
        o.read = Read;
        o.release = Release;
        return o;
    }();
    // In the foreground, on one thread (the archive readers are not shared between threads),
    // read-only. SIGINT, SIGTERM and SIGHUP end the loop, and the mount goes whatever ended it
    // (fusermount3 -u ends it from outside).
    std::vector<std::string> words{"omnikeep", "-o", "ro,default_permissions,fsname=omnikeep"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
    struct fuse* f = fuse_new(&args, &ops, sizeof ops, &mounted);
    if (!f) {
        std::fprintf(stderr, "omnikeep: fuse cannot serve the history\n");
        return 1;
    }
    if (fuse_mount(f, mountPoint.c_str()) != 0) {
        fuse_destroy(f);
        std::fprintf(stderr, "omnikeep: fuse cannot mount the history at %s\n", mountPoint.c_str());
        return 1;
    }
    struct fuse_session* se = fuse_get_session(f);
    // fuse takes a signal only where it has its default action: an inherited disposition (a
    // shell's background job ignores SIGINT) would leave the mount behind on it.
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    const bool handled = fuse_set_signal_handlers(se) == 0;
    std::fprintf(stderr, "omnikeep: serving the history of %s at %s; Ctrl-C or 'fusermount3 -u %s' ends it\n",
                 setName.c_str(), mountPoint.c_str(), mountPoint.c_str());
    const int status = handled ? fuse_loop(f) : 1;
    if (handled) fuse_remove_signal_handlers(se);
    fuse_unmount(f);
    fuse_destroy(f);
    // A loop ended by one of those signals ended as asked.
    return status == 0 || status == SIGINT || status == SIGTERM || status == SIGHUP ? 0 : 1;
}

#endif

}  // namespace okcli
