// The wildcard rule and ListMatchingFiles over a real folder tree.
#include "engine/file_matcher.h"

#include <gtest/gtest.h>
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
        {"*.*", "README", false},  // "*.*" needs a dot
        {"*.*", "archive.", true},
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
    EXPECT_EQ(List(root + "*.*"), (ok::TStringList{root + "a.txt", root + "c.TXT", root + "link.txt",
                                                     root + "notes.txt2", root + "zz.txt"}));
    EXPECT_EQ(List(root + "*"), (ok::TStringList{root + "a.txt", root + "c.TXT", root + "link.txt",
                                                   root + "notes.txt2", root + "README", root + "zz.txt"}));
    EXPECT_EQ(List(root + "*.txt"), (ok::TStringList{root + "a.txt", root + "c.TXT", root + "link.txt", root + "zz.txt"}));
    EXPECT_EQ(List(root + "README"), ok::TStringList{root + "README"});
}

TEST_F(ListTest, RecursiveListsEachSubfolderWhereItIsMet) {
    const ok::TStringList expected = {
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
    ok::ListMatchingFiles(explicitFlag, root + "*.txt", true);
    EXPECT_EQ(explicitFlag, expected);
    // Names beginning with "." are skipped, folders and files alike; links to folders are not
    // entered; pipes are never listed.
    for (const auto& p : List(root + "*/S")) {
        EXPECT_EQ(p.find("/."), std::string::npos) << p;
        EXPECT_EQ(p.find("elsewhere"), std::string::npos) << p;
        EXPECT_EQ(p.find("e.txt"), std::string::npos) << p;
        EXPECT_EQ(p.find("pipe"), std::string::npos) << p;
    }
}

TEST_F(ListTest, AWalkTellsEachFolderAndStopsWhenAsked) {
    // Each folder is announced before it is read, with the files listed so far.
    std::vector<size_t> announced;
    ok::TStringList all;
    ok::ListMatchingFiles(all, root + "*.txt", true, false, [&](size_t listed) {
        announced.push_back(listed);
        return true;
    });
    EXPECT_EQ(all.size(), 7u);
    // docs, A_sub, b_sub, b_sub/deeper (the hidden folder and the link are not entered).
    EXPECT_EQ(announced, (std::vector<size_t>{0, 1, 2, 2}));
    // Stopped at the third folder: the walk ends there with what it had.
    int calls = 0;
    ok::TStringList some;
    ok::ListMatchingFiles(some, root + "*.txt", true, false, [&](size_t) { return ++calls < 3; });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(some, (ok::TStringList{root + "a.txt", root + "A_sub/z.txt"}));
}

TEST_F(ListTest, EdgeSpecifications) {
    ok::TStringList untouched = {"keep"};
    ok::ListMatchingFiles(untouched, "");
    EXPECT_EQ(untouched, ok::TStringList{"keep"});
    EXPECT_TRUE(List(dir / "missing/*.*").empty());
    EXPECT_TRUE(List(root + ".profile").empty());
    EXPECT_TRUE(List(root).empty());  // no mask
    // A spec without a folder lists the current folder, by bare names.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(root.c_str()), 0);
    const auto here = List("*.txt");
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(here, (ok::TStringList{"a.txt", "c.TXT", "link.txt", "zz.txt"}));
}

}  // namespace
