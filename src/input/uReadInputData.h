// Input data: the input data file in its fixed item order, with include files, and the schedule
// records read one per report step.
#pragma once

namespace palvane {

// Reads DataFile (opened by the driver) item by item into the model state and leaves it at the first
// line of the schedule. Raises TInputError for any line it cannot use.
void ReadInputData();
// Sets InputError at the first active block with porosity < 1e-8 or a negative permeability,
// saturation or pressure.
void CheckInputData();
// Reads one schedule record, up to and including its "RPTSTEP" line. Raises TInputError on
// malformed records and at the end of the file.
void ReadRecurrentData();

}  // namespace palvane
