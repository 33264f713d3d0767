#include "platform/datetime.h"

#include <chrono>
#include <mutex>
#include <cmath>
#include <cstdio>

namespace ok {

namespace {

// Days from 30 Dec 1899 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t unixDays = era * 146097 + doe - 719468;
    return unixDays + 25569;  // 1970-01-01 is day 25569
}

void CivilFromDays(int64_t oleDays, int& y, int& m, int& d) {
    const int64_t z = oleDays - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<double>(DaysFromCivil(year, month, day)) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

DateTimeFields DecodeDateTime(TDateTime d) {
    DateTimeFields f{};
    // Round to the millisecond first so that 0.9999999 of a day does not read as 23:59:59.999...
    const int64_t totalMs = static_cast<int64_t>(std::llround(d * 86400000.0));
    int64_t days = totalMs / 86400000;
    int64_t ms = totalMs % 86400000;
    if (ms < 0) {
        ms += 86400000;
        --days;
    }
    CivilFromDays(days, f.year, f.month, f.day);
    f.hour = static_cast<int>(ms / 3600000);
    f.minute = static_cast<int>(ms / 60000 % 60);
    f.second = static_cast<int>(ms / 1000 % 60);
    f.millisecond = static_cast<int>(ms % 1000);
    return f;
}

TDateTime TimeToDateTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {

// The offset from UTC of the local times of one minute, as mktime found it. The library looks at
// the system's time zone file on every call; a restore sets the date of every file it writes, and
// files of the same minute are common, so the offset of recent minutes is kept for a few seconds
// (a change of the system's time zone is then seen as soon as they pass).
struct MinuteOffset {
    int64_t key = -1;
    std::time_t offset = 0;
    int64_t askedAt = 0;  // steady-clock seconds
};
std::mutex g_offsetsMutex;
MinuteOffset g_offsets[64];

}  // namespace

std::time_t LocalTimeOf(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const bool plain = month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour < 24 &&
                       minute >= 0 && minute < 60 && second >= 0 && second < 60;
    std::tm utc = tm;
    const std::time_t asUtc = plain ? ::timegm(&utc) : static_cast<std::time_t>(-1);
    const int64_t key = ((((static_cast<int64_t>(year) * 13 + month) * 32 + day) * 24 + hour) * 60) + minute;
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::steady_clock::now().time_since_epoch()).count();
    MinuteOffset& slot = g_offsets[static_cast<uint64_t>(key) % 64];
    if (asUtc != static_cast<std::time_t>(-1)) {
        std::lock_guard<std::mutex> lock(g_offsetsMutex);
        if (slot.key == key && now - slot.askedAt < 5) return asUtc - slot.offset;
    }
    const std::time_t r = std::mktime(&tm);
    if (asUtc != static_cast<std::time_t>(-1) && r != static_cast<std::time_t>(-1)) {
        std::lock_guard<std::mutex> lock(g_offsetsMutex);
        slot.key = key;
        slot.offset = asUtc - r;
        slot.askedAt = now;
    }
    return r;
}

std::time_t DateTimeToTime(TDateTime d) {
    const DateTimeFields f = DecodeDateTime(d);
    return LocalTimeOf(f.year, f.month, f.day, f.hour, f.minute, f.second);
}

TDateTime Now() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return TimeToDateTime(t) + static_cast<double>(ms) / 86400000.0;
}

std::string FormatDate(TDateTime d) {
    const DateTimeFields f = DecodeDateTime(d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", f.month, f.day, f.year);
    return buf;
}

std::string FormatDateTime(TDateTime d) {
    const DateTimeFields f = DecodeDateTime(d);
    if (f.hour == 0 && f.minute == 0 && f.second == 0 && f.millisecond == 0) return FormatDate(d);
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d", f.hour, f.minute);
    return FormatDate(d) + buf;
}

uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace ok
