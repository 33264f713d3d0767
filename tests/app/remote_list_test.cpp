// The remotes of rclone and their folders, from a stand-in rclone on PATH: what is listed, what
// is not (a failing, a slow or a missing rclone), and the destination texts rclone:REMOTE:PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/remote_list.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using namespace ok;

namespace {

// A stand-in rclone with the given shell body, first on PATH while the object lives.
class FakeRclone {
public:
    // The script's folder goes in front of the old PATH rather than replacing it, so the script
    // can still find sleep and other programs.
    explicit FakeRclone(const std::string& body) {
        fs::create_directories(tmp / "bin");
        oktest::WriteAll(tmp / "bin/rclone", "#!/bin/sh\n" + body);
        fs::permissions(tmp / "bin/rclone", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid afterwards.
        old_ = path ? path : "";
        setenv("PATH", (tmp / "bin:" + old_).c_str(), 1);
    }
    // The body runs before the members are destroyed, so PATH stops naming the folder before tmp
    // goes.
    ~FakeRclone() { setenv("PATH", old_.c_str(), 1); }

private:
    oktest::TempDir tmp;
    std::string old_;
};

// The script answers only to these exact arguments and fails on others, so the test also fixes how
// rclone is called. A carriage return and the closing colon are cut from a remote's name; the
// blank line and "odd", which has no colon, are skipped.
TEST(RemoteList, RemotesAndFoldersAsRcloneListsThem) {
    FakeRclone rclone("case \"$1|$2|$3\" in\n"
                      "'listremotes||') printf 'nas:\\r\\nmy box:\\n\\nodd\\n' ;;\n"
                      "'lsf|--dirs-only|nas:a b/') printf 'zeta/\\nAlpha/\\nmid/\\n' ;;\n"
                      "*) exit 1 ;;\n"
                      "esac\n");
    EXPECT_EQ(ListRcloneRemotes(), (std::vector<std::string>{"nas", "my box"}));
    // Folder names lose their closing slash and come back sorted, not in rclone's order.
    EXPECT_EQ(ListRemoteFolders("nas", "a b/"), (std::vector<std::string>{"Alpha", "mid", "zeta"}));
    // A failed listing gives no value, which keeps it apart from a folder that is simply empty.
    EXPECT_EQ(ListRemoteFolders("nas", "missing/"), std::nullopt);
    EXPECT_EQ(ListRemoteFolders("-x", ""), std::nullopt);  // never taken for an option of rclone's
}

TEST(RemoteList, ASlowOrMissingRcloneGivesNothing) {
    {
        FakeRclone rclone("sleep 20\necho 'late:'\n");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(ListRcloneRemotes(300).empty());
        EXPECT_EQ(ListRemoteFolders("nas", "", 300), std::nullopt);
        // Two calls with a limit of 300 ms each must end well before even one 20-second sleep
        // would.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
    oktest::TempDir empty;
    const char* path = std::getenv("PATH");
    const std::string old = path ? path : "";
    // PATH now names just an empty folder, so no rclone can be found, not even one installed on
    // the machine.
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_TRUE(ListRcloneRemotes().empty());
    EXPECT_EQ(ListRemoteFolders("nas", ""), std::nullopt);
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this line and later
    // tests get their PATH back.
    setenv("PATH", old.c_str(), 1);
}

// The remote's name runs up to the colon after it, and must not be empty. In the path a leading ./
// is dropped and a missing closing slash is added, so "in there" becomes "in there/".
TEST(RemoteList, DestinationTexts) {
    struct Case {
        const char* text;
        bool remote;
        const char* name;
        const char* path;
    } cases[] = {
        {"rclone:nas:", true, "nas", ""},
        {"rclone:nas:./", true, "nas", ""},
        {"rclone:nas:./backups/", true, "nas", "backups/"},
        {"rclone:nas:backups/laptop/", true, "nas", "backups/laptop/"},
        {"rclone:my box:in there", true, "my box", "in there/"},
        {"rclone:nas", false, "", ""},
        {"rclone::x/", false, "", ""},
        {"/home/ann/rclone:nas:", false, "", ""},
        {"nas:backups/", false, "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<RemoteFolder> f = RemoteFolderOf(c.text);
        ASSERT_EQ(f.has_value(), c.remote) << c.text;
        // For the texts that are no remote the check above has already passed, and there is
        // nothing to look into.
        if (!f) continue;
        EXPECT_EQ(f->remote, c.name) << c.text;
        EXPECT_EQ(f->path, c.path) << c.text;
        // Writing the folder as text and reading it again must give the same path.
        EXPECT_EQ(RemoteFolderOf(RemoteDestinationText(*f))->path, f->path) << c.text;
    }
    EXPECT_EQ(RemoteDestinationText({"nas", "backups/"}), "rclone:nas:backups/");
    EXPECT_EQ(ParentRemotePath("a/b/"), "a/");
    EXPECT_EQ(ParentRemotePath("a/"), "");
    // The top of a remote is its own parent, so going up from there stays put.
    EXPECT_EQ(ParentRemotePath(""), "");
}

}  // namespace
