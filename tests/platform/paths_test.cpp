#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// One path and the parts expected from it; folder and name together give the path back.
struct SplitCase {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
};

TEST(Paths, FolderNameAndExtension) {
    const SplitCase cases[] = {
        {"/home/ann/docs/a.txt", "/home/ann/docs/", "a.txt", ".txt"},
        {"/home/ann/docs/", "/home/ann/docs/", "", ""},
        {"a.txt", "", "a.txt", ".txt"},
        {"/x.dir/README", "/x.dir/", "README", ""},  // a dot in the folder is no extension
        {"/a/b.tar.gz", "/a/", "b.tar.gz", ".gz"},
        {"/", "/", "", ""},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ok::ExtractFilePath(c.path), c.folder);
        EXPECT_EQ(ok::ExtractFileName(c.path), c.name);
        EXPECT_EQ(ok::ExtractFileExt(c.path), c.ext);
    }
}

TEST(Paths, ChangeFileExtReplacesOrAdds) {
    EXPECT_EQ(ok::ChangeFileExt("/tmp/home.001", ".$$$"), "/tmp/home.$$$");
    // The dot in "x.dir" belongs to the folder, so the extension is added to "arc" and the folder
    // is untouched.
    EXPECT_EQ(ok::ChangeFileExt("/tmp/x.dir/arc", ".$$$"), "/tmp/x.dir/arc.$$$");
    EXPECT_EQ(ok::ChangeFileExt("/tmp/a.b.c", ".d"), "/tmp/a.b.d");
}

TEST(Paths, TrailingDelimiter) {
    EXPECT_EQ(ok::IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(ok::IncludeTrailingPathDelimiter("/a/"), "/a/");
    // An empty path stays empty; adding a slash would turn "no folder" into the root.
    EXPECT_EQ(ok::IncludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(ok::ExcludeTrailingPathDelimiter("/a/"), "/a");
    EXPECT_EQ(ok::ExcludeTrailingPathDelimiter("/a"), "/a");
    // The root keeps its slash, since removing it would leave an empty path.
    EXPECT_EQ(ok::ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(Paths, StoredNamesUseBackslashes) {
    EXPECT_EQ(ok::ToStoredName("Docs/a.txt"), "Docs\\a.txt");
    EXPECT_EQ(ok::ToStoredName("/Data/Docs/a.txt"), "\\Data\\Docs\\a.txt");
    EXPECT_EQ(ok::FromStoredName("\\Data\\Docs\\a.txt"), "/Data/Docs/a.txt");
    EXPECT_EQ(ok::FromStoredName(ok::ToStoredName("x/y z/\xC3\xA9.txt")), "x/y z/\xC3\xA9.txt");
}

TEST(Paths, ExpandFileNameResolvesLexically) {
    EXPECT_EQ(ok::ExpandFileName("/a/./b//c/../d"), "/a/b/d");
    EXPECT_EQ(ok::ExpandFileName("/a/b/"), "/a/b/");
    // Going up from the root stays at the root.
    EXPECT_EQ(ok::ExpandFileName("/../.."), "/");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The expected side is expanded too, so both sides get the same treatment whatever the current
    // folder is called.
    EXPECT_EQ(ok::ExpandFileName("x/y"), ok::ExpandFileName(std::string(cwd) + "/x/y"));
}

TEST(Paths, AsciiCaseOnly) {
    EXPECT_EQ(ok::LowerCaseAscii("Notes.TXT"), "notes.txt");
    EXPECT_EQ(ok::LowerCaseAscii("\xC3\x89"), "\xC3\x89");  // UTF-8 bytes are left alone
    EXPECT_TRUE(ok::SameTextAscii("Docs\\A.txt", "docs\\a.TXT"));
    EXPECT_FALSE(ok::SameTextAscii("a.txt", "a.txt2"));
    // Compared byte by byte, "abc" would come after "ABD", as lower-case letters have higher
    // codes. With case ignored, c before d decides.
    EXPECT_LT(ok::CompareTextAscii("abc", "ABD"), 0);
    EXPECT_GT(ok::CompareTextAscii("b", "A"), 0);
    EXPECT_TRUE(ok::StartsWithTextAscii("/HOME/x", "/home/"));
    EXPECT_FALSE(ok::StartsWithTextAscii("/ho", "/home/"));
}

}  // namespace

TEST(ExceedsNameLimits, APathOrANameLongerThanTheSystemTakes) {
    const std::string name255(255, 'n');
    EXPECT_FALSE(ok::ExceedsNameLimits("/home/ann/" + name255));
    EXPECT_TRUE(ok::ExceedsNameLimits("/home/ann/" + name255 + "x/a.txt"));
    std::string deep;
    while (deep.size() < 4090) deep += "/d12345678";
    EXPECT_FALSE(ok::ExceedsNameLimits(deep.substr(0, 4095)));
    EXPECT_TRUE(ok::ExceedsNameLimits(deep + "/x.txt"));
    EXPECT_FALSE(ok::ExceedsNameLimits(""));
}
