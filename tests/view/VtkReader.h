// The VTK files of a run as VTK itself reads them: tests/scripts/read_vtk.py parses the .pvd
// collection with Python's XML parser and every .vtr file with vtkXMLRectilinearGridReader, and
// prints what they hold; this header reads its lines back.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace palvane::test {

// One data set of the collection: its time, its file and the grid VTK read from that file.
struct TVtkDataSet {
  double Time = 0.0;
  std::string File;
  std::vector<int> Cells;  // nx, ny, nz
  std::vector<double> X, Y, Z;
  std::map<std::string, std::vector<double>> Arrays;  // cell arrays by name
};

struct TVtkRead {
  TRunResult Run;  // the reader's exit code and output
  std::vector<TVtkDataSet> Sets;
};

inline bool VtkAvailable() { return PythonHasModules("vtk, numpy"); }

// Reads `pvd` (a path) and the files it names with VTK, in `dir`.
inline TVtkRead ReadWithVtk(const std::filesystem::path& dir, const std::string& pvd) {
  TVtkRead read;
  read.Run = RunPythonScript(dir, "read_vtk.py", {pvd});
  for (const std::string& line : SplitLines(read.Run.Stdout)) {
    std::istringstream in(line);
    std::string tag;
    std::size_t k = 0;
    if (!(in >> tag >> k)) continue;
    if (tag == "SET") {
      read.Sets.emplace_back();
      in >> read.Sets.back().Time >> read.Sets.back().File;
      continue;
    }
    if (k >= read.Sets.size()) continue;
    TVtkDataSet& set = read.Sets[k];
    std::string name;
    if (tag == "ARRAY") in >> name;
    std::vector<double> values;
    for (double v; in >> v;) values.push_back(v);
    if (tag == "CELLS") set.Cells.assign(values.begin(), values.end());
    if (tag == "X") set.X = values;
    if (tag == "Y") set.Y = values;
    if (tag == "Z") set.Z = values;
    if (tag == "ARRAY") set.Arrays[name] = values;
  }
  return read;
}

}  // namespace palvane::test
