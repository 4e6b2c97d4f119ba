// The grid, initial-property and restart files of a run, in the binary form that the field's 3-D
// viewers open: CASE.EGRID (the corner-point geometry of the Nx x Ny x 1 blocks and the active
// flags), CASE.INIT (pore volume of every block; porosity and permeabilities of the active ones)
// and CASE.UNRST (pressure and water saturation of the active blocks at every report step).
// Written only when the run is asked for them (WriteGridFiles).
#pragma once

#include <string>

#include "core/Case.h"
#include "core/State.h"
#include "reports/uKeywordFile.h"

namespace palvane {

// The grid files of a run: the grid and initial-property files are written whole when it opens
// them, the restart file stays open for a section per report step. The run owns one.
class TGridFiles {
 public:
  // Writes `stem` + ".EGRID" and ".INIT" and creates `stem` + ".UNRST". Needs the bulk volume,
  // the null blocks and the permeabilities, so it runs after the null blocks are set and before
  // the transmissibilities release the permeabilities. A file that cannot be created is a
  // TRunError.
  void Open(const TCase& c, const std::string& stem);
  // Appends report step st.ReportStep (0: the initial state) to the restart file; does nothing
  // when it is not open.
  void WriteRestartStep(const TCase& c, const TState& st);
  // Closes the restart file; harmless when it is not open.
  void Close() { restart_.Close(); }
  // Flushes the restart file and checks it.
  void Flush() { restart_.Flush(); }
  // Closes the restart file without checking it: the ending of a run that has already failed.
  void Abandon() { restart_.Abandon(); }

 private:
  TKeywordFile restart_;
};

}  // namespace palvane
