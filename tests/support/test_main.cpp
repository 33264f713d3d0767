// The main of every test program. Before any test runs it points HOME, the XDG folders,
// OMNIKEEP_HOME and TMPDIR into a folder of the build tree and selects Qt's offscreen platform,
// so that no test touches the real home folder or needs a display, however the program is run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    const std::string home = OK_TEST_HOME;
    const std::pair<const char*, std::string> folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + "/config"},
        {"XDG_DATA_HOME", home + "/data"},
        {"XDG_CACHE_HOME", home + "/cache"},
        {"XDG_RUNTIME_DIR", home + "/runtime"},
        {"OMNIKEEP_HOME", home + "/omnikeep"},
        {"TMPDIR", home + "/tmp"},
    };
    for (const auto& [name, value] : folders) {
        std::error_code ec;
        std::filesystem::create_directories(value, ec);
        setenv(name, value.c_str(), 1);
    }
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
