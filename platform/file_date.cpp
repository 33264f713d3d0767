/*
 * Converts between a time_t and a local date and time packed into 32 bits, with the year counted
 * from 1980 in the top seven bits and the seconds halved in the lowest five. Packing checks no
 * field, so DateTimeToFileDate first confines the year to 1980..2107. The way back unpacks the
 * fields and rejects impossible ones before LocalTimeOf turns them into a moment. An odd second
 * comes back one lower.
 */
#include "platform/file_date.h"

#include "platform/datetime.h"

namespace ok {

int32_t PackFileDate(const FatDateFields& f) {
    const uint32_t v = (static_cast<uint32_t>(f.year - 1980) << 25) | (static_cast<uint32_t>(f.month) << 21) |
                       (static_cast<uint32_t>(f.day) << 16) | (static_cast<uint32_t>(f.hour) << 11) |
                       (static_cast<uint32_t>(f.minute) << 5) | (static_cast<uint32_t>(f.second) >> 1);
    return static_cast<int32_t>(v);
}

FatDateFields UnpackFileDate(int32_t fileDate) {
    const auto v = static_cast<uint32_t>(fileDate);
    FatDateFields f{};
    f.year = static_cast<int>(v >> 25) + 1980;
    f.month = static_cast<int>((v >> 21) & 0x0F);
    f.day = static_cast<int>((v >> 16) & 0x1F);
    f.hour = static_cast<int>((v >> 11) & 0x1F);
    f.minute = static_cast<int>((v >> 5) & 0x3F);
    f.second = static_cast<int>(v & 0x1F) * 2;
    return f;
}

int32_t DateTimeToFileDate(std::time_t t) {
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return kFatDate1980;
    const int year = tm.tm_year + 1900;
    if (year < 1980) return kFatDate1980;
    if (year > 2107) return PackFileDate({2107, 12, 31, 23, 59, 58});
    // A leap second (tm_sec 60) stays inside the field's range.
    const int second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    return PackFileDate({year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, second});
}

bool FileDateToDateTime(int32_t fileDate, std::time_t& t) {
    const FatDateFields f = UnpackFileDate(fileDate);
    static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because it indexes kDays. February is allowed 29 days here; the
    // leap year test follows below.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > kDays[f.month - 1]) return false;
    // Five bits of halved seconds can unpack to 60 or 62, so the second needs this test too.
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return false;
    const bool leap = (f.year % 4 == 0 && f.year % 100 != 0) || f.year % 400 == 0;
    if (f.month == 2 && f.day == 29 && !leap) return false;
    const std::time_t r = LocalTimeOf(f.year, f.month, f.day, f.hour, f.minute, f.second);
    if (r == static_cast<std::time_t>(-1)) return false;
    t = r;
    return true;
}

}  // namespace ok
