// The core starts with the program folder known, so that nothing it writes can land in whatever
// the current folder happens to be.
#include "app/app_core.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(AppCore, KnowsItsProgramFolderFromTheStart) {
    ok::ConsoleUserInterface ui;
    ok::AppCore core(ui);
    const char* home = std::getenv("OMNIKEEP_HOME");
    ASSERT_NE(home, nullptr) << "the test main points OMNIKEEP_HOME into the build tree";
    EXPECT_EQ(core.state.ProgramDir, std::string(home) + "/");
    EXPECT_EQ(core.SegBuilder.Prompter, &core.prompter) << "volume messages reach the user";
}
