#include "reports/uGridFiles.h"

#include <vector>

#include "core/Calendar.h"
#include "core/uGlobalVariables.h"
#include "reports/uKeywordFile.h"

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

TKeywordFile& RestartFile() {
  static TKeywordFile file;
  return file;
}

bool IsActive(int i, int j) { return BlockActive[i][j] != 0; }

int ActiveCount() {
  int count = 0;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) count += IsActive(i, j) ? 1 : 0;
  return count;
}

// The values of `map` at the active blocks, block number order.
std::vector<float> ActiveValues(const TMatrix& map) {
  std::vector<float> values;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i)
      if (IsActive(i, j)) values.push_back(static_cast<float>(map[i][j]));
  return values;
}

// The integer header of the initial-property and restart files, dated `dayNumber`, of report
// step `reportStep`.
std::vector<int> IntegerHeader(double dayNumber, int reportStep) {
  std::vector<int> head(kIntHeadSize, 0);
  int year = 0, month = 0, day = 0;
  DecodeDate(dayNumber, year, month, day);
  head[kUnitIndex] = UnitSystemCode();
  head[kNxIndex] = Nx;
  head[kNyIndex] = Ny;
  head[kNzIndex] = 1;
  head[kActiveIndex] = ActiveCount();
  head[kPhaseIndex] = kOilWaterPhases;
  head[kDayIndex] = day;
  head[kMonthIndex] = month;
  head[kYearIndex] = year;
  head[kReportStepIndex] = reportStep;
  head[kProgramIndex] = kSimulatorCode;
  return head;
}

void WriteHeaders(TKeywordFile& file, double dayNumber, double days, int reportStep) {
  file.WriteInts("INTEHEAD", IntegerHeader(dayNumber, reportStep));
  file.WriteLogicals("LOGIHEAD", std::vector<bool>(kLogiHeadSize, false));
  std::vector<double> doubles(kDoubHeadSize, 0.0);
  doubles[0] = days;
  file.WriteDoubles("DOUBHEAD", doubles);
}

// Pillars of the block corners, i fastest: x, y and depth of the top, then of the bottom.
std::vector<float> Pillars() {
  std::vector<float> coord;
  for (int j = 0; j <= Ny; ++j)
    for (int i = 0; i <= Nx; ++i) {
      const auto x = static_cast<float>(i * Dx), y = static_cast<float>(j * Dy);
      for (float z : {0.0f, static_cast<float>(Thickness)}) {
        coord.push_back(x);
        coord.push_back(y);
        coord.push_back(z);
      }
    }
  return coord;
}

// Depths of the eight corners of every block: all tops (depth 0), then all bottoms.
std::vector<float> CornerDepths() {
  const std::size_t perSurface = 4 * static_cast<std::size_t>(Nx) * static_cast<std::size_t>(Ny);
  std::vector<float> zcorn(perSurface, 0.0f);
  zcorn.resize(2 * perSurface, static_cast<float>(Thickness));
  return zcorn;
}

std::vector<int> ActiveFlags() {
  std::vector<int> flags;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) flags.push_back(IsActive(i, j) ? 1 : 0);
  return flags;
}

std::string LengthUnit() { return UnitSystem == "FIELD" ? "FEET" : "METRES"; }

void WriteGrid(const std::string& path) {
  TKeywordFile grid;
  grid.Create(path);
  std::vector<int> fileHead(kFileHeadSize, 0);
  fileHead[0] = 3;     // file version
  fileHead[1] = 2007;  // release year of the format
  fileHead[6] = 1;     // the original form of the grid: corner points
  grid.WriteInts("FILEHEAD", fileHead);
  grid.WriteStrings("MAPUNITS", {LengthUnit()});
  grid.WriteStrings("GRIDUNIT", {LengthUnit(), ""});
  std::vector<int> gridHead(kGridHeadSize, 0);
  gridHead[0] = kCornerPointGrid;
  gridHead[1] = Nx;
  gridHead[2] = Ny;
  gridHead[3] = 1;
  gridHead[24] = 1;  // number of reservoirs
  grid.WriteInts("GRIDHEAD", gridHead);
  grid.WriteReals("COORD", Pillars());
  grid.WriteReals("ZCORN", CornerDepths());
  grid.WriteInts("ACTNUM", ActiveFlags());
  grid.WriteInts("ENDGRID", {});
  grid.Close();
}

// Pore volume of every block at the reference pressure, reservoir volume (0 in a null block).
std::vector<float> PoreVolumes() {
  std::vector<float> porv;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i)
      porv.push_back(IsActive(i, j) ? static_cast<float>(BulkVolume * PoroRef[i][j]) : 0.0f);
  return porv;
}

void WriteInit(const std::string& path) {
  TKeywordFile init;
  init.Create(path);
  WriteHeaders(init, StartDate, 0.0, 0);
  init.WriteReals("PORV", PoreVolumes());
  init.WriteReals("PORO", ActiveValues(PoroRef));
  init.WriteReals("PERMX", ActiveValues(PermX));
  init.WriteReals("PERMY", ActiveValues(PermY));
  init.Close();
}

}  // namespace

void WriteGridAndInitFiles(const std::string& stem) {
  WriteGrid(stem + ".EGRID");
  WriteInit(stem + ".INIT");
  RestartFile().Create(stem + ".UNRST");
}

void WriteRestartStep() {
  TKeywordFile& file = RestartFile();
  if (!file.IsOpen()) return;
  file.WriteInts("SEQNUM", {ReportStep});
  WriteHeaders(file, StartDate + CumTime, CumTime, ReportStep);
  file.WriteMarker("STARTSOL");
  file.WriteReals("PRESSURE", ActiveValues(Pressure));
  file.WriteReals("SWAT", ActiveValues(WaterSat));
  file.WriteMarker("ENDSOL");
}

void CloseGridFiles() { RestartFile().Close(); }

}  // namespace palvane
