// backup and restore with --json: every line of standard output is one JSON object (texts
// escaped, names that are no UTF-8 given exactly in Base64 beside), one per event of the run,
// then a summary; nothing else goes there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "tests/tools/json_lines.h"
#include "tests/tools/omnikeep_fixture.h"

namespace {

namespace fs = std::filesystem;
using Object = std::map<std::string, std::string>;

std::vector<Object> OfType(const std::vector<Object>& lines, const std::string& type) {
    std::vector<Object> out;
    for (const auto& l : lines)
        if (l.count("type") && l.at("type") == type) out.push_back(l);
    return out;
}

class JsonOutput : public oktest::OmnikeepCommand {
protected:
    JsonOutput() {
        Write("say \"hi\".txt", "quoted");
        Write("tab\tand\nline.txt", "controls");
        Write(std::string("latin1-\xE9t\xE9.txt"), "not UTF-8");
        // A name holding the format's separator cannot be stored: it is left out, and told.
        Write("back\\slash.txt", "left out");
    }
};

TEST_F(JsonOutput, ABackupGivesAnObjectPerEventAndASummary) {
    const oktest::CommandResult r = Backup({"--json", "-v"});
    EXPECT_EQ(r.status, 1) << r.err;  // one file left out
    const std::vector<Object> lines = oktest::JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    const Object& summary = lines.back();
    EXPECT_EQ(summary.at("type"), "summary");
    EXPECT_EQ(summary.at("run"), "backup");
    EXPECT_EQ(summary.at("status"), "incomplete");
    EXPECT_EQ(summary.at("files_written"), "9");
    EXPECT_EQ(summary.at("files_left_out"), "1");
    EXPECT_EQ(summary.at("first_segment"), dest + "home.001");

    std::set<std::string> started;
    for (const auto& o : OfType(lines, "file_started")) {
        EXPECT_EQ(o.at("run"), "backup");
        started.insert(o.at("path"));
    }
    EXPECT_EQ(started.size(), 9u);
    EXPECT_TRUE(started.count(src + "say \"hi\".txt"));
    EXPECT_TRUE(started.count(src + "tab\tand\nline.txt"));
    // The name that is no UTF-8: its path stands in, its bytes are in path_base64.
    size_t exact = 0;
    for (const auto& o : OfType(lines, "file_started")) exact += o.count("path_base64");
    EXPECT_EQ(exact, 1u);

    const std::vector<Object> left = OfType(lines, "file_left_out");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].at("path"), src + "back\\slash.txt");
    EXPECT_FALSE(left[0].at("message").empty());
    const std::vector<Object> finished = OfType(lines, "finished");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].at("files_written"), "9");
    // The people's lines stay on standard error.
    EXPECT_NE(r.err.find("back\\slash.txt"), std::string::npos) << r.err;

    // A destination that is not there: the summary alone, failed.
    const oktest::CommandResult none = Run({"backup", tmp / "home.set", tmp / "nowhere", "--json"});
    EXPECT_EQ(none.status, 1);
    const std::vector<Object> refused = oktest::JsonLines(none.out);
    ASSERT_EQ(refused.size(), 1u) << none.out;
    EXPECT_EQ(refused[0].at("status"), "failed");

    // The dry run: a line per file it would take or leave out, and its summary.
    const oktest::CommandResult dry = Backup({"--json", "--dry-run"});
    const std::vector<Object> would = oktest::JsonLines(dry.out);
    std::set<std::string> wouldTake;
    for (const auto& o : OfType(would, "would_back_up")) wouldTake.insert(o.at("path"));
    for (const auto& p : started) EXPECT_TRUE(wouldTake.count(p)) << p;
    ASSERT_FALSE(would.empty());
    EXPECT_EQ(would.back().at("type"), "summary");
    EXPECT_EQ(would.back().at("dry_run"), "true");
}

TEST_F(JsonOutput, ARestoreGivesAnObjectPerEventAndASummary) {
    ASSERT_EQ(Backup().status, 1);
    const std::string to = tmp / "out";
    oktest::CommandResult r = Run({"restore", dest + "home.001", "--to", to, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Object> lines = oktest::JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at("type"), "summary");
    EXPECT_EQ(lines.back().at("status"), "done");
    EXPECT_EQ(lines.back().at("files_restored"), "9");
    std::set<std::string> done;
    for (const auto& o : OfType(lines, "file_done")) done.insert(o.at("path"));
    EXPECT_TRUE(done.count(to + "/tab\tand\nline.txt")) << r.out;
    EXPECT_EQ(done.size(), 9u);
    EXPECT_EQ(Text(to + "/say \"hi\".txt"), "quoted");

    // Again into the same folder: every file kept as it is, counted at the end.
    r = Run({"restore", dest + "home.001", "--to", to, "--json"});
    lines = oktest::JsonLines(r.out);
    ASSERT_EQ(OfType(lines, "finished").size(), 1u) << r.out;
    EXPECT_EQ(OfType(lines, "finished")[0].at("files_kept"), "9");
    EXPECT_TRUE(OfType(lines, "file_done").empty()) << r.out;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().at("files_kept"), "9");
    EXPECT_EQ(lines.back().at("files_restored"), "0");

    // The dry run, and the set restored as of its newest backup.
    r = Run({"restore", dest + "home.001", "--to", to, "--json", "--dry-run", "--overwrite"});
    lines = oktest::JsonLines(r.out);
    const std::vector<Object> would = OfType(lines, "would_restore");
    ASSERT_EQ(would.size(), 9u) << r.out;
    for (const auto& o : would) EXPECT_EQ(o.at("action"), "replace");
    // A restore that cannot begin ends with its summary all the same.
    r = Run({"restore", dest + "home.001", "--to", to, "--json", src + "not-archived.txt"});
    EXPECT_EQ(r.status, 1);
    lines = oktest::JsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].at("status"), "failed");
    r = Run({"restore", dest + "home", "--to", tmp / "as-of", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    lines = oktest::JsonLines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front().at("type"), "restoring");
    EXPECT_EQ(lines.back().at("type"), "summary");
    EXPECT_EQ(lines.back().at("files_restored"), "9");
    EXPECT_EQ(OfType(lines, "file_done").size(), 9u);
}

// The reader itself refuses what is no JSON line, so that the tests above can fail.
TEST(JsonLine, RefusesWhatIsNoObjectOfValidText) {
    for (const std::string bad : {"", "[1]", "{\"a\":1", "{\"a\":\"x\ty\"}", "{\"a\":\"\\x\"}", "{\"a\":01}",
                                  "{\"a\":\"\xE9\"}", "{\"a\":1} {}", "{\"a\":\"\\ud800\"}", "{a:1}"})
        EXPECT_FALSE(oktest::JsonLine::Parse(bad)) << bad;
    const auto ok = oktest::JsonLine::Parse("{\"a\":\"x\\n\\u00e9\\\"\",\"b\":-1.5e3,\"c\":[true,null],\"d\":{}}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->at("a"), "x\n\xC3\xA9\"");
    EXPECT_EQ(ok->at("b"), "-1.5e3");
}

}  // namespace
