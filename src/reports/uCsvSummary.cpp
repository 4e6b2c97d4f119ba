/*
 * Turns summary values into comma-separated rows and splits such lines back into fields. Create
 * opens the file and writes the header, so it comes before WriteRow; both remember or use the path
 * for error messages.
 */
#include "reports/uCsvSummary.h"

#include <cerrno>
#include <charconv>

#include "core/Calendar.h"
#include "core/OutputFiles.h"

namespace palvane {

std::string CsvField(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string CsvNumber(double value) {
  char text[32];
  // The longest shortest-form double has 24 characters, so the buffer always suffices.
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

void TCsvSummary::Create(const TState& st, const std::string& path,
                         const std::vector<TSummaryVector>& vectors) {
  path_ = path;
  CreateOutputFile(file_, path);
  file_ << "DATE,DAYS";
  for (const TSummaryVector& v : vectors) file_ << ',' << CsvField(VectorName(st, v));
  file_ << '\n';
}

void TCsvSummary::WriteRow(double dayNumber, double days, const std::vector<double>& values) {
  // Cleared so that a failure reported below does not carry an older error's reason.
  errno = 0;
  file_ << FormatIsoDate(dayNumber) << ',' << CsvNumber(days);
  for (double value : values) file_ << ',' << CsvNumber(value);
  file_ << '\n';
  if (!file_) FailWrite(path_, errno);
}

void TCsvSummary::Close() { CloseOutputFile(file_, path_); }

void TCsvSummary::Flush() { FlushOutputFile(file_, path_); }

std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < line.size(); ++k) {
    const char c = line[k];
    // Tested before the single quote, since a doubled one inside quotes is text: "a""b" gives a"b.
    if (c == '"' && quoted && k + 1 < line.size() && line[k + 1] == '"') {
      fields.back() += '"';
      ++k;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace palvane
