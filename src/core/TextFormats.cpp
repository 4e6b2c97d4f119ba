#include "core/TextFormats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace palvane {

namespace {

std::string Printf(const char* format, int precision, double value) {
  // Most texts fit a small buffer; a longer one is printed again into one of its size.
  char buffer[128];
  const int size = std::snprintf(buffer, sizeof buffer, format, precision, value);
  if (size >= 0 && size < static_cast<int>(sizeof buffer)) return std::string(buffer, static_cast<std::size_t>(size));
  std::vector<char> text(static_cast<std::size_t>(size) + 1);
  std::snprintf(text.data(), text.size(), format, precision, value);
  return std::string(text.data(), static_cast<std::size_t>(size));
}

// True when |value| cannot lie exactly halfway between two numbers of `decimals` decimals, shown by
// its scaled value x = |value| 10^decimals, rounded once (10^decimals is exact up to 10^22): a
// true half k + 0.5 rounds to within x 2^-53 of itself, so a fraction of x further than x 2^-52
// from one half rules a tie out. Large x, whose fraction the rounding blurs, are not ruled out.
bool CannotBeFixedTie(double value, int decimals) {
  if (decimals > 22) return false;
  double scale = 1.0;  // each power of ten up to 10^22 is exact, so the products are
  for (int k = 0; k < decimals; ++k) scale *= 10.0;
  const double x = std::fabs(value) * scale;
  if (!(x < 0x1p52)) return false;
  return std::fabs((x - std::floor(x)) - 0.5) > x * 0x1p-52;
}

// printf prints the exact binary value correctly rounded but breaks exact ties to even. A value
// that lies exactly halfway at `decimals` digits (of "%f" or of the mantissa of "%E") is moved one
// ulp away from zero, so that it rounds outward. 40 further digits show a true half as 5000...0;
// in fixed form most values are first ruled out by a cheap test, as printing 40 more digits costs
// more than the printing itself.
double BreakTieAwayFromZero(double value, bool exponentForm, int decimals) {
  if (!std::isfinite(value)) return value;
  if (!exponentForm && CannotBeFixedTie(value, decimals)) return value;
  const std::string digits = Printf(exponentForm ? "%.*E" : "%.*f", decimals + 40, std::fabs(value));
  const std::size_t first = exponentForm ? digits.find('E') - 40 : digits.size() - 40;
  const std::string tail = digits.substr(first, 40);
  if (tail[0] != '5' || tail.find_first_not_of('0', 1) != std::string::npos) return value;
  return std::nextafter(value, value < 0 ? -INFINITY : INFINITY);
}

}  // namespace

std::string FormatFixed(double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  std::string text = Printf("%.*f", decimals, BreakTieAwayFromZero(value, false, decimals));
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos)
    text.erase(0, 1);  // a value that rounds to zero prints without a sign
  if (static_cast<int>(text.size()) >= width) return text;
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string FormatReal(double value) {
  // printf has no exponent in "INF" and "NAN": write them right-aligned in the same 23 characters,
  // so that a column stays a column and a reader sees what the value was.
  if (!std::isfinite(value)) {
    const std::string word = std::isnan(value) ? "NAN" : value < 0 ? "-INF" : "INF";
    return std::string(23 - word.size(), ' ') + word;
  }
  // printf gives "3.20000000000000E+03": widen the exponent to four digits and put a blank where a
  // positive value has no sign.
  const std::string text = Printf("%.*E", 14, BreakTieAwayFromZero(value, true, 14));
  const std::size_t e = text.find('E');
  const std::string exponent = text.substr(e + 2);
  const std::string sign = text[0] == '-' ? "" : " ";
  return sign + text.substr(0, e + 2) + std::string(4 - std::min<std::size_t>(4, exponent.size()), '0') +
         exponent;
}

std::string FormatTotal(double value) { return Printf("%.*E", 3, BreakTieAwayFromZero(value, true, 3)); }

std::string FormatInt(long long value) { return std::to_string(value); }

std::string FormatShortest(double value) {
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}

}  // namespace palvane
