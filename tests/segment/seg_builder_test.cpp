// TSegBuilder: filling archives from source lines (the directory search, letter case, masks),
// SegBuild with and without SegMultiArc, SegList and SegRestore.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "segment/seg_archiver.h"
#include "tests/segment/seg_test_helpers.h"

namespace {

using namespace oktest;
using ok::TSegArc;
using ok::TSegBuilder;
namespace fs = std::filesystem;

// Gives the tests a small source tree under docs in which each file's content is its own path
// relative to docs, so a restored file can be checked against Bytes of that path wherever it was
// expanded.
class SegBuilderTest : public SegFixture {
protected:
    void SetUp() override {
        SegFixture::SetUp();
        docs = src + "/docs";
        for (const char* f : {"a.txt", "README", ".hidden", "Sub/b.txt", "Sub/Deeper/c.doc", ".git/x.txt",
                              "z.dir/y.txt", "notes.txt/inner.txt", "notes.txt/other.doc"})
            Write(docs + "/" + f, Bytes(f));
    }
    // Cuts docs and the separator after it from the front of each path without checking that they
    // are there, so it may only be given paths that lie under docs.
    ok::TStringList Names(const ok::TStringList& files) {
        ok::TStringList out;
        for (const auto& f : files) out.push_back(f.substr(docs.size() + 1));
        return out;
    }
    std::string docs;
};

// "*.*" takes every name, with or without a dot, hidden files too; a folder's own files come
// first, then its subfolders depth first; folders whose name begins with "." are not searched.
// A subfolder is searched only when its name matches the mask.
TEST_F(SegBuilderTest, FillSegArcCollectsTheFilesOfALine) {
    struct Case {
        std::string mask;
        ok::TBuildMode mode;
        ok::TStringList files;
    };
    // The expected lists fix the order as well as the choice. Names sort without regard to case,
    // so a.txt precedes README although "R" is below "a" in ASCII, yet masks do regard it: "*.TXT"
    // finds nothing. "*.txt" enters the folder notes.txt because its name matches, takes inner.txt
    // there and leaves other.doc, and never reaches Sub/b.txt because Sub does not match. The mask
    // "notes.txt" matches that folder too, but a folder is not itself listed and holds no file of
    // that name, so the list is empty.
    const Case cases[] = {
        {"*.*", ok::bmRecursive,
         {".hidden", "a.txt", "README", "notes.txt/inner.txt", "notes.txt/other.doc", "Sub/b.txt", "Sub/Deeper/c.doc",
          "z.dir/y.txt"}},
        {"*.*", ok::bmFlat, {".hidden", "a.txt", "README"}},
        {"*", ok::bmFlat, {".hidden", "a.txt", "README"}},
        {"*.txt", ok::bmRecursive, {"a.txt", "notes.txt/inner.txt"}},
        {"*.TXT", ok::bmRecursive, {}},
        {"?.txt", ok::bmFlat, {"a.txt"}},
        {"READ*", ok::bmFlat, {"README"}},
        {"README.*", ok::bmFlat, {"README"}},
        {"notes.txt", ok::bmRecursive, {}},
        {"nothing*", ok::bmRecursive, {}},
    };
    for (const auto& c : cases) {
        TSegArc arc;
        // Leftovers from an earlier use, to show that filling replaces the list and sets the
        // number back to 0 instead of adding to them.
        arc.FileList = {"stale"};
        arc.ArcNumber = 9;
        TSegBuilder::FillSegArc(arc, docs + "/" + c.mask, c.mode);
        EXPECT_EQ(Names(arc.FileList), c.files) << c.mask << " " << int(c.mode);
        EXPECT_EQ(arc.Template, docs + "/" + c.mask);
        EXPECT_EQ(arc.BaseDir, docs + "/");
        EXPECT_EQ(arc.BuildMode, c.mode);
        EXPECT_EQ(arc.ArcNumber, 0);
    }
}

TEST_F(SegBuilderTest, NamesKeepTheirLetterCase) {
    // Docs differs from the fixture's docs only in case, as do the two file names, so this test
    // needs a file system that tells case apart; otherwise the second Write would replace the
    // first file.
    Write(src + "/Docs/Report.TXT", Bytes("upper"));
    Write(src + "/Docs/report.txt", Bytes("lower"));
    TSegArc arc;
    TSegBuilder::FillSegArc(arc, src + "/Docs/Report.TXT", ok::bmRecursive);
    EXPECT_EQ(arc.Template, src + "/Docs/Report.TXT");
    EXPECT_EQ(arc.BaseDir, src + "/Docs/");
    EXPECT_EQ(arc.FileList, ok::TStringList{src + "/Docs/Report.TXT"});

    TSegBuilder b;
    Configure(b);
    b.SegMultiArc = true;
    b.SegSource = {src + "/Docs/Report.TXT"};
    b.SegBuild();
    // A second builder starts with no archives of its own, so what it lists has to come from the
    // written segments.
    TSegBuilder l;
    Configure(l);
    l.SegList();
    EXPECT_EQ(l.SegSource, ok::TStringList{src + "/Docs/Report.TXT"});
    EXPECT_EQ(l.SegHeader().ArcCount, 1);
    EXPECT_EQ(l.ArcList()[0].FileList, ok::TStringList{"Report.TXT"});
}

TEST_F(SegBuilderTest, LinesWithoutAFileName) {
    TSegArc arc;
    TSegBuilder::FillSegArc(arc, docs + "/", ok::bmRecursive);
    EXPECT_EQ(arc.Template, "");
    EXPECT_EQ(arc.BaseDir, "");
    EXPECT_TRUE(arc.FileList.empty());
    // The arc is used again on purpose: an empty line must also leave it without files.
    TSegBuilder::FillSegArc(arc, "", ok::bmRecursive);
    EXPECT_TRUE(arc.FileList.empty());
}

TEST_F(SegBuilderTest, FoldersReachedThroughALinkAreNotEntered) {
    // The link points back at the folder that holds it, and its name matches "*.*", so a search
    // that followed it would find the same files again under loop/.
    fs::create_directory_symlink(docs, docs + "/loop");
    fs::create_symlink(docs + "/a.txt", docs + "/link.txt");
    TSegArc arc;
    TSegBuilder::FillSegArc(arc, docs + "/*.*", ok::bmRecursive);
    const auto names = Names(arc.FileList);
    // A link to a file is still collected, once, under the link's own name; only links to folders
    // are passed over.
    EXPECT_EQ(std::count(names.begin(), names.end(), "link.txt"), 1);
    for (const auto& n : names) EXPECT_NE(n.rfind("loop/", 0), 0u) << n;
}

TEST_F(SegBuilderTest, EmptySourceWritesNothing) {
    TSegBuilder b;
    Configure(b);
    b.SegMultiArc = true;
    b.SegPopUp = true;  // would ask, if a segment were begun
    b.SegBuild();
    EXPECT_TRUE(Segments().empty());
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_TRUE(b.ArcList().empty());
}

// Empty lines are skipped, the others become archives in order; a mask matching nothing gives
// an archive without files, written all the same; each FileList then holds the stored names.
TEST_F(SegBuilderTest, SegBuildOneArchivePerLine) {
    TSegBuilder b;
    Configure(b);
    b.SegMultiArc = true;
    b.SegCompType = ok::coLZH;
    b.SegSource = {"", docs + "/Sub/*.*", "", docs + "/nothing*.q", docs + "/a.txt"};
    b.SetTargetPath("/somewhere");
    b.SegBuild();
    EXPECT_EQ(b.TargetPath(), "");
    ASSERT_EQ(b.ArcList().size(), 3u);
    EXPECT_EQ(b.ArcList()[0].Template, docs + "/Sub/*.*");
    // Names are stored relative to the line's own folder, with a backslash between folders;
    // SegList below gives the same name back with "/".
    EXPECT_EQ(b.ArcList()[0].FileList, (ok::TStringList{"b.txt", "Deeper\\c.doc"}));
    EXPECT_TRUE(b.ArcList()[1].FileList.empty());
    // Numbers count archives, not source lines: a.txt is the fifth line, but the two empty ones
    // take no number, so it gets 2 after 0 and 1.
    EXPECT_EQ(b.ArcList()[2].ArcNumber, 2);
    const auto p = Parse(Logical());
    EXPECT_EQ(p.count, 3);
    EXPECT_EQ(p.method, ok::coLZH);
    EXPECT_EQ(p.blocks[1].fileCount, 0);

    TSegBuilder l;
    Configure(l);
    l.SegSource = {"stale"};
    l.SegList();
    EXPECT_EQ(l.SegSource, (ok::TStringList{docs + "/Sub/*.*", docs + "/nothing*.q", docs + "/a.txt"}));
    EXPECT_EQ(l.ArcList()[0].FileList, (ok::TStringList{"b.txt", "Deeper/c.doc"}));

    // Restore elsewhere, leaving out the middle archive.
    TSegBuilder r;
    Configure(r);
    // Erasing an archive here keeps it from being expanded, and the rest keep their numbers. The
    // folders are therefore out/0 and out/2, with no out/1.
    r.OnSegBeforeExpand = [&](ok::TSegArcList& list) {
        list.erase(list.begin() + 1);
        for (auto& arc : list) arc.BaseDir = out + "/" + std::to_string(arc.ArcNumber);
    };
    r.SegRestore();
    // SegSource follows the list as the handler left it, so the erased archive's line is missing.
    EXPECT_EQ(r.SegSource, (ok::TStringList{docs + "/Sub/*.*", docs + "/a.txt"}));
    EXPECT_EQ(ReadAll(out + "/0/Deeper/c.doc"), Bytes("Sub/Deeper/c.doc"));
    EXPECT_EQ(ReadAll(out + "/2/a.txt"), Bytes("a.txt"));
    EXPECT_EQ(r.TargetPath(), "");
    ExpectNoTemporaries();
}

TEST_F(SegBuilderTest, SegBuildOneArchiveForAllLines) {
    TSegBuilder b;
    Configure(b);
    b.SegMultiArc = false;
    b.SegSource = {docs + "/a.txt", "", docs + "/Sub/b.txt"};
    // With a single archive the target path becomes its base: the names are stored relative to
    // docs, which is why the second file is listed as Sub/b.txt and not b.txt, and the template
    // reads back as docs with "*.*".
    b.SetTargetPath(docs);
    b.SegBuild();
    EXPECT_TRUE(b.ArcList().empty());
    EXPECT_EQ(b.TargetPath(), "");

    TSegBuilder l;
    Configure(l);
    l.SegList();
    EXPECT_EQ(l.SegSource, ok::TStringList{docs + "/*.*"});
    EXPECT_EQ(l.ArcList()[0].FileList, (ok::TStringList{"a.txt", "Sub/b.txt"}));

    TSegBuilder r;
    Configure(r);
    // Without a new BaseDir the files would go back to the folder they were built from, and the
    // check below would find nothing in out.
    r.OnSegBeforeExpand = [&](ok::TSegArcList& list) { list[0].BaseDir = out; };
    r.SegRestore();
    EXPECT_EQ(ReadAll(out + "/Sub/b.txt"), Bytes("Sub/b.txt"));
}

TEST_F(SegBuilderTest, RestoreWithEveryArchiveDroppedExpandsNothing) {
    TSegBuilder b;
    Configure(b);
    b.SegMultiArc = true;
    b.SegSource = {docs + "/a.txt"};
    b.SegBuild();
    // The handler below sets no other BaseDir, so an archive expanded by mistake would bring this
    // file back; removing it first makes its absence at the end meaningful.
    fs::remove(docs + "/a.txt");
    TSegBuilder r;
    Configure(r);
    r.SegSource = {"stale"};
    r.OnSegBeforeExpand = [](ok::TSegArcList& list) { list.clear(); };
    r.SegRestore();
    EXPECT_TRUE(r.SegSource.empty());
    EXPECT_FALSE(fs::exists(docs + "/a.txt"));
}

}  // namespace
