/*
 * Checks the conversion between time_t and a packed 32-bit local date with two-second steps. Local
 * builds the input times, which are packed, compared with a hand-built value or unpacked again.
 * The cases cover the ends of the year range, dates that make the packed value negative, times
 * before 1980, and fields that name no real date.
 */
#include "platform/file_date.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

std::time_t Local(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative flag lets mktime decide whether daylight saving applies; a fixed 0 would move
    // summer times by an hour in zones that have it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(FileDate, PacksTheFatFields) {
    // 15 Mar 2024 13:45:30: years 44, month 3, day 15, hour 13, minute 45, seconds/2 15.
    const int32_t expected = (44 << 25) | (3 << 21) | (15 << 16) | (13 << 11) | (45 << 5) | 15;
    EXPECT_EQ(ok::DateTimeToFileDate(Local(2024, 3, 15, 13, 45, 30)), expected);
    // Odd seconds go down to the even second.
    EXPECT_EQ(ok::DateTimeToFileDate(Local(2024, 3, 15, 13, 45, 31)), expected);
}

TEST(FileDate, RoundTripInTwoSecondSteps) {
    // The first and last entries are the ends of a seven-bit year: 1980 + 0 and 1980 + 127 = 2107.
    const std::time_t times[] = {Local(1980, 1, 1, 0, 0, 0), Local(1999, 12, 31, 23, 59, 58),
                                 Local(2000, 2, 29, 12, 0, 2), Local(2038, 1, 19, 3, 14, 8),
                                 Local(2107, 12, 31, 23, 59, 58)};
    for (std::time_t t : times) {
        std::time_t back = 0;
        ASSERT_TRUE(ok::FileDateToDateTime(ok::DateTimeToFileDate(t), back)) << t;
        EXPECT_EQ(back, t);
        // One second more makes the seconds odd: 59 / 2 is stored as 29 and comes back as 58, so
        // the result is t again.
        ASSERT_TRUE(ok::FileDateToDateTime(ok::DateTimeToFileDate(t + 1), back));
        EXPECT_EQ(back, t) << "odd second";
    }
}

TEST(FileDate, YearsAfter2043SetTheSignBit) {
    const int32_t d = ok::DateTimeToFileDate(Local(2050, 6, 1, 0, 0, 0));
    // 2050 - 1980 = 70 needs the seventh year bit, and 25 + 6 = 31 is the sign bit. Unpacking must
    // still give 2050.
    EXPECT_LT(d, 0);
    EXPECT_EQ(ok::UnpackFileDate(d).year, 2050);
}

TEST(FileDate, OutOfRangeTimesAreClamped) {
    EXPECT_EQ(ok::DateTimeToFileDate(Local(1975, 5, 5, 5, 5, 5)), ok::kFatDate1980);
    EXPECT_EQ(ok::DateTimeToFileDate(0), ok::kFatDate1980);
    EXPECT_EQ(ok::UnpackFileDate(ok::kFatDate1980).year, 1980);
    EXPECT_EQ(ok::UnpackFileDate(ok::kFatDate1980).month, 1);
    EXPECT_EQ(ok::UnpackFileDate(ok::kFatDate1980).day, 1);
}

TEST(FileDate, InvalidFieldsAreRefused) {
    std::time_t t = 12345;
    EXPECT_FALSE(ok::FileDateToDateTime(0, t));  // month 0, day 0
    EXPECT_FALSE(ok::FileDateToDateTime(ok::PackFileDate({2001, 2, 29, 0, 0, 0}), t));
    // Month 13 fits in four bits and hour 24 in five, so the range check has to refuse them, not
    // the field width.
    EXPECT_FALSE(ok::FileDateToDateTime(ok::PackFileDate({2001, 13, 1, 0, 0, 0}), t));
    EXPECT_FALSE(ok::FileDateToDateTime(ok::PackFileDate({2001, 1, 1, 24, 0, 0}), t));
    // A refused date leaves the caller's variable as it was.
    EXPECT_EQ(t, 12345);
}

}  // namespace
