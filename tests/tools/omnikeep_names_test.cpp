// Names holding control characters (ESC, BEL, CR, a newline) are shown escaped in what list,
// verify and restore print and in the restore's log: none reaches the terminal raw, and a name
// cannot forge a line of the report.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "tests/restore/crafted_archive.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/restore/restore_fixture.h"

namespace fs = std::filesystem;

namespace {

// Tells whether text holds a byte a terminal could act on: 0x00 to 0x1F or DEL (0x7F). The newline
// passes because it ends each printed line, so a newline from a name has to be caught by the line
// counts and text comparisons below. The cast matters where char is signed: without it the bytes
// of UTF-8 names would be negative and count as below 0x20.
bool HasRawControl(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    }
    return false;
}

TEST(ControlCharactersInNames, AreShownEscapedAndForgeNoLine) {
    oktest::TempDir tmp;
    const std::string orig = tmp / "orig/", home = tmp / "home/", segs = tmp / "segs", out = tmp / "out/";
    for (const auto& d : {orig, home, segs}) fs::create_directories(d);
    // Printed raw, this name would put a line of its own into the report, worded like the summary
    // of verify.
    const std::string forged = "x\n0 files sound, 0 not sound";
    const std::string esc = "\x1b[2Jred\a.txt";
    const std::string cr = "over\rwritten.txt";
    oktest::RawEntry damaged = oktest::StoredEntry(forged, "forged");
    damaged.checksum = 1;  // reported as damaged, with its name
    const std::vector<oktest::CraftedArchive> arcs{
        {ok::ToStoredName(orig) + "*", {forged, esc, cr},
         oktest::ArchiveBytes("NON", {damaged, oktest::StoredEntry(esc, "esc"), oktest::StoredEntry(cr, "cr")})}};
    oktest::WriteCraftedSegment(segs, "names", oktest::CraftedStream(arcs, "names"));
    const std::string archive = segs + "/names.001";
    auto run = [&](const std::vector<std::string>& args) { return oktest::RunOmnikeep(args, home, tmp.path()); };

    const auto list = run({"list", archive});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_FALSE(HasRawControl(list.out)) << list.out;
    EXPECT_NE(list.out.find(orig + "\\e[2Jred\\a.txt"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find(orig + "over\\rwritten.txt"), std::string::npos) << list.out;
    // Three names give three line ends; the newline inside the forged name, printed raw, would
    // make it four.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 3) << "one line per file";

    const auto verify = run({"verify", archive});
    EXPECT_EQ(verify.status, 1);
    // Compared whole, so the output is exactly two lines: the damaged file with its newline
    // escaped, then the true summary, which counts 2 sound where the forged text claims 0.
    EXPECT_EQ(verify.out, "DAMAGED " + orig + "x\\n0 files sound, 0 not sound: " +
                              "Bad checksum during expansion -- data may be invalid\n2 files sound, 1 not sound\n");

    const auto restore = run({"restore", archive, "--to", out, "-v"});
    EXPECT_EQ(restore.status, 1);
    EXPECT_FALSE(HasRawControl(restore.out + restore.err)) << restore.out << restore.err;
    EXPECT_NE(restore.err.find("x\\n0 files sound, 0 not sound"), std::string::npos) << restore.err;
    EXPECT_EQ(restore.out.find("\n0 files"), std::string::npos) << restore.out;
    // The files themselves keep their names.
    EXPECT_EQ(oktest::TextOf(out + esc), "esc");
    EXPECT_EQ(oktest::TextOf(out + cr), "cr");
    // And the restore's log holds them escaped.
    for (const auto& e : fs::directory_iterator(home)) {
        if (e.path().extension() != ".log") continue;
        const std::string log = oktest::TextOf(e.path().string());
        // The check lets a newline pass but not a CR, so CRs are dropped first for a log whose
        // lines end in CR LF; a raw ESC or BEL still fails it.
        std::string noLineEnds;
        for (char c : log)
            if (c != '\r') noLineEnds += c;
        EXPECT_FALSE(HasRawControl(noLineEnds)) << log;
    }
}

}  // namespace
