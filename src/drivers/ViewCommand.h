// The viewer of a finished run: `palvane-view CASE.dat` writes CASE.html, a self-contained page of
// maps and charts; `palvane-view --vtk CASE.dat` writes CASE.pvd and one .vtr file per map section;
// `palvane-view --keyword CASE.dat` writes the maps of the deck and the pressure and saturation of
// the last report step as keyword include files CASE.PORO.inc, ..., CASE.SWAT.inc; `palvane-view
// --match CASE.dat` writes CASE.match.html, the objective of every run of "palvane match CASE.dat"
// and its matched maps beside the deck's; `palvane-view --ensemble DIR` writes the fan charts of
// a gathered ensemble (view/uFanChart.h).
//
// The deck is read with the simulator's own reader, which gives the grid, the null blocks, the
// wells, the monitors and the output switches; the result files are those the run wrote beside it.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/RunOptions.h"

namespace palvane {

// Runs the viewer on the command line; 0 when the files are written, 1 when a file is missing or
// malformed (one line on standard error names the file, the line and the fault), 2 on a wrong
// command line. Nothing is written under a real name unless everything could be written.
int RunPalvaneView(int argc, char** argv);

// Reads the static part of the deck `deck` into `c` with the simulator's reader, as a run starts;
// raises TInputError on a deck the run would refuse. `options` (--output-dir, --name) give the
// case the folder and name that its output paths are made from.
void ReadViewerDeck(TCase& c, const std::string& deck, const TRunOptions& options = {});

}  // namespace palvane
