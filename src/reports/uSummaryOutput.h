// The summary files of a run (CASE.csv, CASE.SMSPEC, CASE.UNSMRY), written side by side from one
// set of values per time step. The driver opens them with the well history file; from then on
// every accepted time step adds its row.
#pragma once

#include <string>

namespace palvane {

// Creates `stem` + ".csv", ".SMSPEC" and ".UNSMRY" for the model that was read; a file that
// cannot be created is a TRunError.
void OpenSummaryOutput(const std::string& stem);
// Writes the row of the initial state, with the controls in force for the first time step, and
// becomes the observer of accepted time steps. Does nothing when the summary files are not open or
// the row is written already.
void WriteSummaryStart();
// Writes the row of the time step NSteps that was just accepted (nothing when not open).
void WriteSummaryStep();
// Stops observing and closes the files, their writes checked; harmless when they are not open.
void CloseSummaryOutput();

}  // namespace palvane
