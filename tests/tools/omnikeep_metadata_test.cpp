// A backup and restore bring back the tree a Linux user had (modes, owners, nanosecond times,
// links, empty folders, hard links), a base-format reader that knows no extension still reads every
// file, and the strong checksum catches what the byte sum cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file_system.h"
#include "segment/seg_archiver.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using oktest::CommandResult;

constexpr uid_t kNobody = 65534;

// What the restore must give back of one name, as rsync -a --itemize-changes compares it.
struct Shown {
    std::string kind;  // f d l
    unsigned mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    int64_t mtimeNs = 0;  // not compared for links' own times where the system cannot set them
    std::string content;  // a file's bytes, a link's target
    std::string linkedTo; // for the second name of a hard link: the first name
    std::string xattrs;   // every extended attribute, sorted, as name=size
    bool operator==(const Shown& o) const {
        return kind == o.kind && mode == o.mode && uid == o.uid && gid == o.gid && mtimeNs == o.mtimeNs &&
               content == o.content && linkedTo == o.linkedTo && xattrs == o.xattrs;
    }
};

std::string Describe(const Shown& s) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", s.mode);
    return s.kind + " " + mode + " " + std::to_string(s.uid) + ":" + std::to_string(s.gid) + " t=" +
           std::to_string(s.mtimeNs) + " [" + s.content + "]" + (s.linkedTo.empty() ? "" : " =" + s.linkedTo) +
           (s.xattrs.empty() ? "" : " {" + s.xattrs + "}");
}

// Every name below root (not root itself), by its relative path.
std::map<std::string, Shown> Snapshot(const std::string& root) {
    std::map<std::string, Shown> out;
    std::map<std::pair<dev_t, ino_t>, std::string> firstName;
    std::vector<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        names.push_back(it->path().string().substr(root.size() + 1));
    std::sort(names.begin(), names.end());
    for (const auto& rel : names) {
        const std::string path = root + "/" + rel;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        Shown s;
        s.mode = st.st_mode & 07777;
        s.uid = st.st_uid;
        s.gid = st.st_gid;
        s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        char names[4096];
        const ssize_t n = ::llistxattr(path.c_str(), names, sizeof names);
        std::vector<std::string> xs;
        for (ssize_t at = 0; n > 0 && at < n;) {
            const std::string name(names + at);
            at += static_cast<ssize_t>(name.size()) + 1;
            char value[4096];
            const ssize_t v = ::lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
            xs.push_back(name + "=" + std::string(value, v > 0 ? static_cast<size_t>(v) : 0));
        }
        std::sort(xs.begin(), xs.end());
        for (const auto& x : xs) s.xattrs += x + ";";
        if (S_ISLNK(st.st_mode)) {
            s.kind = "l";
            s.mode = 0;  // Linux keeps none of its own
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            s.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            s.kind = "d";
        } else {
            s.kind = "f";
            const auto bytes = oktest::ReadAll(path);
            s.content.assign(bytes.begin(), bytes.end());
            if (st.st_nlink > 1) {
                const auto [at, fresh] = firstName.emplace(std::make_pair(st.st_dev, st.st_ino), rel);
                if (!fresh) s.linkedTo = at->second;
            }
        }
        out[rel] = s;
    }
    return out;
}

std::string Differences(const std::map<std::string, Shown>& want, const std::map<std::string, Shown>& got) {
    std::string d;
    for (const auto& [rel, w] : want) {
        const auto it = got.find(rel);
        if (it == got.end()) d += "missing " + rel + "\n";
        else if (!(it->second == w)) d += rel + ": want " + Describe(w) + ", got " + Describe(it->second) + "\n";
    }
    for (const auto& [rel, g] : got)
        if (!want.count(rel)) d += "extra " + rel + "\n";
    return d;
}

void SetTime(const std::string& path, int64_t sec, long nsec) {
    struct timespec t[2];
    t[0].tv_sec = sec;
    t[0].tv_nsec = nsec;
    t[1] = t[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class MetadataRoundTrip : public ::testing::Test {
protected:
    oktest::TempDir tmp;
    std::string src, dest, home, restored;
    bool xattrsKept = false;

    void SetUp() override {
        src = tmp / "src";
        dest = tmp / "dest/";
        home = tmp / "home/";
        restored = tmp / "restored";
        for (const auto& d : {dest, home}) fs::create_directories(d);
    }

    // The tree of the issue: modes 600/644/755/700, a file link, a folder link, a dangling link, an
    // empty folder, a hard-linked pair, nanosecond times; owner (uid, gid) for every name.
    void MakeTree(uid_t uid, gid_t gid, bool withStranger) {
        auto file = [&](const std::string& rel, const std::string& text, mode_t mode) {
            oktest::WriteAll(src + "/" + rel, text);
            ASSERT_EQ(::chmod((src + "/" + rel).c_str(), mode), 0);
        };
        fs::create_directories(src + "/private");
        fs::create_directories(src + "/empty");
        file("secret.key", "the key", 0600);
        file("plain.txt", "plain text\n", 0644);
        file("run.sh", "#!/bin/sh\necho hi\n", 0755);
        file("private/inner.txt", "inside", 0640);
        file("setuid.bin", "runs as its owner", 04755);
        file("twin-a", "one file, two names", 0644);
        ASSERT_EQ(::link((src + "/twin-a").c_str(), (src + "/twin-b").c_str()), 0);
        ASSERT_EQ(::symlink("plain.txt", (src + "/to-file").c_str()), 0);
        ASSERT_EQ(::symlink("private", (src + "/to-folder").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere/at all", (src + "/dangling").c_str()), 0);
        if (withStranger) file("stranger.txt", "owned by a user this system does not know", 0640);
        for (const auto& p : fs::recursive_directory_iterator(src)) {
            ASSERT_EQ(::lchown(p.path().c_str(), uid, gid), 0) << p.path();
        }
        if (withStranger) {
            ASSERT_EQ(::lchown((src + "/stranger.txt").c_str(), 4321, 4322), 0);
            // An extended attribute and a POSIX ACL (the kernel's binary form: version 2, then
            // tag, permissions, id: the owner rw, user 4321 r, the group r, the mask r, others
            // nothing), where the file system takes them.
            const std::string note = "kept with the file";
            if (::setxattr((src + "/plain.txt").c_str(), "user.note", note.data(), note.size(), 0) == 0) xattrsKept = true;
            std::vector<uint8_t> acl;
            auto put = [&](uint32_t v, int n) {
                for (int i = 0; i < n; ++i) acl.push_back(static_cast<uint8_t>(v >> (8 * i)));
            };
            put(2, 4);
            for (const auto& [tag, perm, id] : std::vector<std::tuple<uint16_t, uint16_t, uint32_t>>{
                     {0x01, 6, 0xFFFFFFFF}, {0x02, 4, 4321}, {0x04, 4, 0xFFFFFFFF}, {0x10, 4, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF}}) {
                put(tag, 2);
                put(perm, 2);
                put(id, 4);
            }
            ::setxattr((src + "/private/inner.txt").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0);
        }
        ASSERT_EQ(::lchown(src.c_str(), uid, gid), 0);
        // After the owner, which clears the set-id bits.
        ASSERT_EQ(::chmod((src + "/setuid.bin").c_str(), 04755), 0);
        // Times last, deepest first; each with nanoseconds.
        int64_t t = 1577934245;
        long ns = 123456789;
        for (const char* rel : {"secret.key", "plain.txt", "run.sh", "private/inner.txt", "setuid.bin", "twin-a",
                                "to-file", "to-folder", "dangling", "empty", "private"}) {
            SetTime(src + "/" + rel, t, ns);
            t += 3601;
            ns += 111111111 % 1000000000;
            ns %= 1000000000;
        }
        if (withStranger) SetTime(src + "/stranger.txt", 1000000000, 1);
        ASSERT_EQ(::chmod((src + "/private").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((src + "/empty").c_str(), 0750), 0);
        SetTime(src + "/private", 1600000000, 999999999);
        SetTime(src + "/empty", 1600000001, 5);
        oktest::WriteAll(tmp / "meta.set", src + "/*.*\r\n");
    }

    CommandResult Omnikeep(const std::vector<std::string>& args, bool unprivileged) {
        oktest::OmnikeepProcess p(args, home, tmp.path(), nullptr, [unprivileged] {
            if (!unprivileged || ::geteuid() != 0) return;
            const gid_t nogroup = kNobody;
            if (::setgroups(1, &nogroup) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(99);
        });
        return p.Wait();
    }
};

TEST_F(MetadataRoundTrip, ARestoreGivesBackTheTreeFieldByField) {
    if (::geteuid() != 0) GTEST_SKIP() << "owners can only be given away as root";
    MakeTree(1000, 1000, true);
    const auto before = Snapshot(src);
    if (xattrsKept) {
        EXPECT_NE(before.at("plain.txt").xattrs.find("user.note=kept with the file"), std::string::npos);
    }

    const CommandResult b = Omnikeep({"backup", tmp / "meta.set", dest}, false);
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    const CommandResult r = Omnikeep({"restore", dest + "meta.001", "--to", restored}, false);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Differences(before, Snapshot(restored)), "");
    EXPECT_EQ(Snapshot(src).size(), before.size());  // the backup changed nothing

    // Every link, folder and mode is in the listing.
    const CommandResult l = Omnikeep({"list", "-v", dest + "meta.001"}, false);
    ASSERT_EQ(l.status, 0) << l.err;
    for (const char* line : {"-rw------- ", "-rwsr-xr-x ", "drwx------ ", "drwxr-x--- ", "/dangling -> nowhere/at all",
                             "/to-folder -> private", "4321/4322"})
        EXPECT_NE(l.out.find(line), std::string::npos) << line << "\n" << l.out;
    // The same in JSON: each file's kind, mode and owner; with -v each link and folder too.
    const CommandResult j = Omnikeep({"list", "--json", "-v", dest + "meta.001"}, false);
    ASSERT_EQ(j.status, 0) << j.err;
    for (const std::string field : {"\"kind\":\"file\",\"mode\":\"0600\"", "\"mode\":\"4755\"", "\"uid\":4321,\"gid\":4322",
                                    "\"type\":\"symlink\"", "\"link_target\":\"nowhere/at all\"", "\"type\":\"folder\"",
                                    ".123456789Z\""})
        EXPECT_NE(j.out.find(field), std::string::npos) << field << "\n" << j.out;
}

TEST_F(MetadataRoundTrip, UnprivilegedTheOwnerStaysTheRestorersAndSetIdBitsGo) {
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        uid = gid = kNobody;
        oktest::ShareWithEveryone(tmp.path());
    }
    MakeTree(uid, gid, false);
    auto want = Snapshot(src);
    want["setuid.bin"].mode = 0755;  // set-uid only when restoring as root
    const CommandResult b = Omnikeep({"backup", tmp / "meta.set", dest}, true);
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    fs::create_directories(restored);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(restored.c_str(), kNobody, kNobody), 0);
    }
    const CommandResult r = Omnikeep({"restore", dest + "meta.001", "--to", restored}, true);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Differences(want, Snapshot(restored)), "");
}

// The bytes of the segment read with nothing but sections 1 to 3 of docs/format.md, for the
// stored method: every file the scan lists name comes out of its archive with its bytes, and the
// extension's entries are never among them.
std::map<std::string, std::string> ReadWithoutTheExtension(const std::vector<uint8_t>& segment) {
    std::map<std::string, std::string> files;
    size_t at = 8;  // the segment ID header
    auto u16 = [&](size_t p) { return static_cast<uint32_t>(segment[p] | segment[p + 1] << 8); };
    auto u32 = [&](size_t p) { return u16(p) | u16(p + 2) << 16; };
    EXPECT_EQ(std::string(segment.begin(), segment.begin() + 4), "SSeg");
    EXPECT_EQ(std::string(segment.begin() + at, segment.begin() + at + 4), "SHdr");
    const uint32_t count = u16(at + 6);
    at += 21;
    // The first entry of an archive, as a base reader takes the scan list.
    auto firstEntry = [&](size_t archive) {
        const size_t e = archive + 21;
        const uint32_t nameLength = u16(e);
        const uint32_t expanded = u32(e + 8);
        EXPECT_EQ(segment[e + 16], 0) << "stored";
        const size_t data = e + 25 + nameLength;
        return std::string(segment.begin() + static_cast<std::ptrdiff_t>(data),
                           segment.begin() + static_cast<std::ptrdiff_t>(data + expanded));
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> scans;  // base folder, names
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(std::string(segment.begin() + at, segment.begin() + at + 4), "Scan");
        const uint32_t templateLength = u16(at + 6);
        const uint32_t recordLength = u32(at + 9);
        const uint32_t listSize = u32(at + 13);
        std::string tmpl(segment.begin() + at + 17, segment.begin() + at + 17 + templateLength);
        at += 17 + templateLength;
        std::vector<std::string> names;
        if (listSize > 0) {
            const std::string list = firstEntry(at);
            for (size_t r = 0; r < list.size(); r += recordLength) {
                std::string name = list.substr(r, recordLength);
                while (!name.empty() && name.back() == ' ') name.pop_back();
                names.push_back(name);
            }
        }
        at += listSize;
        scans.push_back({tmpl.substr(0, tmpl.rfind('\\') + 1), names});
    }
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(std::string(segment.begin() + at, segment.begin() + at + 4), "SArc");
        const uint32_t size = u32(at + 12);
        const size_t archive = at + 16;
        const std::set<std::string> wanted(scans[i].second.begin(), scans[i].second.end());
        for (size_t e = archive + 21; e + 25 <= archive + size;) {
            const uint32_t nameLength = u16(e);
            const uint32_t expanded = u32(e + 8);
            const uint32_t coded = u32(e + 12);
            const std::string name(segment.begin() + e + 25, segment.begin() + e + 25 + nameLength);
            if (wanted.count(name)) {
                EXPECT_EQ(segment[e + 16], 0) << "stored";
                const size_t data = e + 25 + nameLength;
                files[scans[i].first + name] = std::string(segment.begin() + static_cast<std::ptrdiff_t>(data),
                                                           segment.begin() + static_cast<std::ptrdiff_t>(data + expanded));
            }
            e += 25 + nameLength + coded;
        }
        at = archive + size;
    }
    return files;
}

TEST_F(MetadataRoundTrip, AReaderThatKnowsNoExtensionStillReadsEveryFile) {
    MakeTree(::geteuid(), ::getegid(), false);
    const CommandResult b = Omnikeep({"backup", tmp / "meta.set", dest, "--method", "none"}, false);
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    const std::vector<uint8_t> segment = oktest::ReadAll(dest + "meta.001");
    // The extension is there ...
    const std::string bytes(segment.begin(), segment.end());
    EXPECT_NE(bytes.find("OKXt"), std::string::npos);
    // ... and a base reader sees exactly the regular files, each with its bytes.
    std::map<std::string, std::string> want;
    for (const char* rel : {"secret.key", "plain.txt", "run.sh", "private/inner.txt", "setuid.bin", "twin-a", "twin-b"}) {
        const auto b = oktest::ReadAll(src + "/" + rel);
        std::string stored = src + "/" + rel;
        std::replace(stored.begin(), stored.end(), '/', '\\');
        want[stored] = std::string(b.begin(), b.end());
    }
    EXPECT_EQ(ReadWithoutTheExtension(segment), want);
}

// Swapping two bytes of a stored file (or two equal-sized pieces of two files) keeps every byte
// sum; the strong checksum tells it, to verify and to restore.
TEST_F(MetadataRoundTrip, SwappedBytesFailVerifyAndRestore) {
    fs::create_directories(src);
    oktest::WriteAll(src + "/alphabet.txt", std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    oktest::WriteAll(src + "/digits.txt", std::string("0123456789"));
    oktest::WriteAll(tmp / "meta.set", src + "/*.*\r\n");
    ASSERT_EQ(Omnikeep({"backup", tmp / "meta.set", dest, "--method", "none"}, false).status, 0);
    ASSERT_EQ(Omnikeep({"verify", dest + "meta.001"}, false).status, 0);
    std::vector<uint8_t> segment = oktest::ReadAll(dest + "meta.001");
    const std::string text(segment.begin(), segment.end());
    const size_t at = text.rfind("ABCDEFGHIJ");
    ASSERT_NE(at, std::string::npos);
    std::swap(segment[at + 3], segment[at + 4]);
    oktest::WriteAll(dest + "meta.001", segment);
    const CommandResult v = Omnikeep({"verify", dest + "meta.001"}, false);
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.out.find("alphabet.txt: The strong checksum does not match: the file is damaged"), std::string::npos)
        << v.out;
    EXPECT_NE(v.out.find("1 file sound, 1 not sound"), std::string::npos) << v.out;
    const CommandResult r = Omnikeep({"restore", dest + "meta.001", "--to", restored}, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(restored + "/alphabet.txt"));
    EXPECT_TRUE(fs::exists(restored + "/digits.txt"));
}

// A set line means what it says: a folder named without a mask takes its files; a line that names
// nothing is named and ends the run with the left-out status.
struct SetLineCase {
    const char* line;  // "D" stands for the source folder
    int files;
    int status;
    const char* said;
};

TEST_F(MetadataRoundTrip, SetLinesTakeWhatTheyName) {
    fs::create_directories(src + "/sub");
    oktest::WriteAll(src + "/a.txt", std::string("a"));
    oktest::WriteAll(src + "/README", std::string("r"));
    oktest::WriteAll(src + "/sub/b.txt", std::string("b"));
    const SetLineCase cases[] = {
        {"D", 3, 0, "3 files"},
        {"D/", 3, 0, "3 files"},
        {"D/*", 3, 0, "3 files"},
        {"D/*.*", 3, 0, "3 files"},
        {"D/*.txt", 2, 0, "2 files"},
        {"D/*.zzz", 0, 1, "Nothing matched D/*.zzz"},
    };
    for (const auto& c : cases) {
        std::string line = c.line;
        line.replace(0, 1, src);
        std::string said = c.said;
        if (said.find('D') != std::string::npos) said.replace(said.find('D'), 1, src);
        fs::remove_all(dest);
        fs::create_directories(dest);
        oktest::WriteAll(tmp / "meta.set", line + "\r\n");
        const CommandResult dry = Omnikeep({"backup", tmp / "meta.set", dest, "--dry-run"}, false);
        EXPECT_EQ(dry.status, c.status) << line << dry.out << dry.err;
        const CommandResult b = Omnikeep({"backup", tmp / "meta.set", dest}, false);
        EXPECT_EQ(b.status, c.status) << line << b.out << b.err;
        EXPECT_NE((b.out + b.err).find(said), std::string::npos) << line << "\n" << b.out << b.err;
        EXPECT_NE(dry.out.find(c.files == 0 ? said : std::to_string(c.files) + " files"), std::string::npos)
            << line << "\n" << dry.out;
        if (c.files == 0) continue;
        const CommandResult l = Omnikeep({"list", dest + "meta.001"}, false);
        EXPECT_EQ(static_cast<int>(std::count(l.out.begin(), l.out.end(), '\n')), c.files) << line << l.out;
    }
}

}  // namespace

namespace {

// A file the scan list names but the backup left out while making the archive (here: 2 GiB or
// larger, as a sparse file) is recorded so in the archive: verify, list and restore name it as
// left out when the backup was made and keep the exit status of a sound archive.
TEST_F(MetadataRoundTrip, AFileLeftOutWhileArchivingIsNoDamage) {
    fs::create_directories(src);
    oktest::WriteAll(src + "/small.txt", std::string("small"));
    {
        const int fd = ::open((src + "/huge.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, int64_t{3} << 30), 0);
        ::close(fd);
    }
    oktest::WriteAll(tmp / "meta.set", src + "/*.*\r\n");
    const CommandResult b = Omnikeep({"backup", tmp / "meta.set", dest}, false);
    EXPECT_EQ(b.status, 1) << b.out << b.err;  // the backup itself says it left a file out
    const std::string said = src + "/huge.img: left out when the backup was made: Cannot store";
    const CommandResult v = Omnikeep({"verify", dest + "meta.001"}, false);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
    EXPECT_NE(v.out.find("LEFT OUT " + said), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("1 file sound, 0 not sound"), std::string::npos) << v.out;
    const CommandResult l = Omnikeep({"list", dest + "meta.001"}, false);
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_NE(l.err.find(said), std::string::npos) << l.err;
    const CommandResult r = Omnikeep({"restore", dest + "meta.001", "--to", restored}, false);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(restored + "/small.txt"));
    EXPECT_FALSE(fs::exists(restored + "/huge.img"));
}

}  // namespace

namespace {

// An archive without the extension (older ones, ones made elsewhere) restores as before, with the
// permissions a new file gets under the umask, never wider: a 600 file comes back as the umask
// makes files, and a read-only one with no write bit at all.
TEST_F(MetadataRoundTrip, WithoutTheExtensionTheUmaskRulesAndReadOnlyHolds) {
    fs::create_directories(src);
    oktest::WriteAll(src + "/private.txt", std::string("private"));
    oktest::WriteAll(src + "/frozen.txt", std::string("frozen"));
    ASSERT_EQ(::chmod((src + "/private.txt").c_str(), 0600), 0);
    ASSERT_TRUE(ok::Fs().SetFileAttributes(src + "/frozen.txt", ok::faReadOnly | ok::faArchive));
    {
        ok::TSegBuilder b;
        b.SegPopUp = false;
        b.WriteExtension = false;
        b.SetSegDir(dest);
        b.SetSegBaseName("plain");
        b.SetSegTmpDir(tmp.path());
        ok::TSegArcList arcs(1);
        arcs[0].Template = src + "/*.*";
        arcs[0].BaseDir = src + "/";
        arcs[0].BuildMode = ok::bmRecursive;
        arcs[0].FileList = {src + "/private.txt", src + "/frozen.txt"};
        b.SegCompressArcList(arcs, ok::coLZH5);
    }
    const std::vector<uint8_t> bytes = oktest::ReadAll(dest + "plain.001");
    ASSERT_EQ(std::string(bytes.begin(), bytes.end()).find("OKXt"), std::string::npos);  // no extension
    const mode_t mask = ::umask(022);
    ::umask(mask);
    const CommandResult r = Omnikeep({"restore", dest + "plain.001", "--to", restored}, false);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((restored + "/private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    ASSERT_EQ(::stat((restored + "/frozen.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u & ~mask);
}

}  // namespace

namespace {

// Every file of the backup lies in one subfolder, beside an empty folder and a link: a restore
// of everything brings back the tree the set line named, not only the subfolder's.
TEST_F(MetadataRoundTrip, EmptyFoldersAndLinksBesideTheFilesComeBackToo) {
    fs::create_directories(src + "/only/deeper");
    fs::create_directories(src + "/nothing here");
    oktest::WriteAll(src + "/only/deeper/x.txt", std::string("x"));
    ASSERT_EQ(::symlink("only/deeper", (src + "/shortcut").c_str()), 0);
    SetTime(src + "/nothing here", 1500000000, 42);
    SetTime(src + "/only", 1500000001, 43);
    oktest::WriteAll(tmp / "meta.set", src + "/*.*\r\n");
    const auto before = Snapshot(src);
    ASSERT_EQ(Omnikeep({"backup", tmp / "meta.set", dest}, false).status, 0);
    const CommandResult r = Omnikeep({"restore", dest + "meta.001", "--to", restored}, false);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Differences(before, Snapshot(restored)), "");
}

}  // namespace
