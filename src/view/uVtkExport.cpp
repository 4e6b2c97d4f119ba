#include "view/uVtkExport.h"

#include <algorithm>

#include "core/TextFormats.h"
#include "view/uMarkup.h"

namespace palvane {

namespace {

// The name of the file of map section `k`, numbered with as many digits as the last one needs.
std::string SectionFileName(const TCase& c, int k, int sections) {
  const std::size_t digits = std::max<std::size_t>(3, FormatInt(sections - 1).size());
  std::string number = FormatInt(k);
  number.insert(0, digits - number.size(), '0');
  return c.ModelName + "_" + number + ".vtr";
}

// A real in the default format, without the blank that stands for a plus sign.
std::string Number(double value) {
  const std::string text = FormatReal(value);
  return text[0] == ' ' ? text.substr(1) : text;
}

// Block-face coordinates along one axis: 0, d, 2d, ..., n*d, eight to a line.
std::string Coordinates(const std::string& name, int n, double d) {
  std::string out = "        <DataArray type=\"Float64\" Name=\"" + name + "\" format=\"ascii\">\n";
  for (int k = 0; k <= n; ++k) {
    if (k % 8 == 0) out += "         ";
    out += " " + Number(k * d);
    if (k % 8 == 7 || k == n) out += "\n";
  }
  return out + "        </DataArray>\n";
}

// One value per block in block-number order (x fastest), as VTK orders cells.
template <class TValue>
std::string CellArray(const TCase& c, const std::string& type, const std::string& name,
                      TValue value) {
  std::string out =
      "        <DataArray type=\"" + type + "\" Name=\"" + name + "\" format=\"ascii\">\n";
  for (int j = 1; j <= c.Ny; ++j) {
    out += "         ";
    for (int i = 1; i <= c.Nx; ++i) out += " " + value(i, j);
    out += "\n";
  }
  return out + "        </DataArray>\n";
}

std::string SectionFile(const TCase& c, const TRunResults& results, int k) {
  const std::string extent = "0 " + FormatInt(c.Nx) + " 0 " + FormatInt(c.Ny) + " 0 0";
  std::string out =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"RectilinearGrid\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
      "  <RectilinearGrid WholeExtent=\"" +
      extent +
      "\">\n"
      "    <Piece Extent=\"" +
      extent +
      "\">\n"
      "      <CellData Scalars=\"" +
      (results.HasSaturation ? "WaterSaturation" : "Pressure") + "\">\n";
  if (results.HasPressure) {
    const TMatrix& p = results.PressureMap.Sections[k].Values;
    out += CellArray(c, "Float64", "Pressure", [&p](int i, int j) { return Number(p[i][j]); });
  }
  if (results.HasSaturation) {
    const TMatrix& sw = results.SaturationMap.Sections[k].Values;
    out += CellArray(c, "Float64", "WaterSaturation",
                     [&sw](int i, int j) { return Number(sw[i][j]); });
  }
  // 1 where the maps hold the block's value; the ghost array hides the other blocks in a viewer.
  const TIntMatrix& active = c.BlockActive;
  out += CellArray(c, "Int32", "Active",
                   [&active](int i, int j) { return std::string(active[i][j] == 1 ? "1" : "0"); });
  out += CellArray(c, "UInt8", "vtkGhostType",
                   [&active](int i, int j) { return std::string(active[i][j] == 1 ? "0" : "32"); });
  out += "      </CellData>\n      <Coordinates>\n";
  out += Coordinates("X", c.Nx, c.Dx) + Coordinates("Y", c.Ny, c.Dy) + Coordinates("Z", 0, 0.0);
  out += "      </Coordinates>\n    </Piece>\n  </RectilinearGrid>\n</VTKFile>\n";
  return out;
}

}  // namespace

std::vector<TExportFile> VtkSeries(const TCase& c, const TRunResults& results) {
  std::vector<TExportFile> files;
  std::string collection =
      "<?xml version=\"1.0\"?>\n"
      "<VTKFile type=\"Collection\" version=\"0.1\" byte_order=\"LittleEndian\">\n"
      "  <Collection>\n";
  for (int k = 0; k < results.NSections; ++k) {
    const std::string name = SectionFileName(c, k, results.NSections);
    files.push_back({name, SectionFile(c, results, k)});
    collection += "    <DataSet timestep=\"" + Number(results.SectionTimes[k]) +
                  "\" group=\"\" part=\"0\" file=\"" + EscapeMarkup(name) + "\"/>\n";
  }
  collection += "  </Collection>\n</VTKFile>\n";
  files.push_back({c.ModelName + ".pvd", collection});
  return files;
}

}  // namespace palvane
