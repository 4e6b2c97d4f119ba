// Dates as day numbers of the proleptic Gregorian calendar (day 0 is 1970-1-1).
#pragma once

#include <string>

namespace palvane {

// The day number of year-month-day; false when that date does not exist.
bool TryEncodeDate(int year, int month, int day, double& dayNumber);
// Year, month and day of the calendar day that holds `dayNumber` (a fraction of a day does not
// advance the day).
void DecodeDate(double dayNumber, int& year, int& month, int& day);
// "year-month-day" without leading zeros, e.g. "2011-3-7".
std::string FormatDate(int year, int month, int day);
std::string FormatDate(double dayNumber);
// ISO 8601 "year-month-day" with four, two and two digits, e.g. "2011-03-07".
std::string FormatIsoDate(double dayNumber);

}  // namespace palvane
