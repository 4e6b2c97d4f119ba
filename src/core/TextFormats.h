// The text number formats of every file and console line the simulator writes.
#pragma once

#include <string>

namespace palvane {

// w:d — fixed notation with d decimals, right-aligned in at least w characters (a width of 0 adds
// no blanks; wider values are not cut). Halves are rounded away from zero: FormatFixed(2.5, 5, 0)
// is "    3".
std::string FormatFixed(double value, int width, int decimals);
// The 23-character default real format: a blank or a minus sign, one digit, a point, 14 digits,
// "E", the exponent sign and 4 exponent digits; e.g. " 3.20000000000000E+0003".
std::string FormatReal(double value);
// The "0.000E+00" pattern of the production totals, e.g. "1.235E+04".
std::string FormatTotal(double value);
// The shortest decimal text that reads back to the same double ("1500", "0.1", "1e-07").
std::string FormatShortest(double value);
// Integers in plain decimal.
std::string FormatInt(long long value);

}  // namespace palvane
