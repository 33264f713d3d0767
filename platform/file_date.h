#pragma once
// Packed FAT (MS-DOS) date-time, the 32-bit form that archive entries store and that the
// changed-files test compares as a signed integer:
//   bits 0-4 seconds/2, 5-10 minutes, 11-15 hours, 16-20 day, 21-24 month, 25-31 years since 1980.
// Conversions use local time. Seconds go down to the even second; times before 1980 store as
// 1 Jan 1980 00:00, times after the end of 2107 as 31 Dec 2107 23:59:58.
#include <cstdint>
#include <ctime>

namespace ok {

constexpr int32_t kFatDate1980 = (1 << 21) | (1 << 16);  // 1 Jan 1980 00:00:00

int32_t DateTimeToFileDate(std::time_t t);
// False (and t untouched) when the packed fields do not name a real local time.
bool FileDateToDateTime(int32_t fileDate, std::time_t& t);

struct FatDateFields {
    int year, month, day, hour, minute, second;
};
int32_t PackFileDate(const FatDateFields& f);
FatDateFields UnpackFileDate(int32_t fileDate);

}  // namespace ok
