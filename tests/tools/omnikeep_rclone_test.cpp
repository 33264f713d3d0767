// omnikeep with a destination on an rclone remote (rclone:REMOTE:PATH/), against a real WebDAV
// server on loopback that wants a user and password: backup, list, verify, a one-file restore,
// history and find read and write there; a remote that cannot be reached is told plainly; the
// password (clear or as rclone's configuration keeps it) reaches no output, log or file of ours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/process.h"
#include "tests/support/rclone_server.h"
#include "tests/tools/omnikeep_fixture.h"

namespace {

namespace fs = std::filesystem;
using oktest::CommandResult;
using oktest::RcloneServer;

class RcloneDestination : public oktest::OmnikeepCommand {
protected:
    void SetUp() override {
        if (!RcloneServer::Installed()) GTEST_SKIP() << "rclone is not installed (scripts/deps.sh installs it)";
        server = std::make_unique<RcloneServer>(tmp / "store", tmp / "rclone.conf");
        ::setenv("RCLONE_CONFIG", server->Config().c_str(), 1);
    }
    CommandResult Logged(const std::vector<std::string>& args) {
        CommandResult r = Run(args);
        seen += r.out + r.err;
        return r;
    }
    // Neither form of the password in anything the runs printed or wrote (the server's store,
    // its log and the configuration file are rclone's).
    void ExpectNoCredentials() {
        std::vector<std::string> texts{seen};
        for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
            const std::string p = e.path().string();
            if (!e.is_regular_file() || p.rfind(tmp / "store", 0) == 0 || p.rfind(server->Config(), 0) == 0) continue;
            texts.push_back(Text(p));
        }
        for (const std::string& t : texts) {
            EXPECT_EQ(t.find(RcloneServer::kPassword), std::string::npos);
            EXPECT_EQ(t.find(server->ObscuredPassword()), std::string::npos);
        }
    }

    std::unique_ptr<RcloneServer> server;
    std::string seen;
};

TEST_F(RcloneDestination, BackupListVerifyRestoreAndHistoryOnTheRemote) {
    // Over several segments: 200 KB that do not compress, in segments of 64 KiB.
    oktest::WriteAll(src + "sub/noise2.bin", oktest::RandomBytes(150000, 9));
    CommandResult r = Logged({"backup", tmp / "home.set", "rclone:t:backups/", "-v", "--segment-size", "64K"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("rclone:t:./backups/"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(tmp / "store/backups/home.001"));
    EXPECT_TRUE(fs::exists(tmp / "store/backups/home.003"));
    for (const auto& e : fs::directory_iterator(tmp / "store/backups"))
        EXPECT_EQ(e.path().filename().string().find(".omnikeep-"), std::string::npos) << e.path();

    const std::string first = "rclone:t:backups/home.001";
    r = Logged({"list", first});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("two words.txt"), std::string::npos) << r.out;
    r = Logged({"verify", first});
    EXPECT_EQ(r.status, 0) << r.err;

    const std::string to = tmp / "restored";
    r = Logged({"restore", first, "--to", to, src + "sub/two words.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(to + "/two words.txt"), "two words");
    EXPECT_FALSE(fs::exists(to + "/notes.txt"));
    r = Logged({"restore", first, "--to", to});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(oktest::ReadAll(to + "/sub/noise2.bin"), oktest::RandomBytes(150000, 9));
    EXPECT_EQ(Text(to + "/notes.txt"), Text(src + "notes.txt"));

    // Files come back onto this machine, and what is backed up lies here.
    r = Logged({"restore", first, "--to", "rclone:t:elsewhere/"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("a folder of this machine"), std::string::npos) << r.err;
    r = Logged({"backup", "rclone:t:backups/", dest});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("of this machine"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "store/elsewhere"));

    r = Logged({"history", "rclone:t:backups/home"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("home.001"), std::string::npos) << r.out;
    r = Logged({"find", "rclone:t:backups/home", "*.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("one.txt"), std::string::npos) << r.out;
    ExpectNoCredentials();
}

#ifdef OK_TESMOL
// The auto mode's destination parameter (a desktop shortcut's, a schedule's) takes a remote too,
// and makes its folder there.
TEST_F(RcloneDestination, TheAutoModeBacksUpToTheRemote) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string kept = platform ? platform : "";
    ::unsetenv("QT_QPA_PLATFORM");  // no display: the console runs it
    ::setenv("OMNIKEEP_HOME", home.c_str(), 1);
    const int status = ok::RunAndCapture({OK_TESMOL, "auto", "lzh5", "same", "subdir", "rclone:t:auto/", tmp / "home.set"},
                                         120000);
    if (!kept.empty()) ::setenv("QT_QPA_PLATFORM", kept.c_str(), 1);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::exists(tmp / "store/auto/home.001"));
    const CommandResult r = Logged({"verify", "rclone:t:auto/home.001"});
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectNoCredentials();
}
#endif

TEST_F(RcloneDestination, ARemoteThatCannotBeReachedIsToldAndNothingIsWritten) {
    server->Kill();
    CommandResult r = Logged({"backup", tmp / "home.set", "rclone:t:backups/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("rclone:t:backups/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("connection refused"), std::string::npos) << r.err;
    r = Logged({"list", "rclone:t:backups/home.001"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the remote cannot be read"), std::string::npos) << r.err;
    r = Logged({"history", "rclone:t:backups/home"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("cannot be read"), std::string::npos) << r.err;
    r = Logged({"backup", tmp / "home.set", "rclone:nosuchremote:x/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("nosuchremote"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(home + "HOME.log"));
    ExpectNoCredentials();
}

}  // namespace
