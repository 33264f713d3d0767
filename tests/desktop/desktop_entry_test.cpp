#include "desktop/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ok::EDesktopEntryError;
using ok::ExecValue;
using ok::ParseExecValue;
using Argv = std::vector<std::string>;

// Arguments that must each come back whole: every reserved character, the two escapes, the
// percent sign and the string escapes of the file.
const std::vector<std::string> kHostileArguments = {
    "plain",
    "",
    "with blank",
    "two  blanks and\ttab",
    "quote\"inside",
    "'single'",
    "back\\slash",
    "trailing\\",
    "dollar$HOME",
    "$(touch /tmp/pwned)",
    "`id`",
    "100%",
    "%f",
    "%%",
    "a;b|c&d",
    "<in >out",
    "~user",
    "*.set?",
    "#comment",
    "(paren)",
    "new\nline",
    "carriage\rreturn",
    " leading blank",
    "/home/ann/Sicherungen/Wöche 1/\"Büro\" $X %d\\.set",
};

TEST(ExecQuoting, EveryArgumentComesBackWhole) {
    for (const std::string& arg : kHostileArguments) {
        SCOPED_TRACE(arg);
        const Argv argv = {"/usr/bin/tesmol", arg, "next"};
        EXPECT_EQ(ParseExecValue(ExecValue(argv)), argv);
        // The program itself may need quoting as well.
        const Argv program = {"/opt/" + arg + "/tesmol", "x"};
        EXPECT_EQ(ParseExecValue(ExecValue(program)), program);
    }
}

TEST(ExecQuoting, AllHostileArgumentsInOneLine) {
    Argv argv = {"tesmol"};
    argv.insert(argv.end(), kHostileArguments.begin(), kHostileArguments.end());
    EXPECT_EQ(ParseExecValue(ExecValue(argv)), argv);
}

TEST(ExecQuoting, ExactForms) {
    struct Case {
        std::string argument;
        std::string commandLine;  // QuoteExecArgument
        std::string fileValue;    // after the string escaping of the file
    };
    const Case cases[] = {
        {"lzh", "lzh", "lzh"},
        {"", "\"\"", "\"\""},
        {"a b", "\"a b\"", "\"a b\""},
        {"a\"b", "\"a\\\"b\"", "\"a\\\\\"b\""},
        {"a$b", "\"a\\$b\"", "\"a\\\\$b\""},
        {"a`b", "\"a\\`b\"", "\"a\\\\`b\""},
        // A literal backslash in quotes is four backslashes in the file.
        {"a\\b", "\"a\\\\b\"", "\"a\\\\\\\\b\""},
        {"50%", "50%%", "50%%"},
        {"5 %", "\"5 %%\"", "\"5 %%\""},
        {"a\nb", "\"a\nb\"", "\"a\\nb\""},
        {"a\tb", "\"a\tb\"", "\"a\\tb\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(ok::QuoteExecArgument(c.argument), c.commandLine);
        EXPECT_EQ(ok::EscapeDesktopString(ok::QuoteExecArgument(c.argument)), c.fileValue);
        EXPECT_EQ(ExecValue({c.argument}), c.fileValue);
    }
}

TEST(ExecQuoting, NoArgumentLeavesItsQuotes) {
    // Whatever the argument holds, the quoted form has no unescaped quote inside, so no text of
    // it can start a new argument or a command.
    for (const std::string& arg : kHostileArguments) {
        const std::string q = ok::QuoteExecArgument(arg);
        if (q.front() != '"') {
            EXPECT_EQ(q.find_first_of(" \t\n\"'\\><~|&;$*?#()`"), std::string::npos) << q;
            continue;
        }
        for (size_t i = 1; i + 1 < q.size(); ++i) {
            if (q[i] == '\\') {
                ++i;
                continue;
            }
            EXPECT_NE(q[i], '"') << q;
            EXPECT_NE(q[i], '$') << q;
            EXPECT_NE(q[i], '`') << q;
        }
        EXPECT_EQ(q.back(), '"');
    }
}

TEST(ExecParsing, FieldCodes) {
    const std::vector<std::string> file = {"/home/ann/my sets/week.set"};
    EXPECT_EQ(ParseExecValue("tesmol %f %f", file), (Argv{"tesmol", file[0], file[0]}));
    EXPECT_EQ(ParseExecValue("tesmol %f %f"), (Argv{"tesmol"}));
    EXPECT_EQ(ParseExecValue("tesmol --file=%f", file), (Argv{"tesmol", "--file=" + file[0]}));
    EXPECT_EQ(ParseExecValue("tesmol %F", {"a", "b"}), (Argv{"tesmol", "a", "b"}));
    EXPECT_EQ(ParseExecValue("tesmol %U %i %c %k"), (Argv{"tesmol"}));
    EXPECT_EQ(ParseExecValue("tesmol 100%% \"50%% off\""), (Argv{"tesmol", "100%", "50% off"}));
}

TEST(ExecParsing, StringEscapesComeFirst) {
    // \\\\ in the file is \\ in the command line is one backslash in quotes.
    EXPECT_EQ(ParseExecValue("tesmol \"a\\\\\\\\b\""), (Argv{"tesmol", "a\\b"}));
    EXPECT_EQ(ParseExecValue("tesmol \"a\\sb\""), (Argv{"tesmol", "a b"}));
    EXPECT_EQ(ok::UnescapeDesktopString("\\s\\n\\t\\r\\\\\\q"), std::string(" \n\t\r\\\\q"));
}

TEST(ExecParsing, RejectsWhatNoWriterMayProduce) {
    const char* bad[] = {
        "tesmol \"open",            // unclosed quote
        "tesmol a$b",               // reserved character outside quotes
        "tesmol a;rm",              //
        "tesmol 'x'",               //
        "tesmol \"%f\"",            // field code inside quotes
        "tesmol \"a\\\\qb\"",       // backslash before a character that takes none
        "tesmol \"a$b\"",           // unescaped $ in quotes
        "tesmol %z",                // unknown field code
        "tesmol x%F",               // list code inside an argument
        "tesmol %",                 // lone percent
    };
    for (const char* value : bad) EXPECT_THROW(ParseExecValue(value, {"f"}), EDesktopEntryError) << value;
}

TEST(DesktopEntryFile, FormatsAndReadsBack) {
    const ok::DesktopKeys keys = {{"Type", "Application"}, {"Name", ok::EscapeDesktopString(" week")},
                                  {"Exec", ExecValue({"tesmol", "a b"})}};
    const std::string text = ok::FormatDesktopEntry(keys);
    EXPECT_EQ(text, "[Desktop Entry]\nType=Application\nName=\\sweek\nExec=tesmol \"a b\"\n");
    const std::string withOthers = "# comment\n" + text + "[Desktop Action x]\nExec=other\n";
    const ok::DesktopKeys read = ok::ReadDesktopEntry(withOthers);
    EXPECT_EQ(read, keys);
    EXPECT_EQ(ok::UnescapeDesktopString(ok::DesktopValue(read, "Name")), " week");
    EXPECT_EQ(ok::DesktopValue(read, "Missing"), "");
}

}  // namespace
