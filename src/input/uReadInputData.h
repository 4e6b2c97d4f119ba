// Input data: the input data file in its fixed item order, with include files, up to its schedule.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/InputFile.h"
#include "core/RunFiles.h"
#include "core/RunOptions.h"
#include "core/State.h"
#include "core/Matrices.h"

namespace palvane {

// Reads `file`, the input data file (opened by the driver), item by item into the case and leaves
// it at the first line of the schedule, which may be that of another file it then holds. Raises
// TInputError for any line it cannot use. It fills plain data only: what depends on the layers
// above (the IMPES fractional-flow bound, the well-index check, the scratch directory and the
// observed data, named by ObservedDataFile) is the driver's ReadCaseInput.
void ReadInputData(TCase& c, TInputFile& file, const TRunOptions& options);
// False at the first active block with porosity < 1e-8 or a negative permeability, saturation or
// pressure, or the first well in an active block without permeability, after one line naming the
// block and the value on standard error.
bool CheckInputData(const TCase& c);
// The fault that CheckInputData reports, "block (i,j) is active but has porosity 0" or "well P1
// lies in block (i,j), which has no permeability"; empty when there is none.
std::string InputDataFault(const TCase& c);

// Why the band matrix of the case's formulation and solver could not sensibly be allocated (its
// row lengths of core/BandLayout.h), or empty: IMPES, NBlocks rows of 2*Nx+1 columns; fully
// implicit, 2*NBlocks rows of 4*Nx+3 columns for SPARLIN and of 4*min(Nx, Ny)+3 for the band
// solver, which numbers the unknowns across the shorter side. The sparse solver words ("CPR",
// "SPARSELU") use no band matrix.
std::string BandSizeFault(const TCase& c);
// The formulation and solver words of the command line (--formulation, --solver) in place of the
// deck's, and the band size of the result checked (TInputError of the input file).
void ApplyCommandLineWords(TCase& c, const TRunOptions& options);

// WorkDir := InputFileName up to and including its last "/" or "\"; ModelName := the rest without
// its last extension (the whole rest when it holds no "." or only a leading one), or the case name
// of the command line when one is given.
void DeriveModelNames(TCase& c, const TRunOptions& options);
// Fail at the current line of `file` unless `controlType` is a control of the well's kind ("OPR",
// "LPR", "BHP" for a producer, "WIR", "BHP" for an injector; any other word would leave the well
// without a rate), and unless `value` (written `text`) is not negative.
void RequireControlOfKind(const TWell& well, const std::string& controlType,
                          const TInputFile& file);
void RequireControlValue(const std::string& controlType, double value, const std::string& text,
                         const TInputFile& file);

// Largest number of entries of one per-block map, (Nx+1)*(Ny+1): the nineteen maps then take
// about 1.5 GB.
inline constexpr long long kMaxMapEntries = 10'000'000;
// Largest number of entries of the band matrix of the chosen formulation: 4 GB of doubles.
inline constexpr long long kMaxBandEntries = 500'000'000;

}  // namespace palvane
