// The user's own desktop entry of the program's name and the installed one: a build tree's first
// start writes one only while nothing is installed, an installed program writes none and removes
// one that would shadow its own.
#include "desktop/installed_entry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/desktop_entry.h"
#include "desktop/file_types.h"
#include "tests/desktop/desktop_test_env.h"

namespace {

namespace fs = std::filesystem;

class InstalledEntryTest : public oktest::DesktopSession {
protected:
    void SetUp() override {
        DesktopSession::SetUp();
        buildTree = home / "clone/build/ui/tesmol";
        installed = home / "usr/bin/tesmol";
        places.systemDataDirs = {home / "usr/local/share", home / "usr/share"};
    }
    static void Program(const std::string& path) {
        fs::create_directories(fs::path(path).parent_path());
        oktest::WriteAll(path, std::string("#!/bin/sh\n"));
    }
    // What the package installs: the program and its entry in PREFIX/share/applications.
    void Install() {
        Program(installed);
        fs::create_directories(home / "usr/share/applications");
        oktest::WriteAll(home / "usr/share/applications/omni-keep.desktop",
                         ok::ProgramRegistration("tesmol").DesktopEntryText());
    }
    std::string UserEntry() const { return home / "data/applications/omni-keep.desktop"; }
    std::string UserPackage() const { return home / "data/mime/packages/omni-keep.xml"; }
    std::string MimeApps() const { return Text(home / "config/mimeapps.list"); }
    bool StartsAt(const std::string& program) const { return ok::EntryProgram(UserEntry()) == program; }
    // The first start of program: the association.
    void FirstStart(const std::string& program) {
        places.program = program;
        ASSERT_TRUE(ok::AssociateFileTypes(core, places));
    }

    std::string buildTree, installed;
};

TEST_F(InstalledEntryTest, ABuildTreeWritesItsEntryOnlyWhileNothingIsInstalled) {
    Program(buildTree);
    FirstStart(buildTree);
    EXPECT_TRUE(StartsAt(buildTree));
    EXPECT_TRUE(Exists(UserPackage()));
    EXPECT_NE(MimeApps().find("application/x-omnikeep-set=omni-keep.desktop;"), std::string::npos);

    // With the package installed, the next association leaves the user no entry of its own.
    fs::remove(UserEntry());
    fs::remove(UserPackage());
    Install();
    FirstStart(buildTree);
    EXPECT_FALSE(Exists(UserEntry()));
    EXPECT_FALSE(Exists(UserPackage()));
    EXPECT_NE(MimeApps().find("application/x-omnikeep-archive=omni-keep.desktop;"), std::string::npos);
}

TEST_F(InstalledEntryTest, AnInstalledProgramWritesNoUserEntry) {
    Install();
    places.systemDataDirs.clear();  // its own entry beside its folder is what tells it is installed
    EXPECT_EQ(ok::OwnInstalledEntry(installed), home / "usr/share/applications/omni-keep.desktop");
    EXPECT_EQ(ok::OwnInstalledEntry(buildTree), "");
    FirstStart(installed);
    EXPECT_EQ(ui.Dialogs(), std::vector<std::string>{ok::kAssociatingMessage});
    EXPECT_FALSE(Exists(UserEntry()));
    EXPECT_FALSE(Exists(UserPackage()));
    EXPECT_NE(MimeApps().find("application/x-omnikeep-set=omni-keep.desktop;"), std::string::npos);
}

// scripts/run.sh, then apt install: the build tree's entry shadowed the installed one, so a
// double-click started the old build, or nothing once the clone was gone.
TEST_F(InstalledEntryTest, AnInstalledStartRemovesAUserEntryThatShadowsItsOwn) {
    struct Case {
        const char* what;
        bool programThere;   // the program the user entry starts still exists
        bool edited;         // the user changed the entry after it was written
        bool removed;
    } cases[] = {
        {"a build tree's entry, the clone still there", true, false, true},
        {"a build tree's entry, the clone gone", false, false, true},
        {"an entry the user edited, its program there", true, true, false},
        {"an entry the user edited, its program gone", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(home / "usr/share/applications/omni-keep.desktop");  // not installed yet
        Program(buildTree);
        FirstStart(buildTree);
        ASSERT_TRUE(StartsAt(buildTree));
        Install();
        if (c.edited) oktest::WriteAll(UserEntry(), Text(UserEntry()) + "NoDisplay=false\n");
        if (!c.programThere) fs::remove(buildTree);

        // A start of a program that is not installed changes nothing.
        places.program = buildTree;
        EXPECT_FALSE(ok::TidyUserEntry(places));
        EXPECT_TRUE(Exists(UserEntry()));

        places.program = installed;
        EXPECT_EQ(ok::TidyUserEntry(places), c.removed);
        EXPECT_EQ(Exists(UserEntry()), !c.removed);
        EXPECT_FALSE(Exists(UserPackage())) << "the installed package holds the types";
        // The defaults stay: they name the entry, which now is the installed one.
        EXPECT_NE(MimeApps().find("application/x-omnikeep-set=omni-keep.desktop;"), std::string::npos);
        fs::remove(UserEntry());
    }
}

}  // namespace
