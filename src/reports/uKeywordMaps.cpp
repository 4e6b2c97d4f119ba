/*
 * Turns a grid map into the text of a keyword include file and writes it to disk. KeywordMapValues
 * flattens a matrix into the x-fastest order, FormatKeywordMap checks the values and lays out the
 * text, and WriteKeywordMap puts that text in a file. Faults are reported through the return value
 * and the error string.
 */
#include "reports/uKeywordMaps.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace palvane {

namespace {

// The shortest decimal text of a finite `value` that reads back to it exactly.
std::string ShortestText(double value) {
  // The shortest exact form of a double needs at most 24 characters, so 32 leave room and the
  // error code of to_chars needs no test.
  char text[32];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
  return std::string(text, written.ptr);
}

// Refuses the characters that have a meaning of their own in the file: blanks and line ends split
// words, "/" closes the values, "*" marks a run and "--" starts a remark.
bool IsOneWord(const std::string& keyword) {
  return !keyword.empty() && keyword.find_first_of(" \t\r\n/*") == std::string::npos &&
         keyword.compare(0, 2, "--") != 0;
}

// The entries of the values: "v" alone, "n*v" for n > 1 equal texts in a row.
std::vector<std::string> Entries(const std::vector<double>& values) {
  std::vector<std::string> entries;
  for (std::size_t k = 0; k < values.size();) {
    const std::string text = ShortestText(values[k]);
    // Runs compare the texts, not the numbers, so 0 and -0 stay apart and keep their signs. The
    // values 0.2, 0.2, 0.2, 0.25 become "3*0.2" and "0.25".
    std::size_t run = 1;
    while (k + run < values.size() && ShortestText(values[k + run]) == text) ++run;
    entries.push_back(run == 1 ? text : std::to_string(run) + "*" + text);
    k += run;
  }
  return entries;
}

template <class M>
std::vector<double> ValuesOf(const M& map, int nx, int ny) {
  std::vector<double> values;
  // Blocks count from 1, so index nx needs nx + 1 rows. A matrix that is too small gives an empty
  // list, which FormatKeywordMap then refuses.
  if (nx < 1 || ny < 1 || map.Rows() < nx + 1 || map.Cols() < ny + 1) return values;
  values.reserve(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
  for (int j = 1; j <= ny; ++j)
    for (int i = 1; i <= nx; ++i) values.push_back(static_cast<double>(map[i][j]));
  return values;
}

}  // namespace

bool FormatKeywordMap(const std::string& keyword, const std::vector<double>& values, int nx, int ny,
                      std::string& text, std::string& error) {
  if (!IsOneWord(keyword)) {
    error = "the keyword \"" + keyword + "\" is not one word";
    return false;
  }
  if (nx < 1 || ny < 1) {
    error = "a grid of " + std::to_string(nx) + " x " + std::to_string(ny) + " blocks is empty";
    return false;
  }
  const std::size_t blocks = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  if (values.size() != blocks) {
    error = std::to_string(values.size()) + " values for " + std::to_string(blocks) + " blocks";
    return false;
  }
  for (std::size_t k = 0; k < blocks; ++k) {
    if (std::isfinite(values[k])) continue;
    error = "value " + std::to_string(k + 1) + " of " + keyword + " is not finite";
    return false;
  }
  std::string out = "-- " + keyword + " of " + std::to_string(nx) + " x " + std::to_string(ny) +
                    " blocks, row by row with x fastest\n" + keyword + "\n";
  const std::vector<std::string> entries = Entries(values);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    out += (e % kKeywordEntriesPerLine == 0 ? "  " : " ") + entries[e];
    // Eight entries make lines of six and two. The single condition also keeps a full last line
    // from getting a second line end.
    if ((e + 1) % kKeywordEntriesPerLine == 0 || e + 1 == entries.size()) out += "\n";
  }
  out += "/\n";
  // Assigned after all the checks, which is what leaves the caller's text untouched on failure.
  text = std::move(out);
  return true;
}

bool WriteKeywordMap(const std::string& path, const std::string& keyword,
                     const std::vector<double>& values, int nx, int ny, std::string& error) {
  std::string text;
  // Formatting comes before the file is opened, so refused values do not empty an existing file.
  if (!FormatKeywordMap(keyword, values, nx, ny, text, error)) return false;
  std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
  file << text;
  // Closing flushes the buffer, so a write that fails late still shows in the test below; a failed
  // opening shows there too.
  file.close();
  if (file) return true;
  error = "cannot write " + path;
  return false;
}

std::vector<double> KeywordMapValues(const TMatrix& map, int nx, int ny) {
  return ValuesOf(map, nx, ny);
}
std::vector<double> KeywordMapValues(const TIntMatrix& map, int nx, int ny) {
  return ValuesOf(map, nx, ny);
}

}  // namespace palvane
