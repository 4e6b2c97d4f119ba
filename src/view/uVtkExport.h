// The VTK export of a run: one XML rectilinear-grid file (.vtr) per map section with the pressure,
// the water saturation and the active flag as cell data, and a .pvd collection that gives each of
// them its time in days, so that a VTK viewer opens the run as a time series.
#pragma once

#include <string>
#include <vector>

#include "view/uResultFiles.h"

namespace palvane {

struct TExportFile {
  std::string Name;  // file name, without a directory
  std::string Text;
};

// The .vtr file of every map section, then the .pvd collection (ModelName + ".pvd") that names
// them, for the results of the case.
std::vector<TExportFile> VtkSeries(const TCase& c, const TRunResults& results);

}  // namespace palvane
