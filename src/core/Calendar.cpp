/*
 * Converts between dates and day numbers in whole-number arithmetic on 400-year eras of 146097
 * days, whose years begin on 1 March so that a leap day falls at the end. TryEncodeDate checks a
 * date before DaysFromCivil counts it. DecodeDate inverts the count, and the text forms of a day
 * number go through it.
 */
#include "core/Calendar.h"

#include <cmath>
#include <cstdio>

namespace palvane {

namespace {

bool IsLeapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(long long y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Days from 1970-1-1 to y-m-d, counting in 400-year eras that start on 1 March.
long long DaysFromCivil(long long y, int m, int d) {
  // January and February belong to the year before: 2000-2-29 is the last day of the year that
  // began on 1 March 1999.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  // With March as month 0 the division gives the days before each month: 0, 31, 61, 92 and so on.
  const long long dayOfYear = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool TryEncodeDate(int year, int month, int day, double& dayNumber) {
  // The month is tested before DaysInMonth uses it as an index.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  dayNumber = static_cast<double>(DaysFromCivil(year, month, day));
  return true;
}

void DecodeDate(double dayNumber, int& year, int& month, int& day) {
  // The floor matters before 1970: -0.5 belongs to day -1, 1969-12-31, where truncation would give
  // day 0.
  const long long z = static_cast<long long>(std::floor(dayNumber)) + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;
  // The corrections take out the leap days, so that the last day of an era, 146096, gives year 399
  // and not 400.
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

std::string FormatDate(int year, int month, int day) {
  return std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day);
}

std::string FormatDate(double dayNumber) {
  int year = 0, month = 0, day = 0;
  DecodeDate(dayNumber, year, month, day);
  return FormatDate(year, month, day);
}

std::string FormatIsoDate(double dayNumber) {
  int year = 0, month = 0, day = 0;
  DecodeDate(dayNumber, year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

}  // namespace palvane
