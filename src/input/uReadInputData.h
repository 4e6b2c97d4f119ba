// Input data: the input data file in its fixed item order, with include files, and the schedule
// records read one per report step.
#pragma once

#include <string>

#include "core/matrices.h"
#include "core/uGlobalVariables.h"

namespace palvane {

// Reads DataFile (opened by the driver) item by item into the model state and leaves it at the
// first line of the schedule. Raises TInputError for any line it cannot use. It fills plain data
// only: what depends on the layers above (the IMPES fractional-flow bound, the well-index check,
// the scratch directory and the observed data, named by ObservedDataFile) is the driver's
// ReadCaseInput.
void ReadInputData();
// Sets InputError at the first active block with porosity < 1e-8 or a negative permeability,
// saturation or pressure, and writes one line naming the block and the value to standard error.
void CheckInputData();
// Reads one schedule record, up to and including its "RPTSTEP" line. Raises TInputError on
// malformed records and at the end of the file.
void ReadRecurrentData();

// WorkDir := InputFileName up to and including its last "/" or "\"; ModelName := the rest without
// its last extension (the whole rest when it holds no "." or only a leading one), or the case name
// of the command line when one is given.
void DeriveModelNames();
// Fail at the current line of `file` unless `controlType` is a control of the well's kind ("OPR",
// "LPR", "BHP" for a producer, "WIR", "BHP" for an injector; any other word would leave the well
// without a rate), and unless `value` (written `text`) is not negative.
void RequireControlOfKind(const TWell& well, const std::string& controlType,
                          const TInputFile& file);
void RequireControlValue(const std::string& controlType, double value, const std::string& text,
                         const TInputFile& file);
// The rate or pressure history that a control type writes its target into (LprHist for kLpr,
// ...); nullptr for kNone.
TVector* ControlHistory(TWell& well, TControlKind control);

// Largest number of entries of one per-block map, (Nx+1)*(Ny+1): the nineteen maps then take
// about 1.5 GB.
inline constexpr long long kMaxMapEntries = 10'000'000;
// Largest number of entries of the band matrix of the chosen formulation: 4 GB of doubles.
inline constexpr long long kMaxBandEntries = 500'000'000;

}  // namespace palvane
