/*
 * Checks how the session's folders are found from environment variables and the user-dirs.dirs
 * file, and how a file is made executable. The parser is tested on plain strings with /home/ann as
 * the home folder. The folder functions run in the scratch session, where a test changes variables
 * through env and asks again, so their answers must follow the environment of the moment.
 */
#include "platform/desktop_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "tests/desktop/desktop_test_env.h"

namespace {

TEST(DesktopDirFromUserDirs, ReadsTheFileFormat) {
    struct Case {
        std::string text;
        std::string want;
    };
    // A value must be quoted and either absolute or start with $HOME as a whole word:
    // "$HOMEWORK/x" gives an empty result, not /home/annWORK/x. A slash at the end is dropped, and
    // the last assignment wins.
    const Case cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/ann/Desktop"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\r\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\r\n",
         "/home/ann/Schreibtisch"},
        {"XDG_DESKTOP_DIR=\"/data/desk top/\"\n", "/data/desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\"\"\n", "/home/ann/a \"b\""},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", "/home/ann"},
        {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_DESKTOP_DIR=\"relative/x\"\n", ""},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", "/home/ann/second"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ok::DesktopDirFromUserDirs(c.text, "/home/ann"), c.want) << c.text;
}

class DesktopEnvTest : public oktest::DesktopSession {};

TEST_F(DesktopEnvTest, FoldersFollowTheSession) {
    EXPECT_EQ(ok::HomeDir(), home.path());
    EXPECT_EQ(ok::UserDataDir(), home / "data");
    EXPECT_EQ(ok::UserConfigDir(), home / "config");
    EXPECT_EQ(ok::UserDesktopDir(), home / "Desktop");
    // Unset or relative folders fall back to the defaults below HOME.
    env.Unset("XDG_DATA_HOME");
    env.Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(ok::UserDataDir(), home / ".local/share");
    EXPECT_EQ(ok::UserConfigDir(), home / ".config");
    env.Set("XDG_DATA_DIRS", "/opt/share/:relative::/usr/share");
    // Of the four parts, "/opt/share/" loses its last slash, while "relative" and the empty part
    // are left out.
    EXPECT_EQ(ok::SystemDataDirs(), (std::vector<std::string>{"/opt/share", "/usr/share"}));
    env.Unset("XDG_DATA_DIRS");
    EXPECT_EQ(ok::SystemDataDirs(), (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
}

TEST_F(DesktopEnvTest, DesktopFolderFromUserDirsWithAndWithoutTheTool) {
    std::filesystem::create_directories(home / "config");
    oktest::WriteAll(home / "config/user-dirs.dirs", std::string("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"));
    EXPECT_EQ(ok::UserDesktopDir(), home / "Bureau");
    // Without xdg-user-dir on the PATH the file is read directly.
    env.Set("PATH", home / "no-tools");
    EXPECT_EQ(ok::UserDesktopDir(), home / "Bureau");
    std::filesystem::remove(home / "config/user-dirs.dirs");
    // With neither the tool nor the file, the answer is Desktop below HOME.
    EXPECT_EQ(ok::UserDesktopDir(), home / "Desktop");
}

// Finding and starting programs is tested with platform/process.h (tests/platform/process_test.cpp).

TEST_F(DesktopEnvTest, MakeExecutableFollowsReadBits) {
    const std::string f = home / "launcher.desktop";
    oktest::WriteAll(f, std::string("x"));
    ::chmod(f.c_str(), 0640);
    ASSERT_TRUE(ok::MakeExecutable(f));
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    // Execute bits follow the read bits: 0640 lets owner and group read, so these two gain execute
    // and the result is 0750. The mask removes the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0750u);
    EXPECT_FALSE(ok::MakeExecutable(home / "missing"));
}

}  // namespace
