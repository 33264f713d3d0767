/*
 * Checks the About box data, the search for help.html, and how help files and web addresses reach
 * the desktop's opener. The HelpTest fixture puts shell scripts named xdg-open, xdg-mime and
 * browser into a scratch folder at the head of PATH, so a test decides which viewer seems to be
 * installed. The scripts and the tests talk through files: xdg-open writes Record(), and xdg-mime
 * prints what Viewer() holds. The opener runs as a separate process, so a test that expects
 * something to be opened reads the record through Opened(), which waits for it.
 */
#include "desktop/about_help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/desktop_env.h"
#include "tests/desktop/desktop_test_env.h"

namespace {

TEST(AboutBox, VersionProductAndAddress) {
    const ok::AboutInfo info = ok::AboutBoxInfo();
    EXPECT_EQ(info.version, "6.4");
    EXPECT_EQ(info.versionLabel, "Version");
    EXPECT_EQ(info.product, "Corvane Omni-Keep");
    EXPECT_FALSE(info.maker.empty());
    // Searching backwards from position 0 can match only at index 0, so this is a prefix test; an
    // address without the prefix gives npos and fails.
    EXPECT_EQ(info.webAddress.rfind("https://", 0), 0u);
}

class HelpTest : public oktest::DesktopSession {
protected:
    void SetUp() override {
        // The base class points HOME and the XDG folders at the scratch folder. The variables set
        // further down go through the same env object, so they are restored with the others.
        DesktopSession::SetUp();
        // A stand-in for the desktop's opener, first on the PATH: it records what it was asked
        // to open, one argument per line.
        const std::string bin = home / "bin";
        std::filesystem::create_directories(bin);
        {
            // The inner block ends the stream's life, so the script is flushed and closed before
            // it can be run; Linux can refuse to execute a file that is still open for writing.
            std::ofstream script(bin + "/xdg-open");
            // The argument count comes first: opening "/a b" records "1" and then "/a b", while a
            // path split at the blank would start with "2". Writing to a .tmp name and renaming it
            // makes Record() appear only when it is complete.
            script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << Record() << ".tmp' && mv '" << Record()
                   << ".tmp' '" << Record() << "'\n";
        }
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        // A stand-in for the desktop's MIME defaults: the application named in Viewer(), if any.
        {
            std::ofstream script(bin + "/xdg-mime");
            // Any other query exits with 1. If Viewer() has been removed, cat fails quietly and
            // the script still exits with 0 and no output, which stands for "no default" rather
            // than for an error.
            script << "#!/bin/sh\n[ \"$1 $2 $3\" = 'query default text/html' ] || exit 1\ncat '" << Viewer()
                   << "' 2>/dev/null\nexit 0\n";
        }
        std::filesystem::permissions(bin + "/xdg-mime", std::filesystem::perms::owner_all);
        oktest::WriteAll(Viewer(), std::string("browser.desktop\n"));
        // The viewer's desktop entry, and the program it starts.
        std::filesystem::create_directories(home / "system-share/applications");
        WriteViewerEntry("Exec=browser %u\nTerminal=false\n");
        {
            std::ofstream script(bin + "/browser");
            script << "#!/bin/sh\n";
        }
        std::filesystem::permissions(bin + "/browser", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The old PATH stays behind the scratch folder because the scripts themselves need cat and
        // mv.
        env.Set("PATH", bin + ":" + (path ? path : "/usr/bin:/bin"));
        // With the scratch folder as the sole system data folder, a help file or viewer entry
        // installed on the machine cannot change a result.
        env.Set("XDG_DATA_DIRS", home / "system-share");
    }
    std::string Record() const { return home / "opened.txt"; }
    std::string Viewer() const { return home / "html-viewer.txt"; }
    // The keys are appended to a fixed header, so they must be whole lines, each with its newline.
    void WriteViewerEntry(const std::string& keys) {
        oktest::WriteAll(home / "system-share/applications/browser.desktop",
                         "[Desktop Entry]\nType=Application\nName=Browser\n" + keys);
    }
    std::string Opened() {
        EXPECT_TRUE(oktest::WaitForFile(Record()));
        return Text(Record());
    }
};

TEST_F(HelpTest, LookupOrder) {
    // The program file is never created: the candidates follow from the text of its path and from
    // XDG_DATA_DIRS.
    const std::string exe = home / "prefix/bin/tesmol";
    EXPECT_EQ(ok::HelpFileCandidates(exe),
              (std::vector<std::string>{home / "prefix/bin/help.html", home / "prefix/share/omni-keep/help.html",
                                        home / "system-share/omni-keep/help.html"}));
    // The files are created from the lowest rank to the highest, so each new one has to win over
    // those already present. In the opposite order the later steps would show nothing.
    EXPECT_EQ(ok::FindHelpFile(exe), "");
    std::filesystem::create_directories(home / "system-share/omni-keep");
    oktest::WriteAll(home / "system-share/omni-keep/help.html", std::string("s"));
    EXPECT_EQ(ok::FindHelpFile(exe), home / "system-share/omni-keep/help.html");
    std::filesystem::create_directories(home / "prefix/share/omni-keep");
    oktest::WriteAll(home / "prefix/share/omni-keep/help.html", std::string("p"));
    EXPECT_EQ(ok::FindHelpFile(exe), home / "prefix/share/omni-keep/help.html");
    std::filesystem::create_directories(home / "prefix/bin");
    oktest::WriteAll(home / "prefix/bin/help.html", std::string("b"));
    EXPECT_EQ(ok::FindHelpFile(exe), home / "prefix/bin/help.html");
}

TEST_F(HelpTest, TheBuildTreeCarriesTheHelpDocument) {
    // The window program of the build tree is ui/tesmol; the document is copied beside it.
    const std::string found = ok::FindHelpFile(std::string(OK_BINARY_DIR) + "/ui/tesmol");
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(Text(found), Text(std::string(OK_SOURCE_DIR) + "/docs/help.html"));
    const std::string help = Text(found);
    for (const char* topic : {"Making a backup", "Restoring files", "Omni-Keep file search", "Auto mode", "AutoBak"})
        EXPECT_NE(help.find(topic), std::string::npos) << topic;
}

TEST_F(HelpTest, HelpOpensTheDocumentWithTheOpener) {
    // A folder name that a shell would run as a command reaches the opener as plain text.
    const std::string dir = home / "a $(touch pwned) `id` dir";
    std::filesystem::create_directories(dir);
    oktest::WriteAll(dir + "/help.html", std::string("<html></html>"));
    const ok::HelpResult r = ok::OpenHelp(core, dir + "/tesmol");
    EXPECT_EQ(r.outcome, ok::HelpOutcome::Opened);
    // The count of 1 shows that the blanks, $(...) and backquotes in the path did not split it.
    EXPECT_EQ(Opened(), "1\n" + dir + "/help.html\n");
    EXPECT_TRUE(ui.Dialogs().empty());
    EXPECT_FALSE(Exists(home / "pwned"));
}

TEST_F(HelpTest, MissingHelpSaysSo) {
    EXPECT_EQ(ok::OpenHelp(core, home / "nowhere/tesmol").outcome, ok::HelpOutcome::Missing);
    ASSERT_EQ(ui.Dialogs().size(), 1u);
    EXPECT_NE(ui.Dialogs()[0].find("help.html"), std::string::npos);
}

TEST_F(HelpTest, WithoutAViewerTheProgramShowsTheHelpItself) {
    // The opener would start and show nothing: the viewer named for HTML runs in a terminal, or
    // its program or entry is missing, or none is named, or there is no opener (nor a tool to
    // ask) at all.
    oktest::WriteAll(home / "help.html", std::string("x"));
    // The cases build on each other, since none is undone: the entry removed by the third is still
    // gone in the fourth. The PATH case comes last because it hides the opener and the query tool
    // as well.
    const std::function<void()> cases[] = {
        [&] { WriteViewerEntry("Exec=vim %F\nTerminal=true\n"); },
        [&] { WriteViewerEntry("Exec=no-such-browser %u\n"); },
        [&] { std::filesystem::remove(home / "system-share/applications/browser.desktop"); },
        [&] { std::filesystem::remove(Viewer()); },
        [&] { env.Set("PATH", home / "empty-bin"); },
    };
    for (const auto& setUp : cases) {
        // The difference is the index of the case, 0 to 4. It works because setUp is a reference
        // to the array element and not a copy.
        SCOPED_TRACE(&setUp - cases);
        setUp();
        const ok::HelpResult r = ok::OpenHelp(core, home / "tesmol");
        EXPECT_EQ(r.outcome, ok::HelpOutcome::ShowInProgram);
        EXPECT_EQ(r.file, home / "help.html");
        EXPECT_TRUE(ui.Dialogs().empty());
        EXPECT_FALSE(Exists(Record()));
    }
}

TEST_F(HelpTest, TheWebLinkOpensTheAddress) {
    ok::AboutInfo info = ok::AboutBoxInfo();
    ASSERT_TRUE(ok::OpenWebAddress(info));
    EXPECT_EQ(Opened(), "1\n" + info.webAddress + "\n");
}

TEST_F(HelpTest, AFileNamedLikeAnOptionIsPassedAsAPath) {
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(home.path());
    const bool started = ok::ShellRun("--help");
    // The working folder belongs to the whole process, so it is put back before the ASSERT, which
    // would leave the function early on failure.
    std::filesystem::current_path(before);
    ASSERT_TRUE(started);
    // The leading dashes must not reach xdg-open, which would read them as an option, so the name
    // has to arrive as an absolute path.
    EXPECT_EQ(Opened(), "1\n" + home / "--help" + "\n");
}

}  // namespace
