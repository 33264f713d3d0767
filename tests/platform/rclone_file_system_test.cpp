// Remote paths (rclone:REMOTE:PATH): which texts are remote paths, their one spelling, the
// argument rclone gets, and rclone's messages made fit to show.
#include "platform/rclone_file_system.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

TEST(RemotePath, WhichTextsAreRemotePaths) {
    struct Case {
        const char* text;
        bool remote;
    } cases[] = {
        {"rclone:t:", true},
        {"rclone:t:backups/", true},
        {"rclone:my remote.2:/srv/b/", true},
        {"rclone:s3_x-y:bucket/p", true},
        {"rclone:", false},
        {"rclone::path", false},             // no remote name
        {"rclone:-x:path", false},           // would read as an option of rclone's
        {"rclone: x:path", false},
        {"rclone::sftp,host=h:path", false}, // rclone's on-the-fly remotes are not taken
        {"rclone:a,b:path", false},
        {"rclone:nocolon", false},
        {"/home/ann/rclone:t:x", false},
        {"./rclone:t:x", false},
        {"RCLONE:t:x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ok::IsRemoteDestination(c.text), c.remote) << c.text;
}

TEST(RemotePath, OneSpellingAndRcloneArgument) {
    struct Case {
        const char* text;
        const char* normal;
        const char* argument;
    } cases[] = {
        {"rclone:t:", "rclone:t:./", "t:"},
        {"rclone:t:.", "rclone:t:./", "t:"},
        {"rclone:t:backups", "rclone:t:./backups", "t:backups"},
        {"rclone:t:backups/", "rclone:t:./backups/", "t:backups/"},
        {"rclone:t:a//b/./c/../d/", "rclone:t:./a/b/d/", "t:a/b/d/"},
        {"rclone:t:../../x", "rclone:t:./x", "t:x"},  // ".." stays within the remote's folder
        {"rclone:t:/srv/b/", "rclone:t:/srv/b/", "t:/srv/b/"},
        {"rclone:t:/", "rclone:t:/", "t:/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ok::NormalizeRemotePath(c.text), c.normal) << c.text;
        EXPECT_EQ(ok::ExpandFileName(c.text), c.normal) << c.text;
        EXPECT_EQ(ok::RcloneArgument(c.normal), c.argument) << c.text;
    }
    // A name in the remote's own folder keeps its folder part apart from the remote's name.
    const std::string root = ok::NormalizeRemotePath("rclone:t:");
    EXPECT_EQ(ok::ExtractFilePath(root + "home.001"), root);
    EXPECT_EQ(ok::RcloneArgument(root + "home.001"), "t:home.001");
    EXPECT_EQ(ok::RemoteNameOf(root), "t:");
    EXPECT_EQ(ok::NormalizeRemotePath("/home/ann/"), "/home/ann/");
}

TEST(RemotePath, RcloneMessagesKeepNoPassword) {
    const std::string err =
        "2027/01/04 15:28:04 NOTICE: Config file \"/root/.config/rclone/rclone.conf\" not found - using defaults\n"
        "2027/01/04 15:31:26 ERROR : Attempt 1/3 failed with 1 errors and: Put \"https://ann:s3cret@dav.example/b/x\": "
        "dial tcp 127.0.0.1:9: connect: connection refused\n"
        "2027/01/04 15:31:26 Failed to rcat: Put \"https://ann:s3cret@dav.example/b/x\": connection refused\n";
    const std::string shown = ok::CleanRcloneMessage(err);
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("NOTICE"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Failed to rcat"), std::string::npos) << shown;
    EXPECT_NE(shown.find("connection refused"), std::string::npos) << shown;
    EXPECT_EQ(ok::CleanRcloneMessage(""), "rclone gave no reason");
}

}  // namespace
