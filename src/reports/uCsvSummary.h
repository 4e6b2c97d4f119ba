// The summary of a run as comma-separated values (CASE.csv): a header row of names, then one row
// per time step from time 0 on: the ISO 8601 date, the time in days and every summary vector.
// Fields holding a comma or a double quote are quoted as RFC 4180 asks ("BPR:3,2").
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "reports/uSummaryVectors.h"

namespace palvane {

class TCsvSummary {
 public:
  // Creates the file afresh among the run's checked output files and writes the header row, the
  // wells named as in `st`; a file that cannot be created or written is a TRunError "cannot write
  // PATH: reason".
  void Create(const TState& st, const std::string& path, const std::vector<TSummaryVector>& vectors);
  bool IsOpen() const { return file_.is_open(); }
  // One row: the calendar day of `dayNumber`, `days` and the values in vector order.
  void WriteRow(double dayNumber, double days, const std::vector<double>& values);
  // Closes the file, its writes checked (harmless when it is not open).
  void Close();
  // Flushes the file and checks it (harmless when it is not open).
  void Flush();
  // Closes the file without checking it: the ending of a run that has already failed.
  void Abandon() { file_.close(); }

 private:
  std::ofstream file_;
  std::string path_;
};

// `field` as one CSV field: quoted, with its quotes doubled, when it holds a comma, a quote or a
// line end.
std::string CsvField(const std::string& field);
// The fields of one line of such a file, quotes removed and doubled quotes undone.
std::vector<std::string> CsvFields(const std::string& line);
// The shortest decimal text that reads back as exactly `value`, e.g. "0.2", "3000", "1.5e-07".
std::string CsvNumber(double value);

}  // namespace palvane
