// The wildcard rule and ListMatchingFiles over a real folder tree.
#include "engine/file_matcher.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/archiver.h"
#include "platform/file_system.h"
#include "tests/support/test_support.h"

namespace {

struct MaskCase {
    const char* mask;
    const char* name;
    bool matches;
};

TEST(MatchesMask, Table) {
    const MaskCase cases[] = {
        {"*.*", "a.txt", true},
        {"*.*", "README", true},  // the every-file mask takes names without a dot too
        {"*.*", "Makefile", true},
        {"*.*", ".bashrc", true},
        {"*.*", "archive.", true},
        {"*.*.*", "README", false},  // other masks keep the engine's rule
        {"*.?", "README", false},
        {"*", "README", true},
        {"*", "a.txt", true},
        {"*.txt", "Notes.TXT", true},
        {"*.txt", "notes.txt2", false},
        {"*.txt", "notes.tx", false},
        {"*.txt", "a.b.txt", true},  // split at the last dot
        {"*.TXT", "notes.txt", true},
        {"a?c.txt", "abc.txt", true},
        {"a?c.txt", "ac.txt", false},
        {"a*", "abc.txt", true},  // no extension in the mask: any extension
        {"a*", "bcd", false},
        {"ab*z.txt", "abQQQ.txt", true},  // nothing after the '*' is looked at
        {"*b", "ab", false},              // a leading '*' of a longer pattern is an ordinary character
        {"*b", "*b", true},
        {"readme", "README", true},
        {"readme", "README.md", true},  // the mask's extension is "*"
        {"readme.", "README", false},
        {"x.t?t", "x.txt", true},
        {"x.t?t", "x.tt", false},
        {"", "a", false},
        {"*.", "noext", false},
        {"*.", "dot.", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ok::MatchesMask(c.name, c.mask), c.matches) << c.mask << " vs " << c.name;
}

class ListTest : public ::testing::Test {
protected:
    oktest::TempDir dir;
    std::string root;  // with a trailing '/'
    void SetUp() override {
        root = dir.path() + "/docs/";
        for (const char* d : {"docs/b_sub/deeper", "docs/A_sub", "docs/.hiddendir", "elsewhere"})
            ok::Fs().ForceDirectories(dir / d);
        for (const char* f : {"docs/a.txt", "docs/README", "docs/c.TXT", "docs/.profile", "docs/notes.txt2",
                              "docs/b_sub/x.txt", "docs/b_sub/deeper/y.txt", "docs/A_sub/z.txt",
                              "docs/.hiddendir/h.txt", "docs/zz.txt", "elsewhere/e.txt"})
            oktest::WriteAll(dir / f, std::string("x"));
        EXPECT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "docs/link_dir").c_str()), 0);
        EXPECT_EQ(::symlink((dir / "docs/a.txt").c_str(), (dir / "docs/link.txt").c_str()), 0);
        EXPECT_EQ(::mkfifo((dir / "docs/pipe.txt").c_str(), 0600), 0);
    }
    ok::TStringList List(const std::string& spec) {
        ok::TStringList out = {"stale"};
        ok::TArchiver a;
        a.ListMatchingFiles(out, spec);
        return out;
    }
};

TEST_F(ListTest, MasksInOneFolder) {
    // Dot-files are ordinary files; "*.*" and "*" both take every file.
    const ok::TStringList every = {root + ".profile",   root + "a.txt",  root + "c.TXT", root + "link.txt",
                                   root + "notes.txt2", root + "README", root + "zz.txt"};
    EXPECT_EQ(List(root + "*.*"), every);
    EXPECT_EQ(List(root + "*"), every);
    EXPECT_EQ(List(root + "*.txt"), (ok::TStringList{root + "a.txt", root + "c.TXT", root + "link.txt", root + "zz.txt"}));
    EXPECT_EQ(List(root + "README"), ok::TStringList{root + "README"});
    EXPECT_EQ(List(root + ".profile"), ok::TStringList{root + ".profile"});
}

TEST_F(ListTest, RecursiveListsEachSubfolderWhereItIsMet) {
    const ok::TStringList expected = {
        root + ".hiddendir/h.txt",  // a dot-folder is entered like any other
        root + "a.txt",
        root + "A_sub/z.txt",  // A_sub comes after a.txt in name order, ignoring case
        root + "b_sub/deeper/y.txt",
        root + "b_sub/x.txt",
        root + "c.TXT",
        root + "link.txt",
        root + "zz.txt",
    };
    EXPECT_EQ(List(root + "*.txt/S"), expected);
    EXPECT_EQ(List(root + "*.txt/s"), expected);
    ok::TStringList explicitFlag;
    ok::ListOptions recursive;
    recursive.recursive = true;
    ok::ListMatchingFiles(explicitFlag, root + "*.txt", recursive);
    EXPECT_EQ(explicitFlag, expected);
    // Links to folders are not entered; pipes are never listed.
    for (const auto& p : List(root + "*/S")) {
        EXPECT_EQ(p.find("elsewhere"), std::string::npos) << p;
        EXPECT_EQ(p.find("e.txt"), std::string::npos) << p;
        EXPECT_EQ(p.find("pipe"), std::string::npos) << p;
    }
    // The file search's walk alone leaves dot-names out, folders and files alike.
    ok::ListOptions walk = recursive;
    walk.skipDotNames = true;
    ok::TStringList walked;
    ok::ListMatchingFiles(walked, root + "*.*", walk);
    EXPECT_FALSE(walked.empty());
    for (const auto& p : walked) EXPECT_EQ(p.find("/."), std::string::npos) << p;
}

// What a mask names but the listing cannot take is told, with the reason: no regular file, a
// folder or an entry that cannot be read. A folder that is not there is nothing to tell.
TEST_F(ListTest, WhatCannotBeListedIsToldWithItsReason) {
    ok::Fs().ForceDirectories(dir / "docs/locked");
    oktest::WriteAll(dir / "docs/locked/secret.txt", std::string("s"));
    ok::Fs().ForceDirectories(dir / "docs/nolook/inner");
    oktest::WriteAll(dir / "docs/nolook/n.txt", std::string("n"));
    oktest::ShareWithEveryone(dir.path());
    ASSERT_EQ(::chmod((dir / "docs/locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((dir / "docs/nolook").c_str(), 0444), 0);  // names readable, entries not
    const auto told = oktest::RunUnprivileged([&] {
        std::string lines;
        ok::ListOptions o;
        o.recursive = true;
        o.onLeftOut = [&](const std::string& p, const std::string& r) { lines += p + "|" + r + "\n"; };
        ok::TStringList out;
        ok::ListMatchingFiles(out, root + "*.txt", o);
        for (const auto& f : out)
            if (f.find("nolook") != std::string::npos) lines += "listed " + f + "\n";
        ok::ListMatchingFiles(out, dir / "missing/*.*", o);
        return lines;
    });
    ASSERT_EQ(::chmod((dir / "docs/locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((dir / "docs/nolook").c_str(), 0755), 0);
    ASSERT_TRUE(told.has_value());
    // In a folder whose names can be read but not looked up, a file the folder tells is a file
    // is listed (opening it tells why it cannot be read); what it is not sure of is told.
    EXPECT_EQ(*told, root + "locked/|the folder cannot be read: Permission denied\n" +
                         root + "nolook/inner|it cannot be looked at: Permission denied\n" +
                         root + "pipe.txt|it is a FIFO, not a regular file\n" +
                         "listed " + root + "nolook/n.txt\n");
}

TEST_F(ListTest, AWalkTellsEachFolderAndStopsWhenAsked) {
    // Each folder is announced before it is read, with the files listed so far.
    std::vector<size_t> announced;
    ok::TStringList all;
    ok::ListOptions o;
    o.recursive = true;
    o.visit = [&](size_t listed) {
        announced.push_back(listed);
        return true;
    };
    ok::ListMatchingFiles(all, root + "*.txt", o);
    EXPECT_EQ(all.size(), 8u);
    // docs, .hiddendir, A_sub, b_sub, b_sub/deeper (the link is not entered).
    EXPECT_EQ(announced, (std::vector<size_t>{0, 0, 2, 3, 3}));
    // Stopped at the third folder: the walk ends there with what it had.
    int calls = 0;
    ok::TStringList some;
    o.visit = [&](size_t) { return ++calls < 3; };
    ok::ListMatchingFiles(some, root + "*.txt", o);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(some, (ok::TStringList{root + ".hiddendir/h.txt", root + "a.txt"}));
}

TEST_F(ListTest, EdgeSpecifications) {
    ok::TStringList untouched = {"keep"};
    ok::ListMatchingFiles(untouched, "");
    EXPECT_EQ(untouched, ok::TStringList{"keep"});
    EXPECT_TRUE(List(dir / "missing/*.*").empty());
    // A folder named without a mask means its files, as "*.*" below it does.
    EXPECT_FALSE(List(root).empty());
    EXPECT_EQ(List(root), List(root + "*.*"));
    // A spec without a folder lists the current folder, by bare names.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    const auto here = List("*.txt");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(here, (ok::TStringList{"a.txt", "c.TXT", "link.txt", "zz.txt"}));
}

}  // namespace

namespace {

// A backup's walk: links are kept as links (never followed, never listed as files), folders are
// kept (every one for "*.*", else those holding something kept), and a set line naming a folder
// without a mask takes its files.
struct BackupWalkCase {
    const char* line;  // below the fixture's root
    bool recursive;
    std::vector<std::string> files;  // relative to root
    std::vector<std::string> items;  // relative to root, folders with '/'
};

TEST_F(ListTest, ABackupsWalkKeepsLinksAndFoldersAsWhatTheyAre) {
    ok::Fs().ForceDirectories(root + "empty");
    EXPECT_EQ(::symlink("nowhere", (root + "dangling").c_str()), 0);
    const std::vector<std::string> all = {"A_sub/z.txt", ".hiddendir/h.txt", ".profile", "a.txt", "b_sub/deeper/y.txt",
                                          "b_sub/x.txt", "c.TXT", "notes.txt2", "README", "zz.txt"};
    const std::vector<std::string> top = {".profile", "a.txt", "c.TXT", "notes.txt2", "README", "zz.txt"};
    const std::vector<std::string> allItems = {"", "A_sub/", "dangling", ".hiddendir/", "b_sub/", "b_sub/deeper/",
                                               "empty/", "link_dir", "link.txt"};
    const std::vector<std::string> topItems = {"", "dangling", "link_dir", "link.txt"};
    const BackupWalkCase cases[] = {
        {"", true, all, allItems},      // the folder, named with its separator
        {"*.*", true, all, allItems},
        {"*", true, all, allItems},      // "*" takes what "*.*" does, but keeps only folders holding something
        {"", false, top, topItems},
        {"*.txt", true, {"A_sub/z.txt", ".hiddendir/h.txt", "a.txt", "b_sub/deeper/y.txt", "b_sub/x.txt", "c.TXT", "zz.txt"},
         {"A_sub/", ".hiddendir/", "b_sub/deeper/", "b_sub/", "", "link.txt"}},
        {"*.zzz", true, {}, {}},         // nothing matched: nothing found, nothing kept
    };
    for (const auto& c : cases) {
        ok::ListOptions o;
        o.recursive = c.recursive;
        std::vector<std::string> items, leftOut;
        o.onItem = [&](const std::string& p) { items.push_back(p.substr(root.size())); };
        o.onLeftOut = [&](const std::string& p, const std::string&) { leftOut.push_back(p.substr(root.size())); };
        ok::TStringList found;
        ok::ListMatchingFiles(found, root + c.line, o);
        std::vector<std::string> rel;
        for (const auto& f : found) rel.push_back(f.substr(root.size()));
        std::vector<std::string> wantFiles = c.files;
        std::sort(rel.begin(), rel.end());
        std::sort(wantFiles.begin(), wantFiles.end());
        EXPECT_EQ(rel, wantFiles) << c.line;
        std::vector<std::string> wantItems = c.items;
        std::sort(items.begin(), items.end());
        std::sort(wantItems.begin(), wantItems.end());
        if (std::string(c.line) == "*") {
            // Folders come for what they hold; the empty one does not.
            wantItems.erase(std::remove(wantItems.begin(), wantItems.end(), "empty/"), wantItems.end());
        }
        EXPECT_EQ(items, wantItems) << c.line;
        // The FIFO is named, never listed or kept.
        const bool pipeTaken = std::string(c.line) != "*.zzz";
        EXPECT_EQ(std::count(leftOut.begin(), leftOut.end(), "pipe.txt"), pipeTaken ? 1 : 0) << c.line;
    }
    // The folder named without its separator is the same as with it.
    ok::ListOptions o;
    o.recursive = true;
    o.onItem = [](const std::string&) {};
    ok::TStringList a, b;
    ok::ListMatchingFiles(a, root.substr(0, root.size() - 1), o);
    ok::ListMatchingFiles(b, root + "*.*", o);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.size(), all.size());
}

}  // namespace
