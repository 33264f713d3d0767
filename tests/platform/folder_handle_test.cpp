// Folder handles: the calls a restore puts files in place with. Nothing that is there is ever
// replaced unless asked, a symbolic link is never followed, and an unnamed file leaves nothing
// behind until it is named. Both kinds of handle meet the same cases: the native one (held by its
// descriptor) and the one that goes by path through another file system.
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/test_support.h"

namespace {

// Runs each case twice: with true on the native file system, with false through the forwarding
// one. Both work on the same real folder, so results can be checked with native calls either way.
class FolderHandleTest : public ::testing::TestWithParam<bool> {
protected:
    oktest::TempDir dir;
    oktest::ForwardingFileSystem byPath{ok::NativeFileSystem()};
    ok::FileSystem& fs() { return GetParam() ? ok::NativeFileSystem() : static_cast<ok::FileSystem&>(byPath); }
    std::string P(const std::string& name) const { return dir / name; }
    // A failed open is recorded with its reason but does not stop the test, so the caller still
    // gets the null handle.
    std::unique_ptr<ok::FolderHandle> Open() {
        std::string why;
        auto folder = fs().OpenFolder(dir.path(), why);
        EXPECT_TRUE(folder) << why;
        return folder;
    }
    // Lists through the native file system whichever handle is tested, and sorts, so a whole
    // folder can be compared with one literal list.
    std::vector<std::string> Names() {
        std::vector<ok::DirEntry> entries;
        EXPECT_TRUE(ok::NativeFileSystem().ListDirectory(dir.path(), entries));
        std::vector<std::string> names;
        for (const auto& e : entries) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_P(FolderHandleTest, CreateNewNeverOpensWhatIsThere) {
    auto folder = Open();
    oktest::WriteAll(P("kept"), std::string("old"));
    // The link's target does not exist, so an open that followed the link would succeed and create
    // "elsewhere". The check after the loop looks for that file.
    ASSERT_EQ(::symlink(P("elsewhere").c_str(), P("link").c_str()), 0);
    for (const char* name : {"kept", "link"}) {
        SCOPED_TRACE(name);
        bool exists = false;
        EXPECT_THROW(folder->CreateNew(name, exists), ok::EFCreateError);
        // The flag tells a name already taken from other failures, and it has to be set even
        // though the call throws.
        EXPECT_TRUE(exists);
    }
    EXPECT_EQ(oktest::ReadAll(P("kept")), oktest::Bytes("old"));
    EXPECT_FALSE(ok::NativeFileSystem().Exists(P("elsewhere"))) << "the link was followed";

    // Starts as true to show that a successful call writes false instead of leaving the flag
    // alone.
    bool exists = true;
    auto f = folder->CreateNew("new", exists);
    EXPECT_FALSE(exists);
    f->Write("abc", 3);
    f->Close();
    EXPECT_EQ(oktest::ReadAll(P("new")), oktest::Bytes("abc"));
}

TEST_P(FolderHandleTest, ARenameWithoutReplaceLeavesBothFiles) {
    auto folder = Open();
    oktest::WriteAll(P("from"), std::string("new"));
    oktest::WriteAll(P("to"), std::string("old"));
    bool exists = false;
    EXPECT_FALSE(folder->Rename("from", "to", false, exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(oktest::ReadAll(P("from")), oktest::Bytes("new"));
    EXPECT_EQ(oktest::ReadAll(P("to")), oktest::Bytes("old"));

    // With replacement allowed the same pair succeeds, and the listing then holds "to" alone: the
    // source name has moved, not been copied.
    EXPECT_TRUE(folder->Rename("from", "to", true, exists));
    EXPECT_EQ(oktest::ReadAll(P("to")), oktest::Bytes("new"));
    EXPECT_EQ(Names(), std::vector<std::string>{"to"});

    EXPECT_TRUE(folder->Rename("to", "free", false, exists));
    EXPECT_FALSE(exists);
    EXPECT_EQ(Names(), std::vector<std::string>{"free"});
}

TEST_P(FolderHandleTest, AChildFolderIsNeverReachedThroughALink) {
    auto folder = Open();
    oktest::TempDir outside;
    ASSERT_EQ(::symlink(outside.path().c_str(), P("linked").c_str()), 0);
    oktest::WriteAll(P("file"), std::string("x"));
    std::string why;
    // Creating is allowed here, and the link is still refused instead of being followed or
    // replaced.
    EXPECT_FALSE(folder->OpenChild("linked", true, why));
    EXPECT_NE(why.find("is a symbolic link"), std::string::npos) << why;
    EXPECT_FALSE(folder->OpenChild("file", true, why));
    EXPECT_NE(why.find("is not a folder"), std::string::npos) << why;
    // Without permission to create, a missing child gives null and the folder is not made.
    EXPECT_FALSE(folder->OpenChild("missing", false, why));
    EXPECT_FALSE(ok::NativeFileSystem().Exists(P("missing")));

    auto made = folder->OpenChild("made", true, why);
    ASSERT_TRUE(made) << why;
    // A child's path ends with a slash, so a name can be appended to it directly.
    EXPECT_EQ(made->Path(), P("made") + "/");
    EXPECT_TRUE(ok::NativeFileSystem().DirectoryExists(P("made")));
}

TEST_P(FolderHandleTest, AnUnnamedFileShowsOnlyOnceNamedAndNeverOverAnother) {
    auto folder = Open();
    oktest::WriteAll(P("taken"), std::string("old"));
    std::unique_ptr<ok::FileStream> unnamed = folder->CreateUnnamed();
    // The by-path handle must return null, so callers need another way to write there, such as a
    // file with a name from the start.
    if (!GetParam()) {
        EXPECT_FALSE(unnamed) << "a folder known by path only has no unnamed files";
        return;
    }
    // Even a native handle may return null, because not every file system supports unnamed files;
    // that is a skip, not a failure.
    if (!unnamed) GTEST_SKIP() << "this file system makes no unnamed files";
    unnamed->Write("new", 3);
    // Data has been written, yet the listing still shows only the file that was there before.
    EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
    bool exists = false;
    EXPECT_FALSE(folder->Name(*unnamed, "taken", exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(oktest::ReadAll(P("taken")), oktest::Bytes("old"));
    // A refused name leaves the stream usable: the same unnamed file can be given another name,
    // and its data comes with it.
    EXPECT_TRUE(folder->Name(*unnamed, "given", exists));
    unnamed->Close();
    EXPECT_EQ(oktest::ReadAll(P("given")), oktest::Bytes("new"));

    // One closed without a name is gone.
    unnamed = folder->CreateUnnamed();
    ASSERT_TRUE(unnamed);
    unnamed->Write("lost", 4);
    unnamed->Close();
    EXPECT_EQ(Names(), (std::vector<std::string>{"given", "taken"}));
}

// A folder with a default ACL gives new files the ACL's permissions, not the umask's: a file made
// read-only there keeps whatever the folder's ACL withholds from others.
TEST_P(FolderHandleTest, AReadOnlyFileKeepsThePermissionsTheFoldersACLGave) {
    // The default ACL owner rwx, group r-x, others nothing, in the system's binary form.
    struct Entry {
        uint16_t tag, perm;
        uint32_t id;
    };
    const uint32_t version = 2;
    const Entry entries[] = {{0x01, 7, ~0u}, {0x04, 5, ~0u}, {0x20, 0, ~0u}};
    std::vector<uint8_t> acl(sizeof version + sizeof entries);
    std::memcpy(acl.data(), &version, sizeof version);
    std::memcpy(acl.data() + sizeof version, entries, sizeof entries);
    if (::setxattr(dir.path().c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    // This mask alone would leave others read access, so a file without it shows that the default
    // ACL decided the mode. The mask is shared by the whole process, hence the restore below.
    const mode_t mask = ::umask(022);
    auto folder = Open();
    bool exists = false;
    auto f = folder->CreateNew("private", exists);
    struct stat made {};
    ASSERT_EQ(::stat(P("private").c_str(), &made), 0);
    ASSERT_EQ(made.st_mode & 07, 0u) << "the ACL withholds the file from others";
    // A handle may be unable to set attributes itself; the change is then made by path.
    EXPECT_TRUE(f->SetAttributes(ok::faReadOnly) || ok::NativeFileSystem().SetFileAttributes(P("private"), ok::faReadOnly));
    f->Close();
    ::umask(mask);
    struct stat now {};
    ASSERT_EQ(::stat(P("private").c_str(), &now), 0);
    // Only write bits may go. A file made as 0640 must end as 0440; 0444 would open it to others,
    // whom the ACL shut out.
    EXPECT_EQ(now.st_mode & 07777, made.st_mode & 07777 & ~0222u);
}

INSTANTIATE_TEST_SUITE_P(Handles, FolderHandleTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two runs, so a failure shows which kind of handle it came
                             // from.
                             return std::string(info.param ? "Native" : "ByPath");
                         });

}  // namespace
