/*
 * Sends the same values of each time step to the CSV summary and the binary summary, whose layouts
 * both come from the vector list that Open builds. Open must come before WriteStart and WriteStep:
 * both do nothing while the CSV file is closed, and that one test stands for the binary files too.
 */
#include "reports/uSummaryOutput.h"

#include "core/RunControl.h"

namespace palvane {

void TSummaryOutput::WriteRow(const TCase& c, int reportStep, double days,
                              const std::vector<double>& values) {
  csv_.WriteRow(c.StartDate + days, days, values);
  binary_.WriteStep(reportStep, days, values);
}

void TSummaryOutput::Open(const TCase& c, const TState& st, const std::string& stem) {
  Close();
  vectors_ = SummaryVectors(c, st);
  startWritten_ = false;
  csv_.Create(st, stem + ".csv", vectors_);
  binary_.Create(c, st, stem, vectors_);
}

bool TSummaryOutput::WriteStart(const TCase& c, const TState& st) {
  // Open clears startWritten_, so each set of files gets one initial row.
  if (!csv_.IsOpen() || startWritten_) return false;
  WriteRow(c, 0, 0.0, InitialSummaryValues(c, st, vectors_));
  startWritten_ = true;
  return true;
}

void TSummaryOutput::WriteStep(const TCase& c, const TState& st) {
  if (!csv_.IsOpen()) return;
  WriteRow(c, st.ReportStep, SummaryTime(st, st.NSteps), SummaryValues(c, st, vectors_, st.NSteps));
}

void TSummaryOutput::Close() {
  csv_.Close();
  binary_.Close();
}

void TSummaryOutput::Flush() {
  csv_.Flush();
  binary_.Flush();
}

void TSummaryOutput::Abandon() {
  csv_.Abandon();
  binary_.Abandon();
}

}  // namespace palvane
