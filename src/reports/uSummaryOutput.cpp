#include "reports/uSummaryOutput.h"

#include "core/RunControl.h"
#include "core/uGlobalVariables.h"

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

void TSummaryOutput::Abandon() {
  csv_.Abandon();
  binary_.Abandon();
}

// Forms that read the process-wide model, for callers not yet converted.

namespace {
TSummaryOutput& ModelSummaryOutput() {
  static TSummaryOutput output;
  return output;
}
void WriteSummaryStep() { ModelSummaryOutput().WriteStep(Model.Case, Model.State); }
}  // namespace

void OpenSummaryOutput(const std::string& stem) {
  CloseSummaryOutput();
  ModelSummaryOutput().Open(Model.Case, Model.State, stem);
}
void WriteSummaryStart() {
  if (ModelSummaryOutput().WriteStart(Model.Case, Model.State))
    AddAcceptedStepObserver(WriteSummaryStep);
}
void CloseSummaryOutput() {
  RemoveAcceptedStepObserver(WriteSummaryStep);
  ModelSummaryOutput().Close();
}

}  // namespace palvane
