// The grid, initial-property and restart files of a run, in the binary form that the field's 3-D
// viewers open: CASE.EGRID (the corner-point geometry of the Nx x Ny x 1 blocks and the active
// flags), CASE.INIT (pore volume of every block; porosity and permeabilities of the active ones)
// and CASE.UNRST (pressure and water saturation of the active blocks at every report step).
// Written only when the run is asked for them (WriteGridFiles).
#pragma once

#include <string>

namespace palvane {

// Writes `stem` + ".EGRID" and ".INIT" and creates `stem` + ".UNRST". Needs the bulk volume,
// the null blocks and the permeabilities, so it runs after the null blocks are set and before
// the transmissibilities release the permeabilities. A file that cannot be created is a
// TRunError.
void WriteGridAndInitFiles(const std::string& stem);
// Appends report step ReportStep (0: the initial state) to the restart file; does nothing when
// it is not open.
void WriteRestartStep();
// Closes the restart file; harmless when it is not open.
void CloseGridFiles();

}  // namespace palvane
