// The options of the omnikeep command, run as a process: JSON lines for programs, a dry run that
// writes nothing, quiet and verbose output, the progress line on a terminal (and only there),
// and long options with their value after '='.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_date.h"
#include "platform/file_system.h"
#include "tests/tools/omnikeep_fixture.h"
#include "tests/tools/omnikeep_runner.h"
#include "tests/restore/restore_fixture.h"

namespace fs = std::filesystem;

namespace {

using oktest::CommandResult;
using oktest::OmnikeepCommand;

// ---- A strict JSON reader (RFC 8259), for the lines --json prints --------------------------

struct Json {
    // A default-made value is Null, which is also what a lookup of an absent member gives back.
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's bytes, decoded
    std::vector<Json> items;
    std::map<std::string, Json> members;

    // An absent key gives a shared Null value instead of an exception, so a test can write
    // o["size"].number directly and fail on the comparison (0, empty text or false). Absent and
    // null look alike here; Has() tells them apart.
    const Json& operator[](const std::string& key) const {
        static const Json missing;
        const auto it = members.find(key);
        return it == members.end() ? missing : it->second;
    }
    bool Has(const std::string& key) const { return members.count(key) > 0; }
};

// A recursive descent over the text with one cursor, at_. Each method starts at the cursor and
// leaves it just behind what it took, and every fault goes through Fail(), which throws, so no
// half-read value is returned. It is stricter than many parsers, so that a sloppy line from the
// command fails the test instead of being read anyway.
class JsonReader {
public:
    // Keeps a reference, not a copy, so the text must outlive the reader. A literal becomes a
    // temporary string that lives until the end of the full expression, which is why the tests
    // call Document() on the new reader in the same expression.
    explicit JsonReader(const std::string& text) : s_(text) {}

    // The one value the text holds; throws std::runtime_error with the place of the fault.
    Json Document() {
        Json v = Value();
        Blank();
        // Also what refuses a leading zero: in "01" the number pattern takes just the "0", the
        // cursor stands at 1 of 2, and the "1" is left over.
        if (at_ != s_.size()) Fail("text after the value");
        return v;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(at_) + " of: " + s_);
    }
    void Blank() {
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
    }
    // Moves the cursor past word if the text continues with it, and otherwise leaves the cursor
    // alone, so callers can try one alternative after another. At the end of the text the
    // comparison simply fails.
    bool Take(const char* word) {
        const size_t n = std::strlen(word);
        if (s_.compare(at_, n, word) != 0) return false;
        at_ += n;
        return true;
    }
    // Chooses the kind of value by its first character and calls itself for members and items.
    // Blanks before the value are skipped here; those behind it are left to the caller.
    Json Value() {
        Blank();
        if (at_ >= s_.size()) Fail("no value");
        Json v;
        const char c = s_[at_];
        if (c == '{') {
            v.kind = Json::Object;
            ++at_;
            Blank();
            // The empty object has to be taken before the loop, which demands a name after '{' and
            // after each comma. That demand also refuses {"a":1,}: after the comma stands '}', not
            // a quote.
            if (Take("}")) return v;
            do {
                Blank();
                if (at_ >= s_.size() || s_[at_] != '"') Fail("no member name");
                const std::string key = StringValue();
                Blank();
                if (!Take(":")) Fail("no ':'");
                // The map can hold one value per name, so a repeated member would silently replace
                // the first; it is made a fault instead.
                if (v.members.count(key)) Fail("member " + key + " twice");
                v.members[key] = Value();
                Blank();
            } while (Take(","));
            if (!Take("}")) Fail("no '}'");
        } else if (c == '[') {
            v.kind = Json::Array;
            ++at_;
            Blank();
            if (Take("]")) return v;
            // The blanks before a possible comma are skipped in the loop condition, so the cursor
            // already stands on the ']' when the loop ends. A comma right before ']' leads back
            // into Value(), which finds no value there and fails.
            do v.items.push_back(Value());
            while ((Blank(), Take(",")));
            if (!Take("]")) Fail("no ']'");
        } else if (c == '"') {
            v.kind = Json::String;
            v.text = StringValue();
        } else if (Take("true") || Take("false")) {
            v.kind = Json::Bool;
            // The word is already taken, so it is told by its end: "true" ends in "ue" and "false"
            // in "se", and the letter before the last decides.
            v.boolean = s_[at_ - 1] == 'e' && s_[at_ - 2] == 'u';
        } else if (Take("null")) {
            v.kind = Json::Null;
        } else {
            // Anchored to the cursor but not to the end, as a comma or bracket may follow: of
            // "-2.5e3,true" it takes six characters, giving -2500.
            static const std::regex number(R"(^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?)");
            std::smatch m;
            // The match holds iterators into this string, so it needs a name and must live as long
            // as m.
            const std::string rest = s_.substr(at_);
            if (!std::regex_search(rest, m, number)) Fail("no value");
            v.kind = Json::Number;
            v.number = std::stod(m.str());
            at_ += static_cast<size_t>(m.length());
        }
        return v;
    }
    // Reads exactly four hex digits, the highest first, in either case: "00e9" gives 0xE9. The
    // length is checked before the loop, so the reads inside it stay within the text.
    unsigned Hex4() {
        if (at_ + 4 > s_.size()) Fail("short \\u escape");
        unsigned code = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = s_[at_++];
            code <<= 4;
            if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
            else Fail("bad \\u escape");
        }
        return code;
    }
    // Appends one code point in one to four bytes: 0xE9 becomes C3 A9 (0xC0 | 3, then 0x80 |
    // 0x29). The caller must have joined or refused surrogates beforehand, since nothing here
    // checks for them; the largest pair gives 0x10FFFF, which still fits four bytes.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // A string, which must be UTF-8 and hold no raw control character.
    std::string StringValue() {
        ++at_;  // the opening quote
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) Fail("string not closed");
            const auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            // A control character has to come as an escape, which is how the tests notice a file
            // name printed without one. DEL is not below 0x20 and passes, as JSON allows it
            // unescaped.
            if (c < 0x20) Fail("raw control character in a string");
            if (c == '\\') {
                ++at_;
                if (at_ >= s_.size()) Fail("escape not finished");
                const char e = s_[at_++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        unsigned code = Hex4();
                        if (code >= 0xD800 && code <= 0xDBFF) {
                            if (!Take("\\u")) Fail("lone high surrogate");
                            const unsigned low = Hex4();
                            if (low < 0xDC00 || low > 0xDFFF) Fail("bad low surrogate");
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        } else if (code >= 0xDC00 && code <= 0xDFFF) {
                            Fail("lone low surrogate");
                        }
                        AppendUtf8(out, code);
                        break;
                    }
                    default: Fail("unknown escape");
                }
                // The escape is fully consumed, so the UTF-8 step below must not run on the byte
                // behind it.
                continue;
            }
            // A UTF-8 sequence, taken whole.
            size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            // n is 0 for bytes that cannot start a sequence: 0x80 to 0xC1 and 0xF5 upwards. The
            // length test refuses a sequence cut off by the end of the text, and so makes the
            // reads of the following bytes valid.
            if (n == 0 || at_ + n > s_.size()) Fail("not UTF-8");
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s_[at_ + k]) & 0xC0) != 0x80) Fail("not UTF-8");
            // After four lead bytes the second byte has a narrower range. Less than A0 after E0,
            // or 90 after F0, would be a longer form than the code point needs; more than 9F after
            // ED would be a surrogate (ED A0 80 is 0xD800); more than 8F after F4 would lie beyond
            // 0x10FFFF.
            if ((c == 0xE0 && static_cast<unsigned char>(s_[at_ + 1]) < 0xA0) ||
                (c == 0xED && static_cast<unsigned char>(s_[at_ + 1]) > 0x9F) ||
                (c == 0xF0 && static_cast<unsigned char>(s_[at_ + 1]) < 0x90) ||
                (c == 0xF4 && static_cast<unsigned char>(s_[at_ + 1]) > 0x8F))
                Fail("not UTF-8");
            out.append(s_, at_, n);
            at_ += n;
        }
    }

    const std::string& s_;
    size_t at_ = 0;
};

// Splits at newlines and drops them. A newline at the very end adds no empty line and empty text
// gives no lines, so the size of the result is the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Every line of out as a JSON object; the test fails at a line that is none.
std::vector<Json> JsonLines(const std::string& out) {
    std::vector<Json> objects;
    for (const std::string& line : Lines(out)) {
        try {
            objects.push_back(JsonReader(line).Document());
        } catch (const std::exception& e) {
            // A line that cannot be read is left out of the result after the failure is recorded,
            // so the vector can be shorter than the output. The failure is not fatal because
            // gtest's ASSERT macros need a function returning void, and the remaining lines still
            // get checked.
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(objects.back().kind, Json::Object) << line;
    }
    return objects;
}

// Each digit adds six bits, and a byte is put out as soon as eight are waiting. For "Ym": Y is 24
// and m is 38, so the group is 1574 with 12 bits; shifted right by 4 that is 98, the letter 'b',
// and 4 bits wait for the next digit. Reading stops at the first '=', and bits left over are
// dropped.
std::string FromBase64(const std::string& text) {
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t group = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        const size_t d = digits.find(c);
        if (d == std::string::npos) {
            ADD_FAILURE() << "not Base64: " << text;
            return out;
        }
        // The group is not cleared after a byte: older bits move up and fall off the unsigned
        // value, and the 0xFF mask below hides those still there.
        group = (group << 6) | static_cast<uint32_t>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

TEST(JsonReaderTest, TakesValidJsonAndRefusesTheRest) {
    const Json v = JsonReader(R"({"a":[1,-2.5e3,true,false,null],"b":"x\"\\\u00e9\ud83d\ude00\n"})").Document();
    EXPECT_EQ(v["a"].items.size(), 5u);
    EXPECT_EQ(v["a"].items[1].number, -2500);
    EXPECT_TRUE(v["a"].items[2].boolean);
    EXPECT_FALSE(v["a"].items[3].boolean);
    EXPECT_EQ(v["b"].text, "x\"\\\xC3\xA9\xF0\x9F\x98\x80\n");
    // Each text breaks one rule. The doubled backslash in the surrogate case hands the escape
    // itself to the reader, while the bytes ED A0 80 are the same surrogate written directly as
    // UTF-8.
    for (const char* bad : {"{\"a\":1,}", "{\"a\" 1}", "\"raw\ttab\"", "\"\xFF\"", "\"\\ud800\"", "{\"a\":1}x",
                            "01", "{\"a\":1,\"a\":2}", "\"\xED\xA0\x80\"", "'single'"}) {
        EXPECT_THROW(JsonReader(bad).Document(), std::runtime_error) << bad;
    }
}

// ---- The tests -------------------------------------------------------------------------------

// Names of every kind a file system allows: quotes, control characters, a line feed, UTF-8 and
// bytes that are not UTF-8.
const std::vector<std::string> kAwkwardNames = {"quote\"d.txt", "tab\tname.txt", "ctl\x01.txt", "new\nline.txt",
                                                "caf\xC3\xA9.txt", "bad\xFF\xFE.bin"};

TEST_F(OmnikeepCommand, ListAndVerifyGiveOneJsonObjectPerFileAndASummary) {
    for (const auto& name : kAwkwardNames) Write(name, "the file " + name);
    // Taken after the awkward names are written, so they are part of every count below.
    const auto files = oktest::TreeSnapshot(src);
    const CommandResult b = Backup({"--method", "lzh5"});
    ASSERT_EQ(b.status, 0) << b.err;
    // The summary counts and sizes as the command's other lines do: a few bytes are not "0 megs".
    EXPECT_EQ(b.out.rfind(std::to_string(files.size()) + " files, ", 0), 0u) << b.out;
    EXPECT_NE(b.out.find(" KiB backed up to " + dest), std::string::npos) << b.out;
    EXPECT_EQ(b.out.find(" megs "), std::string::npos) << b.out;

    for (const char* command : {"list", "verify"}) {
        SCOPED_TRACE(command);
        const bool verify = std::string(command) == "verify";
        const CommandResult r = Run({command, dest + "home.001", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<Json> objects = JsonLines(r.out);
        // One object per file and the summary as the last. This must stop the test on a mismatch,
        // since the loop and the summary checks rely on that layout.
        ASSERT_EQ(objects.size(), files.size() + 1) << r.out;
        std::set<std::string> named;
        for (size_t i = 0; i + 1 < objects.size(); ++i) {
            const Json& o = objects[i];
            EXPECT_EQ(o["type"].text, "file");
            // The exact bytes of a name that is not UTF-8 come in name_base64.
            const std::string path = o.Has("name_base64") ? FromBase64(o["name_base64"].text) : o["name"].text;
            // With position 0, rfind tests for a prefix. It has to hold before the prefix is cut
            // off to get the key used in files.
            ASSERT_EQ(path.rfind(src, 0), 0u) << path;
            const std::string rel = path.substr(src.size());
            ASSERT_TRUE(files.count(rel)) << rel;
            named.insert(rel);
            EXPECT_EQ(o["size"].number, static_cast<double>(files.at(rel).bytes.size())) << rel;
            EXPECT_EQ(o["packed_size"].kind, Json::Number);
            // The backup asked for lzh5, yet a file may be reported as stored instead, so both are
            // accepted.
            EXPECT_TRUE(o["method"].text == "lzh5" || o["method"].text == "none") << o["method"].text;
            EXPECT_EQ(o["locked"].kind, Json::Bool);
            EXPECT_FALSE(o["locked"].boolean);
            EXPECT_EQ(o["state"].text, verify ? "sound" : "archived");
            EXPECT_FALSE(o.Has("reason"));
            EXPECT_TRUE(std::regex_match(o["date"].text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << o["date"].text;
            if (rel == "README") {
                EXPECT_EQ(o["date"].text, "1999-12-31T23:58:30");
            }
            if (rel == "bad\xFF\xFE.bin") {
                // The two bytes that are not UTF-8 each become U+FFFD (EF BF BD) in the readable
                // name, which therefore cannot be turned back into the real one; hence the second,
                // exact form.
                EXPECT_EQ(o["name"].text, src + "bad\xEF\xBF\xBD\xEF\xBF\xBD.bin");
            } else {
                EXPECT_FALSE(o.Has("name_base64")) << rel;
            }
        }
        // With the object count above, this proves that each file is reported once: a name given
        // twice would leave the set one short.
        EXPECT_EQ(named.size(), files.size());
        const Json& summary = objects.back();
        EXPECT_EQ(summary["type"].text, "summary");
        EXPECT_EQ(summary["files"].number, static_cast<double>(files.size()));
        EXPECT_EQ(summary["damaged"].number, 0);
        if (verify) {
            EXPECT_EQ(summary["sound"].number, static_cast<double>(files.size()));
        }
    }
}

TEST_F(OmnikeepCommand, VerifyJsonNamesTheDamagedFileWithItsReason) {
    Write("damaged.txt", "MARKER-" + std::string(2000, 'd'));
    ASSERT_EQ(Backup({"--method", "none"}).status, 0);
    // The stored method keeps the text findable in the segment, and the replacement has the same
    // length, so nothing behind it moves. A changed letter, unlike two swapped ones, alters a
    // plain byte sum too.
    ASSERT_TRUE(oktest::PatchFile(dest + "home.001", "MARKER-ddd", "MARKER-dXd", 0));
    const CommandResult v = Run({"verify", dest + "home.001", "--json"});
    EXPECT_EQ(v.status, 1);
    const std::vector<Json> objects = JsonLines(v.out);
    ASSERT_FALSE(objects.empty());
    int damaged = 0;
    for (const Json& o : objects) {
        if (o["type"].text != "file" || o["state"].text != "damaged") continue;
        ++damaged;
        EXPECT_EQ(o["name"].text, src + "damaged.txt");
        EXPECT_EQ(o["reason"].text, "Bad checksum during expansion -- data may be invalid");
        // The 7 bytes of "MARKER-" and 2000 letters.
        EXPECT_EQ(o["size"].number, 2007);
    }
    EXPECT_EQ(damaged, 1);
    EXPECT_EQ(objects.back()["type"].text, "summary");
    EXPECT_EQ(objects.back()["damaged"].number, 1);
    // The damaged file is the one not counted as sound, however many files the fixture itself puts
    // in the set.
    EXPECT_EQ(objects.back()["sound"].number + 1, objects.back()["files"].number);
}

// Every entry below root but the runs' own output: its kind, size, date to the nanosecond and
// content.
std::map<std::string, std::string> Everything(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.path() == fs::path(root) / "stdout.txt" || e.path() == fs::path(root) / "stderr.txt") continue;
        struct stat st {};
        // lstat describes a link itself and does not open the entry, so the named pipe made by the
        // tests can be recorded as well.
        EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << e.path();
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        // Content is read from regular files alone: opening a pipe for reading would wait for a
        // writer that does not come.
        if (e.is_regular_file()) what += " " + std::to_string(std::hash<std::string>{}(oktest::TextOf(e.path())));
        out[e.path().string()] = what;
    }
    return out;
}

TEST_F(OmnikeepCommand, ADryRunWritesNothingAndTellsWhatTheBackupWouldDo) {
    // Files older than the run (the mark is the moment the run lists them, less two seconds).
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        if (!e.is_regular_file()) continue;
        ASSERT_TRUE(ok::Fs().SetFileDate(e.path().string(), ok::PackFileDate({2020, 5, 1, 8, 0, 0})));
    }
    // A pipe cannot be archived, which gives the dry run something to leave out and makes its exit
    // status 1.
    ASSERT_EQ(::mkfifo((src + "pipe").c_str(), 0600), 0);
    const auto files = oktest::TreeSnapshot(src);
    const auto before = Everything(tmp.path());

    const CommandResult dry = Backup({"--dry-run"});
    EXPECT_EQ(dry.status, 1) << "a file would be left out: " << dry.err;
    EXPECT_EQ(Everything(tmp.path()), before) << "nothing is written, not the log, the mark or a temporary";
    EXPECT_EQ(dry.err, "");
    const std::vector<std::string> lines = Lines(dry.out);
    // Each file with its size, in the order the archive will hold them.
    std::vector<std::string> would;
    // Matches a size, two spaces and an absolute path, as in "   12  /home/a.txt", and so passes
    // over the other lines of the report.
    static const std::regex fileLine(R"(^ *(\d+)  (/.*)$)");
    for (const auto& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, fileLine)) continue;
        would.push_back(m[2].str());
        ASSERT_TRUE(files.count(m[2].str().substr(src.size()))) << line;
        EXPECT_EQ(std::stoul(m[1].str()), files.at(m[2].str().substr(src.size())).bytes.size()) << line;
    }
    EXPECT_EQ(would.size(), files.size()) << dry.out;
    auto has = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("left out " + src + "pipe: it is a FIFO, not a regular file")) << dry.out;
    EXPECT_TRUE(has("1 file would be left out (each named above)")) << dry.out;
    bool segments = false;
    for (const auto& line : lines)
        segments = segments || std::regex_search(line, std::regex(R"(^segments of [\d,]+ bytes: up to 1 segment, all on one disk)"));
    EXPECT_TRUE(segments) << dry.out;
    EXPECT_EQ(lines.back(), "nothing was written (--dry-run)");

    // The backup then archives exactly those files, in that order.
    ASSERT_EQ(Backup().status, 1);
    const CommandResult l = Run({"list", dest + "home.001"});
    std::vector<std::string> archived;
    // Cuts the columns before the path: the search finds the two spaces ahead of the first slash,
    // and adding 2 keeps the slash.
    for (const auto& line : Lines(l.out)) archived.push_back(line.substr(line.find("  /") + 2));
    EXPECT_EQ(archived, would);

    // Nor does a dry run of the changed files move the mark the backup set.
    fs::remove(src + "pipe");
    // A new reference state, since the real backup has written its archive. With the pipe gone
    // nothing is left out, and as the files are dated 2020, before the mark, none counts as
    // changed: status 0 and 0 files.
    const auto afterBackup = Everything(tmp.path());
    const CommandResult changed = Backup({"--changed", "--dry-run", "-v"});
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(Everything(tmp.path()), afterBackup);
    EXPECT_NE(changed.out.find("0 files, 0 B (0 bytes), would be backed up to " + dest + " as home-"), std::string::npos)
        << changed.out;

    // A backup that would be refused says so, and why.
    oktest::WriteAll(tmp / "gone.set", src + "*\r\n" + (tmp / "unmounted/*") + "\r\n");
    const auto beforeRefused = Everything(tmp.path());
    const CommandResult refused = Run({"backup", tmp / "gone.set", dest, "--dry-run"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("omnikeep: the backup would not be made: " + (tmp / "unmounted") +
                               ": the folder does not exist\n"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Everything(tmp.path()), beforeRefused);
}

TEST_F(OmnikeepCommand, QuietPrintsNothingOnSuccessAndVerboseEachFile) {
    const auto files = oktest::TreeSnapshot(src);
    struct Call {
        std::vector<std::string> args;
        const char* verboseLine;  // what --verbose prints before each file's path
    } calls[] = {
        {{"backup", tmp / "home.set", dest}, "Compressing "},
        {{"list", dest + "home.001"}, nullptr},
        {{"verify", dest + "home.001"}, "sound "},
        {{"restore", dest + "home.001", "--to=" + (tmp / "out"), "--overwrite"}, "Expanding "},
    };
    // The order matters: the backup makes the archive that the other commands read. Each command
    // runs quietly first and then verbosely, so the restore meets its own files the second time
    // and needs --overwrite. list has no verbose prefix and is run quietly only.
    for (const auto& c : calls) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> quiet = c.args;
        quiet.push_back(c.args[0] == "verify" ? "--quiet" : "-q");
        const CommandResult q = Run(quiet);
        EXPECT_EQ(q.status, 0) << q.err;
        EXPECT_EQ(q.out, "");
        EXPECT_EQ(q.err, "");
        if (!c.verboseLine) continue;
        std::vector<std::string> verbose = c.args;
        verbose.push_back("-v");
        const CommandResult v = Run(verbose);
        EXPECT_EQ(v.status, 0) << v.err;
        // Each file once, by its full path; then the summary alone.
        const std::string folder = c.args[0] == "restore" ? tmp / "out/" : src;
        // A multiset, so that a file told twice makes a difference; a plain set would hide it.
        std::multiset<std::string> told;
        const std::vector<std::string> lines = Lines(v.out);
        for (const auto& line : lines)
            if (line.rfind(c.verboseLine, 0) == 0) told.insert(line.substr(std::strlen(c.verboseLine)));
        std::multiset<std::string> expected;
        for (const auto& [rel, snap] : files) expected.insert(folder + rel);
        EXPECT_EQ(told, expected) << v.out;
        EXPECT_EQ(lines.size(), files.size() + 1) << v.out;
    }
    // A failure still speaks: the damaged file, with the exit status.
    Write("damaged.txt", "MARKER-" + std::string(2000, 'd'));
    ASSERT_EQ(Backup({"--method", "none", "-q"}).status, 0);
    ASSERT_TRUE(oktest::PatchFile(dest + "home.001", "MARKER-ddd", "MARKER-dXd", 0));
    const CommandResult damaged = Run({"verify", dest + "home.001", "-q"});
    EXPECT_EQ(damaged.status, 1);
    // The whole output is this line: --quiet drops the summary but not the damage.
    EXPECT_EQ(damaged.out, "DAMAGED " + src + "damaged.txt: Bad checksum during expansion -- data may be invalid\n");
}

TEST_F(OmnikeepCommand, AnOptionsValueMayFollowAnEqualsSign) {
    const std::string secret = "Correct Horse";
    ASSERT_EQ(Backup({"--method=none", "--password-fd=5"}, &secret).status, 0);
    const CommandResult l = Run({"list", dest + "home.001", "--password-fd=5"}, &secret);
    ASSERT_EQ(l.status, 0) << l.err;
    // Shows that both values given after '=' took effect in the backup: "none" from --method and
    // the key from the password.
    for (const auto& line : Lines(l.out)) EXPECT_NE(line.find(" none+key "), std::string::npos) << line;
    // --to=DIR and --to DIR are the same restore.
    const std::string one = tmp / "one", two = tmp / "two";
    const CommandResult a = Run({"restore", dest + "home.001", "--to=" + one, "--password-fd=5"}, &secret);
    const CommandResult b = Run({"restore", dest + "home.001", "--to", two, "--password-fd", "5"}, &secret);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // Two target folders, one text: this holds as long as the restore's output does not name the
    // folder it writes to.
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(oktest::TreeSnapshot(one + "/"), oktest::TreeSnapshot(src));
    EXPECT_EQ(oktest::TreeSnapshot(two + "/"), oktest::TreeSnapshot(src));
}

// Enough data for a run to take a while: text that compresses and bytes that do not.
class OmnikeepOnATerminal : public OmnikeepCommand {
protected:
    OmnikeepOnATerminal() {
        std::string text;
        // A fixed start value, and unsigned arithmetic that wraps, give the same text on every
        // run. Words drawn from 5000 repeat often enough over 8 MiB to compress well.
        uint32_t x = 12345;
        while (text.size() < (8u << 20)) {
            x = x * 1103515245u + 12345u;
            text += "word" + std::to_string((x >> 16) % 5000) + ' ';
        }
        Write("big/text.txt", text);
        oktest::WriteAll(src + "big/noise.bin", oktest::RandomBytes(4u << 20, 3));
    }
};

TEST_F(OmnikeepOnATerminal, BackupRestoreAndVerifyShowAProgressLineThereAndNowhereElse) {
    // Makes the backup print a "Left out" line of its own, which must not get mixed up with the
    // progress line.
    ASSERT_EQ(::mkfifo((src + "pipe").c_str(), 0600), 0);
    const size_t files = oktest::TreeSnapshot(src).size();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* summary;  // the last line shown
        int runningMs;        // slowed down so much that the run takes about a second
    } cases[] = {
        {{"backup", tmp / "home.set", dest, "--method", "lzh5"}, 1, "1 file was left out (each is named above)", 20},
        {{"verify", dest + "home.001"}, 0, " files sound, 0 not sound", 3},
        {{"restore", dest + "home.001", "--to", tmp / "out", "-v"}, 0, " files restored", 3},
    };
    // One drawing of the line: a carriage return, the time as [m:ss], the percentage, the files
    // done of the total, and a size, as in "[0:01] 42%  3 of 7 files  1.5 MiB". The total is put
    // in as a number, so a wrong count fails too.
    const std::regex counts(R"(\r\[\d+:\d\d\] \d+%  [\d,]+ of )" + std::to_string(files) + R"( files  [\d.]+ [KMG]?i?B)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        oktest::TerminalOptions slow;
        slow.runningMs = c.runningMs;
        const oktest::TerminalRun t = oktest::RunOmnikeepOnTerminal(c.args, home, tmp.path(), slow);
        EXPECT_EQ(t.status, c.status) << t.screen;
        EXPECT_TRUE(std::regex_search(t.screen, counts)) << t.screen;
        // Drawn at most ten times a second.
        size_t draws = 0;
        for (size_t at = t.screen.find("\r["); at != std::string::npos; at = t.screen.find("\r[", at + 1)) ++draws;
        // The 2 allows for extra drawings at the ends of the run: one of 1.2 seconds may draw 14
        // times.
        EXPECT_LE(static_cast<double>(draws), 10 * t.seconds + 2) << t.seconds << " s";
        // The line is gone before any other line is printed, and at the end.
        const std::vector<std::string> shown = oktest::ShownLines(t.screen);
        ASSERT_FALSE(shown.empty());
        for (const auto& line : shown) {
            // "[0:" opens the elapsed time of a run shorter than a minute, so finding it in a
            // shown line means progress text was left standing.
            EXPECT_EQ(line.find("[0:"), std::string::npos) << line;
            // The lines each run is allowed to show; anything else, such as a remnant of the
            // progress line joined to a message, fails.
            const bool known = line.rfind("Expanding " + tmp / "out/", 0) == 0 || line.rfind("omnikeep: Left out ", 0) == 0 ||
                               line.find(c.summary) != std::string::npos || line.find(" backed up to ") != std::string::npos;
            EXPECT_TRUE(known) << "a line of its own: " << line;
        }
        EXPECT_NE(shown.back().find(c.summary), std::string::npos) << shown.back();
        if (c.args[0] == "backup") {
            EXPECT_NE(std::find(shown.begin(), shown.end(), "omnikeep: Left out " + src + "pipe: it is a FIFO, not a regular file"),
                      shown.end());
        }

        // Not on a pipe, and not with --quiet on a terminal.
        const CommandResult piped = Run(c.args);
        EXPECT_EQ(piped.status, c.status);
        EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
        EXPECT_EQ(piped.err.find("[0:"), std::string::npos) << piped.err;
        // Skips the restore, whose arguments end in -v, as adding -q would ask for both verbose
        // and quiet output.
        if (c.args.back() == "-v") continue;
        std::vector<std::string> quiet = c.args;
        quiet.push_back("-q");
        const oktest::TerminalRun q = oktest::RunOmnikeepOnTerminal(quiet, home, tmp.path());
        EXPECT_EQ(q.screen.find("[0:"), std::string::npos) << q.screen;
    }
}

}  // namespace
