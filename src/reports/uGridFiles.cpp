#include "reports/uGridFiles.h"

#include <vector>

#include "core/Calendar.h"

namespace palvane {

namespace {

// Sizes of the header arrays and the places of the fields this simulator fills in them.
constexpr std::size_t kIntHeadSize = 411, kLogiHeadSize = 121, kDoubHeadSize = 229;
constexpr std::size_t kGridHeadSize = 100, kFileHeadSize = 100;
constexpr std::size_t kUnitIndex = 2, kNxIndex = 8, kNyIndex = 9, kNzIndex = 10,
                      kActiveIndex = 11, kPhaseIndex = 14, kDayIndex = 64, kMonthIndex = 65,
                      kYearIndex = 66, kReportStepIndex = 67, kProgramIndex = 94;
// Phases of the run: oil and water.
constexpr int kOilWaterPhases = 3;
// The geometry is a corner-point grid of one reservoir.
constexpr int kCornerPointGrid = 1;

bool IsActive(const TCase& c, int i, int j) { return c.BlockActive[i][j] != 0; }

int ActiveCount(const TCase& c) {
  int count = 0;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) count += IsActive(c, i, j) ? 1 : 0;
  return count;
}

// The values of `map` at the active blocks, block number order.
std::vector<float> ActiveValues(const TCase& c, const TMatrix& map) {
  std::vector<float> values;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      if (IsActive(c, i, j)) values.push_back(static_cast<float>(map[i][j]));
  return values;
}

// The integer header of the initial-property and restart files, dated `dayNumber`, of report
// step `reportStep`.
std::vector<int> IntegerHeader(const TCase& c, double dayNumber, int reportStep) {
  std::vector<int> head(kIntHeadSize, 0);
  int year = 0, month = 0, day = 0;
  DecodeDate(dayNumber, year, month, day);
  head[kUnitIndex] = UnitSystemCode(c);
  head[kNxIndex] = c.Nx;
  head[kNyIndex] = c.Ny;
  head[kNzIndex] = 1;
  head[kActiveIndex] = ActiveCount(c);
  head[kPhaseIndex] = kOilWaterPhases;
  head[kDayIndex] = day;
  head[kMonthIndex] = month;
  head[kYearIndex] = year;
  head[kReportStepIndex] = reportStep;
  head[kProgramIndex] = kSimulatorCode;
  return head;
}

void WriteHeaders(const TCase& c, TKeywordFile& file, double dayNumber, double days,
                  int reportStep) {
  file.WriteInts("INTEHEAD", IntegerHeader(c, dayNumber, reportStep));
  file.WriteLogicals("LOGIHEAD", std::vector<bool>(kLogiHeadSize, false));
  std::vector<double> doubles(kDoubHeadSize, 0.0);
  doubles[0] = days;
  file.WriteDoubles("DOUBHEAD", doubles);
}

// Pillars of the block corners, i fastest: x, y and depth of the top, then of the bottom.
std::vector<float> Pillars(const TCase& c) {
  std::vector<float> coord;
  for (int j = 0; j <= c.Ny; ++j)
    for (int i = 0; i <= c.Nx; ++i) {
      const auto x = static_cast<float>(i * c.Dx), y = static_cast<float>(j * c.Dy);
      for (float z : {0.0f, static_cast<float>(c.Thickness)}) {
        coord.push_back(x);
        coord.push_back(y);
        coord.push_back(z);
      }
    }
  return coord;
}

// Depths of the eight corners of every block: all tops (depth 0), then all bottoms.
std::vector<float> CornerDepths(const TCase& c) {
  const std::size_t perSurface =
      4 * static_cast<std::size_t>(c.Nx) * static_cast<std::size_t>(c.Ny);
  std::vector<float> zcorn(perSurface, 0.0f);
  zcorn.resize(2 * perSurface, static_cast<float>(c.Thickness));
  return zcorn;
}

std::vector<int> ActiveFlags(const TCase& c) {
  std::vector<int> flags;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) flags.push_back(IsActive(c, i, j) ? 1 : 0);
  return flags;
}

std::string LengthUnit(const TCase& c) { return c.UnitSystem == "FIELD" ? "FEET" : "METRES"; }

void WriteGrid(const TCase& c, const std::string& path) {
  TKeywordFile grid;
  grid.Create(path);
  std::vector<int> fileHead(kFileHeadSize, 0);
  fileHead[0] = 3;     // file version
  fileHead[1] = 2007;  // release year of the format
  fileHead[6] = 1;     // the original form of the grid: corner points
  grid.WriteInts("FILEHEAD", fileHead);
  grid.WriteStrings("MAPUNITS", {LengthUnit(c)});
  grid.WriteStrings("GRIDUNIT", {LengthUnit(c), ""});
  std::vector<int> gridHead(kGridHeadSize, 0);
  gridHead[0] = kCornerPointGrid;
  gridHead[1] = c.Nx;
  gridHead[2] = c.Ny;
  gridHead[3] = 1;
  gridHead[24] = 1;  // number of reservoirs
  grid.WriteInts("GRIDHEAD", gridHead);
  grid.WriteReals("COORD", Pillars(c));
  grid.WriteReals("ZCORN", CornerDepths(c));
  grid.WriteInts("ACTNUM", ActiveFlags(c));
  grid.WriteInts("ENDGRID", {});
  grid.Close();
}

// Pore volume of every block at the reference pressure, reservoir volume (0 in a null block).
std::vector<float> PoreVolumes(const TCase& c) {
  std::vector<float> porv;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i)
      porv.push_back(IsActive(c, i, j) ? static_cast<float>(c.BulkVolume * c.PoroRef[i][j])
                                       : 0.0f);
  return porv;
}

void WriteInit(const TCase& c, const std::string& path) {
  TKeywordFile init;
  init.Create(path);
  WriteHeaders(c, init, c.StartDate, 0.0, 0);
  init.WriteReals("PORV", PoreVolumes(c));
  init.WriteReals("PORO", ActiveValues(c, c.PoroRef));
  init.WriteReals("PERMX", ActiveValues(c, c.PermX));
  init.WriteReals("PERMY", ActiveValues(c, c.PermY));
  init.Close();
}

}  // namespace

void TGridFiles::Open(const TCase& c, const std::string& stem) {
  WriteGrid(c, stem + ".EGRID");
  WriteInit(c, stem + ".INIT");
  restart_.Create(stem + ".UNRST");
}

void TGridFiles::WriteRestartStep(const TCase& c, const TState& st) {
  if (!restart_.IsOpen()) return;
  restart_.WriteInts("SEQNUM", {st.ReportStep});
  WriteHeaders(c, restart_, c.StartDate + st.CumTime, st.CumTime, st.ReportStep);
  restart_.WriteMarker("STARTSOL");
  restart_.WriteReals("PRESSURE", ActiveValues(c, st.Pressure));
  restart_.WriteReals("SWAT", ActiveValues(c, st.WaterSat));
  restart_.WriteMarker("ENDSOL");
}

}  // namespace palvane
