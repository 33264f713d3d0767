/*
 * Checks how the program claims its file types on the desktop, from building text in memory to
 * what desktop tools make of the files on disk. The plain tests pass values to WriteFileType and
 * UpdatedMimeApps and compare the results. The fixture tests run AssociateFileTypes on folders
 * below home, then read back the MIME package, the desktop entry and mimeapps.list. The Exec line
 * read back is followed on through ParseExecValue, LauncherParameters and DecideStartup, so that
 * what is written and what is understood at startup are held together. The last test needs the
 * desktop's own tools and is skipped or cut short without them.
 */
#include "desktop/file_types.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/startup.h"
#include "desktop/desktop_entry.h"
#include "platform/desktop_env.h"
#include "platform/process.h"
#include "tests/desktop/desktop_test_env.h"

namespace {

using Argv = std::vector<std::string>;

// Dots are dropped from the extension wherever they stand and one is put in front: "s.e.t."
// becomes "set", then ".set". An empty type name is made from the bare extension, giving
// "set_auto_file", and the MIME type follows the type name with hyphens for underscores,
// "application/x-set-auto-file". A given name such as "backupset" is kept.
TEST(WriteFileType, ExtensionTypeNameAndCommandRules) {
    struct Case {
        std::string extension, typeName, command;
        // The expected return value. When it is false the three want fields are not looked at,
        // because nothing may have been entered.
        bool entered;
        std::string wantExtension, wantTypeName, wantMime;
    };
    // The refused rows differ in cause: "..." has nothing left once its dots are dropped, so it
    // counts as an empty extension, while the last row has a good extension and no command.
    const Case cases[] = {
        {".001", "", "tesmol %f", true, ".001", "001_auto_file", "application/x-001-auto-file"},
        {"..001", "", "tesmol %f", true, ".001", "001_auto_file", "application/x-001-auto-file"},
        {"set", "", "tesmol %f", true, ".set", "set_auto_file", "application/x-set-auto-file"},
        {"s.e.t.", "", "tesmol %f", true, ".set", "set_auto_file", "application/x-set-auto-file"},
        {".set", "backupset", "tesmol %f", true, ".set", "backupset", "application/x-backupset"},
        {"", "", "tesmol %f", false, "", "", ""},
        {"...", "", "tesmol %f", false, "", "", ""},
        {".set", "", "", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        // A new registration for each row, so that the size and the emptiness checked below come
        // from this row alone.
        ok::FileTypeRegistration reg;
        EXPECT_EQ(ok::WriteFileType(reg, c.extension, c.typeName, "D", "", c.command), c.entered);
        if (!c.entered) {
            EXPECT_TRUE(reg.types.empty());
            EXPECT_TRUE(reg.command.empty());
            continue;
        }
        // Stops the test before types[0] would index an empty vector.
        ASSERT_EQ(reg.types.size(), 1u);
        EXPECT_EQ(reg.types[0].extension, c.wantExtension);
        EXPECT_EQ(reg.types[0].typeName, c.wantTypeName);
        EXPECT_EQ(reg.types[0].mimeType, c.wantMime);
        // The file is passed once more after the command.
        EXPECT_EQ(reg.command, c.command + " %f");
    }
}

// An extension is held once, and the later call wins with its description and icon.
TEST(WriteFileType, SameExtensionReplacesAndAnIconIsWritten) {
    ok::FileTypeRegistration reg;
    ok::WriteFileType(reg, ".set", "", "old", "", "tesmol %f", ok::kSetMimeType);
    // Written without the dot on purpose: it matches the ".set" entry of the first call only if
    // the extension is normalised before it is looked up.
    ok::WriteFileType(reg, "set", "", "SET", "omni-keep-set", "tesmol %f", ok::kSetMimeType);
    ASSERT_EQ(reg.types.size(), 1u);
    EXPECT_EQ(reg.types[0].description, "SET");
    const std::string xml = reg.MimePackageText();
    EXPECT_NE(xml.find("<icon name=\"omni-keep-set\"/>"), std::string::npos);
    EXPECT_EQ(xml.find("old"), std::string::npos);
}

// Our entry moves to the front of a type's list and the others keep their order behind it. A type
// without a line gets one at the end of its group, before the blank line that closes it. Comments,
// other types and other groups come through unchanged.
TEST(MimeApps, DefaultsAreSetAndEverythingElseKept) {
    const std::string old =
        "[Added Associations]\n"
        "text/plain=gedit.desktop;\n"
        "\n"
        "[Default Applications]\n"
        "# keep me\n"
        "application/x-omnikeep-set=other.desktop;omni-keep.desktop;third.desktop;\n"
        "image/png=eog.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "image/gif=gimp.desktop;\n";
    // The archive type is passed first, yet its line ends up last: the set type already has a
    // line, which is changed where it stands.
    const std::string updated =
        ok::UpdatedMimeApps(old, {ok::kArchiveMimeType, ok::kSetMimeType}, ok::kDesktopEntryId);
    EXPECT_EQ(updated,
              "[Added Associations]\n"
              "text/plain=gedit.desktop;\n"
              "\n"
              "[Default Applications]\n"
              "# keep me\n"
              "application/x-omnikeep-set=omni-keep.desktop;other.desktop;third.desktop;\n"
              "image/png=eog.desktop;\n"
              "application/x-omnikeep-archive=omni-keep.desktop;\n"
              "\n"
              "[Removed Associations]\n"
              "image/gif=gimp.desktop;\n");
    // Feeding the result back must change nothing, or each association would make the file grow or
    // reorder.
    EXPECT_EQ(ok::UpdatedMimeApps(updated, {ok::kArchiveMimeType, ok::kSetMimeType}, ok::kDesktopEntryId), updated);
}

// Empty input gives the group with no blank line before it. In the second input the last line has
// no line end, so one has to be added before the separating blank line, or the group header would
// run on behind "c/d=y.desktop;".
TEST(MimeApps, GroupIsAddedWhenMissing) {
    EXPECT_EQ(ok::UpdatedMimeApps("", {"a/b"}, "x.desktop"), "[Default Applications]\na/b=x.desktop;\n");
    EXPECT_EQ(ok::UpdatedMimeApps("[Added Associations]\nc/d=y.desktop;", {"a/b"}, "x.desktop"),
              "[Added Associations]\nc/d=y.desktop;\n\n[Default Applications]\na/b=x.desktop;\n");
}

// The paths are built from home at each call and say nothing about whether the file exists, so
// tests can use them before and after a run.
class AssociationTest : public oktest::DesktopSession {
protected:
    std::string Package() const { return home / "data/mime/packages/omni-keep.xml"; }
    std::string Entry() const { return home / "data/applications/omni-keep.desktop"; }
    std::string MimeAppsList() const { return home / "config/mimeapps.list"; }
};

TEST_F(AssociationTest, WritesTheThreeFilesAndShowsTheMessage) {
    ASSERT_TRUE(ok::AssociateFileTypes(core, places));
    EXPECT_EQ(ui.Dialogs(), (std::vector<std::string>{"ASSOCITATING BACKUP SET AND ARCHIVE FILE TYPES"}));

    const std::string xml = Text(Package());
    // The first segment is told by its ID header ("SSeg", the version, segment number 1), not by
    // its extension, which other programs' split files share; a set by its extension.
    EXPECT_NE(xml.find("<mime-type type=\"application/x-omnikeep-archive\">\n"
                       "    <comment>Omni-Keep archive, first segment</comment>\n"
                       "    <magic priority=\"60\">\n"
                       "      <match type=\"string\" offset=\"0\" value=\"SSeg\">\n"
                       "        <match type=\"little16\" offset=\"6\" value=\"1\"/>\n"
                       "      </match>\n"
                       "    </magic>\n"
                       "  </mime-type>"),
              std::string::npos)
        << xml;
    EXPECT_EQ(xml.find("*.001"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<mime-type type=\"application/x-omnikeep-set\">\n    <comment>Omni-Keep backup set</comment>\n"
                       "    <glob pattern=\"*.set\"/>"),
              std::string::npos)
        << xml;

    const ok::DesktopKeys keys = ok::ReadDesktopEntry(Text(Entry()));
    EXPECT_EQ(ok::DesktopValue(keys, "Type"), "Application");
    EXPECT_EQ(ok::DesktopValue(keys, "MimeType"), "application/x-omnikeep-archive;application/x-omnikeep-set;");
    // Opening a file starts the program as "--open FILE", the two-parameter form FILE FILE,
    // whatever the path holds. (A desktop entry may carry one file field code only: a second %f
    // is dropped by GLib's launcher.)
    struct Opened {
        std::string file;
        ok::ParameterKind kind;
    };
    // The second path mixes blanks, quotes, a dollar and a percent sign. It must arrive as one
    // argument with nothing in it expanded.
    for (const Opened& o : {Opened{"/home/ann/sets/week.set", ok::ParameterKind::Set},
                            Opened{"/home/ann/my \"sets\"/$week 100%.set", ok::ParameterKind::Set},
                            Opened{"/media/usb/HOME.001", ok::ParameterKind::Archive}}) {
        const Argv argv = ok::ParseExecValue(ok::DesktopValue(keys, "Exec"), {o.file});
        EXPECT_EQ(argv, (Argv{places.program, "--open", o.file}));
        // The program's own name is dropped first, as startup works on the parameters alone;
        // "--open FILE" then turns into FILE FILE.
        const Argv params = ok::LauncherParameters(Argv(argv.begin() + 1, argv.end()));
        EXPECT_EQ(params, (Argv{o.file, o.file}));
        const ok::StartupDecision d = ok::DecideStartup(params);
        EXPECT_FALSE(d.showUsage);
        EXPECT_EQ(d.kind, o.kind);
        EXPECT_EQ(d.file, o.file);
    }
    // Started without a file (from the menu) it is a plain start.
    EXPECT_EQ(ok::ParseExecValue(ok::DesktopValue(keys, "Exec")), (Argv{places.program, "--open"}));
    EXPECT_TRUE(ok::LauncherParameters({"--open"}).empty());

    const std::string apps = Text(MimeAppsList());
    EXPECT_NE(apps.find("[Default Applications]\n"), std::string::npos);
    // The line ends on both sides tie the match to a whole line, so an extra entry in the list
    // would fail it.
    EXPECT_NE(apps.find("\napplication/x-omnikeep-set=omni-keep.desktop;\n"), std::string::npos);
    EXPECT_NE(apps.find("\napplication/x-omnikeep-archive=omni-keep.desktop;\n"), std::string::npos);
}

TEST_F(AssociationTest, WritingTwiceGivesTheSameFiles) {
    std::filesystem::create_directories(home / "config");
    // Another program's default is there before the first run and must survive both.
    oktest::WriteAll(home / "config/mimeapps.list", std::string("[Default Applications]\ntext/plain=gedit.desktop;\n"));
    ASSERT_TRUE(ok::AssociateFileTypes(core, places));
    // Taken between the two runs; the second run is compared with these copies.
    const std::string xml = Text(Package()), entry = Text(Entry()), apps = Text(MimeAppsList());
    ASSERT_TRUE(ok::AssociateFileTypes(core, places));
    EXPECT_EQ(Text(Package()), xml);
    EXPECT_EQ(Text(Entry()), entry);
    EXPECT_EQ(Text(MimeAppsList()), apps);
    EXPECT_NE(apps.find("text/plain=gedit.desktop;"), std::string::npos);
}

TEST_F(AssociationTest, AFileThatCannotBeWrittenStopsTheRest) {
    // The configuration folder is taken by a plain file: mimeapps.list cannot be written.
    std::filesystem::remove_all(home / "config");
    // A plain file in the folder's place makes the write fail for every user, root included, which
    // removing permissions would not.
    oktest::WriteAll(home / "config", std::string("not a folder"));
    EXPECT_FALSE(ok::AssociateFileTypes(core, places));
    // One dialog, and not the success message: the failure is reported once and success is not
    // claimed.
    const auto dialogs = ui.Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_NE(dialogs[0], ok::kAssociatingMessage);
    EXPECT_FALSE(dialogs[0].empty());

    // The data folder is taken: nothing at all is written.
    ui.ClearEvents();
    std::filesystem::remove_all(home / "data");
    oktest::WriteAll(home / "data", std::string("not a folder"));
    // With the blocking file gone the configuration folder could be made again, so a missing
    // mimeapps.list below shows that the run stopped at the data folder and did not go on.
    std::filesystem::remove(home / "config");
    EXPECT_FALSE(ok::AssociateFileTypes(core, places));
    EXPECT_FALSE(ui.Saw("message", ok::kAssociatingMessage));
    EXPECT_FALSE(Exists(MimeAppsList()));
}

// Renaming a new file over the link would replace the link and leave the user's real file behind
// unchanged. The content therefore has to reach the link's target.
TEST_F(AssociationTest, ALinkedMimeAppsListStaysALink) {
    std::filesystem::create_directories(home / "dotfiles");
    oktest::WriteAll(home / "dotfiles/mimeapps.list", std::string("[Default Applications]\n"));
    std::filesystem::create_directories(home / "config");
    std::filesystem::create_symlink(home / "dotfiles/mimeapps.list", MimeAppsList());
    ASSERT_TRUE(ok::AssociateFileTypes(core, places));
    EXPECT_TRUE(std::filesystem::is_symlink(MimeAppsList()));
    EXPECT_NE(Text(home / "dotfiles/mimeapps.list").find("omni-keep.desktop"), std::string::npos);
}

// With the desktop tools installed the association is what the desktop's own libraries see.
TEST_F(AssociationTest, TheDesktopToolsSeeTheAssociation) {
    if (ok::FindProgramOnPath("update-mime-database").empty()) GTEST_SKIP() << "update-mime-database is not installed";
    // Lets the association run the desktop tools, as globs2 and magic are produced by
    // update-mime-database from the package.
    places.runTools = true;
    ASSERT_TRUE(ok::AssociateFileTypes(core, places));
    const std::string globs = Text(home / "data/mime/globs2");
    // A globs2 line starts with a weight, so only the part after it is matched.
    EXPECT_NE(globs.find("application/x-omnikeep-set:*.set"), std::string::npos) << globs;
    EXPECT_EQ(globs.find("*.001"), std::string::npos) << globs;
    EXPECT_TRUE(Exists(home / "data/mime/magic"));

    // A plain return, because the checks above have already run and should count as passed, not as
    // skipped.
    if (ok::FindProgramOnPath("gio").empty()) return;
    // GLib accepts a desktop entry only when its program exists.
    std::filesystem::create_directories(home / "opt/omni keep/bin");
    oktest::WriteAll(places.program, std::string("#!/bin/sh\n"));
    std::filesystem::permissions(places.program, std::filesystem::perms::owner_all);
    ASSERT_TRUE(ok::AssociateFileTypes(core, places));
    std::string out;
    ASSERT_EQ(ok::RunAndCapture({"gio", "mime", ok::kSetMimeType}, 20000, &out), 0);
    // Only the first line names the default program. The lines after it list registered programs,
    // where finding our entry would not prove that it is the default.
    const std::string firstLine = out.substr(0, out.find('\n'));
    EXPECT_NE(firstLine.find("omni-keep.desktop"), std::string::npos) << out;

    // A first segment is ours by its content; another program's NAME.001, or a later segment,
    // is not claimed.
    struct Sniffed {
        const char* name;
        std::string bytes;
        bool ours;
    };
    // Six bytes, so that the segment number added next lands at offset 6, where the magic rule
    // reads it.
    const std::string header("SSeg\xf5\x01", 6);
    // The lengths are given because the data holds zero bytes, at which a plain literal would end.
    // Read as little-endian, 01 00 is segment 1 and matches, while 02 00 is segment 2 and does
    // not; the movie file lacks "SSeg" altogether.
    for (const Sniffed& s : {Sniffed{"home.001", header + std::string("\x01\x00SHdr", 6), true},
                             Sniffed{"home.002", header + std::string("\x02\x00\x00\x00", 4), false},
                             Sniffed{"movie.001", std::string("\x00\x00\x01\xba other data", 15), false}}) {
        const std::string file = home / s.name;
        oktest::WriteAll(file, s.bytes);
        out.clear();
        ASSERT_EQ(ok::RunAndCapture({"gio", "info", "-a", "standard::content-type", file}, 20000, &out), 0);
        EXPECT_EQ(out.find(ok::kArchiveMimeType) != std::string::npos, s.ours) << s.name << ": " << out;
    }
}

}  // namespace
