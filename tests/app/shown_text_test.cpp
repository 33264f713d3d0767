// Names are shown with their control characters escaped, so that none acts on the terminal or
// forges a line of output.
#include "app/shown_text.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControls, ShowsEveryControlCharacterAsAnEscape) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"", ""},
        {"a\nb", "a\\nb"},
        {"cr\rlf\n", "cr\\rlf\\n"},
        {"tab\there", "tab\\there"},
        {"\x1b[31mred", "\\e[31mred"},
        {"bell\a", "bell\\a"},
        {std::string("nul\0x", 5), "nul\\0x"},
        {"del\x7f", "del\\x7F"},
        {"\x01\x1f", "\\x01\\x1F"},
        {"c1 \xc2\x9b" "31m", "c1 \\xC2\\x9B31m"},
        {"utf-8 \xc3\xa9t\xc3\xa9 \xc2\xa9", "utf-8 \xc3\xa9t\xc3\xa9 \xc2\xa9"},  // é, ©: not controls
        {"not utf-8 \xff\xfe", "not utf-8 \xff\xfe"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(ok::EscapeControls(c.in), c.out) << c.out;
}

}  // namespace
