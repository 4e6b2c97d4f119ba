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
  bool startWritten = false;
};

TSummaryOutput& Output() {
  static TSummaryOutput output;
  return output;
}

void WriteRow(int reportStep, double days, const std::vector<double>& values) {
  TSummaryOutput& out = Output();
  out.csv.WriteRow(StartDate + days, days, values);
  out.binary.WriteStep(reportStep, days, values);
}

}  // namespace

void OpenSummaryOutput(const std::string& stem) {
  CloseSummaryOutput();
  TSummaryOutput& out = Output();
  out.vectors = SummaryVectors();
  out.startWritten = false;
  out.csv.Create(stem + ".csv", out.vectors);
  out.binary.Create(stem, out.vectors);
}

void WriteSummaryStart() {
  TSummaryOutput& out = Output();
  if (!out.csv.IsOpen() || out.startWritten) return;
  WriteRow(0, 0.0, InitialSummaryValues(out.vectors));
  out.startWritten = true;
  AddAcceptedStepObserver(WriteSummaryStep);
}

void WriteSummaryStep() {
  TSummaryOutput& out = Output();
  if (!out.csv.IsOpen()) return;
  WriteRow(ReportStep, SummaryTime(NSteps), SummaryValues(out.vectors, NSteps));
}

void CloseSummaryOutput() {
  RemoveAcceptedStepObserver(WriteSummaryStep);
  Output().csv.Close();
  Output().binary.Close();
}

}  // namespace palvane
