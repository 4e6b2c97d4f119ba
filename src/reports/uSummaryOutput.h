// The summary files of a run (CASE.csv, CASE.SMSPEC, CASE.UNSMRY), written side by side from one
// set of values per time step. The driver opens them with the well history file; from then on
// every accepted time step adds its row.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/State.h"
#include "reports/uCsvSummary.h"
#include "reports/uSummaryFiles.h"
#include "reports/uSummaryVectors.h"

namespace palvane {

// The open summary files of a run and the vectors they hold; the run owns one.
class TSummaryOutput {
 public:
  // Creates `stem` + ".csv", ".SMSPEC" and ".UNSMRY" for the case that was read, closing any
  // files open before; a file that cannot be created is a TRunError.
  void Open(const TCase& c, const TState& st, const std::string& stem);
  // Writes the row of the initial state, with the controls in force for the first time step.
  // Does nothing, and returns false, when the files are not open or the row is written already.
  bool WriteStart(const TCase& c, const TState& st);
  // Writes the row of the time step st.NSteps that was just accepted (nothing when not open).
  void WriteStep(const TCase& c, const TState& st);
  // Closes the files, their writes checked; harmless when they are not open.
  void Close();
  // Flushes the files and checks them.
  void Flush();
  // Closes the files without checking them: the ending of a run that has already failed.
  void Abandon();

 private:
  void WriteRow(const TCase& c, int reportStep, double days, const std::vector<double>& values);

  std::vector<TSummaryVector> vectors_;
  TCsvSummary csv_;
  TBinarySummary binary_;
  bool startWritten_ = false;
};

}  // namespace palvane
