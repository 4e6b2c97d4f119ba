// The summary of a run in the binary files that the field's summary readers and ensemble tools
// open: CASE.SMSPEC names the vectors (TIME and YEARS, then those of the CSV summary) with their
// units, CASE.UNSMRY holds their values at every time step, grouped by report step.
#pragma once

#include <string>
#include <vector>

#include "reports/uKeywordFile.h"
#include "reports/uSummaryVectors.h"

namespace palvane {

class TBinarySummary {
 public:
  // Writes `stem` + ".SMSPEC" for `vectors` of the case, its wells named as in `st`, and creates
  // `stem` + ".UNSMRY"; a file that cannot be created is a TRunError.
  void Create(const TCase& c, const TState& st, const std::string& stem,
              const std::vector<TSummaryVector>& vectors);
  bool IsOpen() const { return unsmry_.IsOpen(); }
  // The values of one time step of report step `reportStep` (0: the initial state), `days` from
  // the start; the first step of a report step opens its group.
  void WriteStep(int reportStep, double days, const std::vector<double>& values);
  void Close() { unsmry_.Close(); }
  void Flush() { unsmry_.Flush(); }
  void Abandon() { unsmry_.Abandon(); }

 private:
  TKeywordFile unsmry_;
  int reportStep_ = -1;
  int steps_ = 0;
};

// Days in a year, for the YEARS vector.
constexpr double kDaysPerYear = 365.25;

}  // namespace palvane
