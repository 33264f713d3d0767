#pragma once
// Date-times as the program keeps them: days since 30 December 1899 with the time of day as the
// fraction, in local time (the OLE Automation date), and the fixed display forms "mm/dd/yyyy"
// and "hh:nn", whatever the locale.
#include <cstdint>
#include <ctime>
#include <string>

namespace ok {

using TDateTime = double;

TDateTime Now();
TDateTime TimeToDateTime(std::time_t t);   // local time
std::time_t DateTimeToTime(TDateTime d);   // local time
// The moment of a local date and time (month 1..12); -1 when it cannot be represented.
std::time_t LocalTimeOf(int year, int month, int day, int hour, int minute, int second);
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

struct DateTimeFields {
    int year, month, day, hour, minute, second, millisecond;
};
DateTimeFields DecodeDateTime(TDateTime d);

// "mm/dd/yyyy"
std::string FormatDate(TDateTime d);
// "mm/dd/yyyy hh:nn", or the date alone when the time is exactly midnight.
std::string FormatDateTime(TDateTime d);

// Milliseconds of a steady clock, for measuring how long an operation took.
uint32_t TickCount();

}  // namespace ok
