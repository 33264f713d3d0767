// Text files with CR LF lines, and the fixed date forms of the log.
#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/text_file.h"
#include "tests/support/test_support.h"

using namespace ok;

// CR LF counts as one line end and a lone CR or LF as another, so "a\r\r\nb" has an empty line
// between its two ends. A line end at the close of the text adds no empty line.
TEST(TextFile, ReadsEveryLineEndAndWritesCrLf) {
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"\r\n\r\nx", {"", "", "x"}},
        {"a\r\r\nb", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;

    oktest::TempDir dir;
    WriteTextLines(dir / "f.txt", {"one", "", "three"});
    EXPECT_EQ(oktest::ReadAll(dir / "f.txt"), oktest::Bytes("one\r\n\r\nthree\r\n"));
    EXPECT_EQ(ReadTextLines(dir / "f.txt"), (std::vector<std::string>{"one", "", "three"}));
    EXPECT_THROW(ReadTextLines(dir / "missing.txt"), EFOpenError);
    // Missing parent folders are not made by the writer; it throws.
    EXPECT_THROW(WriteTextLines(dir / "no/such/folder/f.txt", {"x"}), Exception);
}

// A date is a count of days from 12/30/1899 with the time as a fraction, so noon on 1/1/1900 is
// 2.5. Exact midnight is shown without a time, but one second later gives "00:00", as seconds are
// not printed.
TEST(DateTime, LogFormsAndMidnight) {
    EXPECT_EQ(FormatDateTime(EncodeDateTime(2001, 6, 3, 9, 5)), "06/03/2001 09:05");
    EXPECT_EQ(FormatDateTime(EncodeDateTime(2001, 6, 3, 0, 0)), "06/03/2001");
    EXPECT_EQ(FormatDateTime(EncodeDateTime(2001, 6, 3, 0, 0, 1)), "06/03/2001 00:00");
    EXPECT_EQ(FormatDate(EncodeDateTime(1999, 12, 31, 23, 59)), "12/31/1999");
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1, 12), 2.5);
    EXPECT_EQ(FormatDate(EncodeDateTime(2001, 6, 3)), "06/03/2001");
    const std::time_t t = 1000000000;  // round trip through local time
    EXPECT_EQ(DateTimeToTime(TimeToDateTime(t)), t);
}
