/*
 * Checks the text forms of numbers and dates that are compared character by character. Fixed
 * decimals are tested twice: against a table of chosen cases, and against a slow reference that
 * rounds the digits of the exact decimal expansion. The remaining tests cover the wide real
 * format, the short totals, and calendar dates encoded as day numbers and written back.
 */
#include "core/TextFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/Calendar.h"

namespace palvane {
namespace {

struct TFixedCase {
  double value;
  int width, decimals;
  const char* text;
};

TEST(TextFormats, FixedFormatRoundsHalvesAwayFromZero) {
  // Width is a minimum: 123456 in width 5 keeps all its digits. Halves are judged on the double
  // itself, so 1.005, stored slightly below its decimal value, gives 1.00, while 0.125 is exact
  // and gives 0.13. A negative value that rounds to zero loses its sign.
  const TFixedCase cases[] = {
      {0.5, 5, 0, "    1"},          {2.5, 5, 0, "    3"},      {1.5, 5, 0, "    2"},
      {-2.5, 5, 0, "   -3"},         {0.125, 0, 2, "0.13"},      {0.375, 0, 2, "0.38"},
      {30.0, 5, 0, "   30"},         {123456.0, 5, 0, "123456"}, {0.99998, 5, 3, "1.000"},
      {2987.43, 5, 1, "2987.4"},     {3000.0, 0, 6, "3000.000000"}, {0.2, 0, 6, "0.200000"},
      {-0.0004, 0, 3, "0.000"},      {45.5, 0, 4, "45.5000"},    {1.005, 0, 2, "1.00"},
      {1000.0, 0, 2, "1000.00"},     {0.0, 5, 3, "0.000"},       {-1.0, 0, 0, "-1"},
  };
  for (const TFixedCase& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.width, c.decimals), c.text) << c.value << " in " << c.width << ":" << c.decimals;
}

// |value| with `decimals` decimals, rounded half away from zero by hand from its exact decimal
// expansion (1100 digits hold every double's), then signed: an independent reference.
std::string FixedByExactDigits(double value, int decimals) {
  // Room for the largest double: 309 digits before the point, the point, 1100 after it and the
  // terminator.
  std::vector<char> text(1500);
  std::snprintf(text.data(), text.size(), "%.1100f", std::fabs(value));
  std::string digits(text.data());
  const std::size_t point = digits.find('.');
  // The digits are kept without their point so that a carry can run from the decimals into the
  // whole part; the point goes back in afterwards.
  std::string kept = digits.substr(0, point) + digits.substr(point + 1, static_cast<std::size_t>(decimals));
  // The first dropped digit settles the rounding, since halves go away from zero: 0.125 to 2
  // decimals keeps 012, drops a 5 and becomes 013, hence 0.13.
  if (digits[point + 1 + static_cast<std::size_t>(decimals)] >= '5') {
    int k = static_cast<int>(kept.size()) - 1;
    // Trailing nines turn to zeros and the digit before them goes up: 0.99998 to 3 decimals goes
    // from 0999 to 1000.
    for (; k >= 0 && kept[static_cast<std::size_t>(k)] == '9'; --k) kept[static_cast<std::size_t>(k)] = '0';
    // Nothing but nines: 9.5 to 0 decimals goes from 9 to 0 and needs a new leading 1, giving 10.
    if (k < 0) kept.insert(kept.begin(), '1');
    else ++kept[static_cast<std::size_t>(k)];
  }
  const std::size_t whole = kept.size() - static_cast<std::size_t>(decimals);
  std::string result = kept.substr(0, whole);
  if (decimals > 0) result += "." + kept.substr(whole);
  const bool zero = result.find_first_not_of("0.") == std::string::npos;
  return (value < 0 && !zero ? "-" : "") + result;
}

// Random values, exact halves at each number of decimals (k + 0.5 over a power of ten, where that
// is a double) and their neighbours one ulp either side, against the exact digits.
TEST(TextFormats, FixedFormatAgreesWithExactDecimalRounding) {
  // A fixed seed, so that a failure comes back on the next run.
  std::mt19937_64 random(14);
  std::uniform_real_distribution<double> uniform(-5000.0, 5000.0);
  std::vector<double> values;
  for (int k = 0; k < 2000; ++k) values.push_back(uniform(random));
  for (double half : {0.5, 2.5, 0.125, 0.375, 1234.5625, 3000.03125, 0.0009765625, 7.5e-1, 1.0 / 1024.0})
    for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1e9)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  for (int decimals = 0; decimals <= 8; ++decimals)
    for (double v : values) ASSERT_EQ(FormatFixed(v, 0, decimals), FixedByExactDigits(v, decimals)) << v;
}

TEST(TextFormats, DefaultRealFormatHas23Characters) {
  // A blank holds the place of the minus sign and the exponent has four digits, so width does not
  // change with sign or size; infinities and NaN are padded on the left to the same 23.
  EXPECT_EQ(FormatReal(3200.0), " 3.20000000000000E+0003");
  EXPECT_EQ(FormatReal(-0.25), "-2.50000000000000E-0001");
  EXPECT_EQ(FormatReal(0.0), " 0.00000000000000E+0000");
  EXPECT_EQ(FormatReal(1.0 / 3.0), " 3.33333333333333E-0001");
  EXPECT_EQ(FormatReal(2.0 / 3.0), " 6.66666666666667E-0001");
  EXPECT_EQ(FormatReal(1.5e-300), " 1.50000000000000E-0300");
  EXPECT_EQ(FormatReal(1.5e-300).size(), 23u);
  EXPECT_EQ(FormatReal(HUGE_VAL), std::string(20, ' ') + "INF");
  EXPECT_EQ(FormatReal(-HUGE_VAL), std::string(19, ' ') + "-INF");
  EXPECT_EQ(FormatReal(std::nan("")), std::string(20, ' ') + "NAN");
}

TEST(TextFormats, TotalsAndIntegers) {
  // 12345 lies exactly halfway between 1.234E+04 and 1.235E+04 and goes up, where rounding halves
  // to even would go down.
  EXPECT_EQ(FormatTotal(12345.0), "1.235E+04");
  EXPECT_EQ(FormatTotal(44420.0), "4.442E+04");
  EXPECT_EQ(FormatTotal(0.0), "0.000E+00");
  // The exponent has at least two digits and widens when it needs a third.
  EXPECT_EQ(FormatTotal(1.0e100), "1.000E+100");
  EXPECT_EQ(FormatInt(-12), "-12");
}

TEST(Calendar, DatesRoundTripAndAdvanceByWholeDays) {
  double start = 0.0;
  ASSERT_TRUE(TryEncodeDate(2011, 1, 1, start));
  EXPECT_EQ(FormatDate(start + 30.0), "2011-1-31");
  // January, February and March 2011 have 31 + 28 + 31 = 90 days, so day 90 after 1 January is 1
  // April.
  EXPECT_EQ(FormatDate(start + 90.0), "2011-4-1");
  EXPECT_EQ(FormatDate(start + 89.9), "2011-3-31");  // a fraction does not complete a day
  ASSERT_TRUE(TryEncodeDate(2000, 2, 29, start));
  EXPECT_EQ(FormatDate(start + 1.0), "2000-3-1");
  ASSERT_TRUE(TryEncodeDate(1601, 1, 1, start));
  EXPECT_EQ(FormatDate(start), "1601-1-1");
  // The overload taking year, month and day writes them as given, even when they form no date.
  EXPECT_EQ(FormatDate(0, 0, 0), "0-0-0");
}

TEST(Calendar, DatesThatDoNotExistAreRefused) {
  double day = 0.0;
  EXPECT_FALSE(TryEncodeDate(2011, 13, 1, day));
  EXPECT_FALSE(TryEncodeDate(2011, 2, 30, day));
  // A century year is a leap year only when 400 divides it: 1900 is not, 2000 above is.
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, day));
  EXPECT_FALSE(TryEncodeDate(2011, 0, 10, day));
  EXPECT_FALSE(TryEncodeDate(2011, 4, 31, day));
  EXPECT_TRUE(TryEncodeDate(2012, 2, 29, day));
}

}  // namespace
}  // namespace palvane
