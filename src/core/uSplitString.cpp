/*
 * Cuts input lines into words and turns words into numbers. NextDataLine reads until IsDataLine
 * accepts a line and splits that one; ReadDataLine makes the end of the file an error. The two
 * parsers check the whole token before converting it and leave the caller's value unchanged when
 * they return false.
 */
#include "core/uSplitString.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace palvane {

namespace {
bool IsSeparator(char c, char delimiter) {
  return c == ' ' || c == '\t' || c == ',' || c == delimiter;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void NormalizeDelimiters(std::string& line, char delimiter, int& count) {
  count = 0;
  for (char& c : line) {
    if (IsSeparator(c, delimiter)) {
      c = delimiter;
      ++count;
    }
  }
}

TStrVector SplitString(const std::string& line, char delimiter) {
  std::string text = line.substr(0, line.find('\0'));
  int replaced = 0;
  NormalizeDelimiters(text, delimiter, replaced);
  TStrVector words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(delimiter, start);
    // The last word has no delimiter after it; ending it at the text's size also makes the next
    // start exceed the size, which stops the loop.
    if (end == std::string::npos) end = text.size();
    // Adjacent delimiters enclose nothing: "a, b" gives "a" and "b", with no empty word between.
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // Lets callers read element 0 without a size check, as IsDataLine does.
  if (words.empty()) words.emplace_back();
  return words;
}

bool IsDataLine(const std::string& line) {
  if (line.empty()) return false;
  const std::string first = SplitString(line, ' ')[0];
  if (first.empty()) return false;
  // Only the first word counts: "12 -- note" is data, "a--b 12" is a comment.
  return first.find("--") == std::string::npos && first.find("**") == std::string::npos;
}

bool NextDataLine(TInputFile& file, TStrVector& words) {
  std::string line;
  while (file.ReadLine(line)) {
    if (!IsDataLine(line)) continue;
    words = SplitString(line, ' ');
    return true;
  }
  return false;
}

TStrVector ReadDataLine(TInputFile& file) {
  TStrVector words;
  if (!NextDataLine(file, words)) file.Fail("end of file while a data line is still expected");
  return words;
}

bool ParseInteger(const std::string& token, int& value) {
  std::size_t k = 0;
  if (k < token.size() && (token[k] == '+' || token[k] == '-')) ++k;
  if (k == token.size()) return false;
  for (std::size_t t = k; t < token.size(); ++t)
    if (!IsDigit(token[t])) return false;
  errno = 0;
  const long long parsed = std::strtoll(token.c_str(), nullptr, 10);
  // Catches both overflow of long long and values such as 2147483648, one above the 32-bit range.
  if (errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

bool ParseReal(const std::string& token, double& value) {
  // [sign] digits [. [digits]] | [sign] . digits, then optionally E|e [sign] digits.
  std::size_t k = 0;
  const std::size_t n = token.size();
  if (k < n && (token[k] == '+' || token[k] == '-')) ++k;
  std::size_t digits = 0;
  while (k < n && IsDigit(token[k])) ++k, ++digits;
  if (k < n && token[k] == '.') {
    ++k;
    while (k < n && IsDigit(token[k])) ++k, ++digits;
  }
  // Refuses a lone sign or point, while "5." and ".5" pass.
  if (digits == 0) return false;
  if (k < n && (token[k] == 'e' || token[k] == 'E')) {
    ++k;
    if (k < n && (token[k] == '+' || token[k] == '-')) ++k;
    std::size_t exponentDigits = 0;
    while (k < n && IsDigit(token[k])) ++k, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (k != n) return false;
  const double parsed = std::strtod(token.c_str(), nullptr);
  // A well-formed token can still overflow: "1e999" converts to infinity.
  if (!std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace palvane
