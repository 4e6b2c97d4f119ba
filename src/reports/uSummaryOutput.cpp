#include "reports/uSummaryOutput.h"

#include <vector>

#include "core/RunControl.h"
#include "core/uGlobalVariables.h"
#include "reports/uCsvSummary.h"
#include "reports/uSummaryFiles.h"
#include "reports/uSummaryVectors.h"

namespace palvane {

namespace {

// The open summary files of the run and the vectors they hold.
struct TSummaryOutput {
  std::vector<TSummaryVector> vectors;
  TCsvSummary csv;
  TBinarySummary binary;
};

TSummaryOutput& Output() {
  static TSummaryOutput output;
  return output;
}

void WriteRow(int n) {
  TSummaryOutput& out = Output();
  const double days = SummaryTime(n);
  const std::vector<double> values = SummaryValues(out.vectors, n);
  out.csv.WriteRow(StartDate + days, days, values);
  out.binary.WriteStep(ReportStep, days, values);
}

}  // namespace

void OpenSummaryOutput(const std::string& stem) {
  CloseSummaryOutput();
  TSummaryOutput& out = Output();
  out.vectors = SummaryVectors();
  out.csv.Create(stem + ".csv", out.vectors);
  out.binary.Create(stem, out.vectors);
}

void WriteSummaryStart() {
  if (!Output().csv.IsOpen()) return;
  WriteRow(0);
  AddAcceptedStepObserver(WriteSummaryStep);
}

void WriteSummaryStep() {
  if (!Output().csv.IsOpen()) return;
  WriteRow(NSteps);
}

void CloseSummaryOutput() {
  RemoveAcceptedStepObserver(WriteSummaryStep);
  Output().csv.Close();
  Output().binary.Close();
}

}  // namespace palvane
