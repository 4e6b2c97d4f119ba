// The grid, initial-property and restart files of "palvane --grid-files", read back by opm-common's
// readers and compared with the deck and with the pressure and saturation maps of the same run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Calendar.h"
#include "reports/uGridFiles.h"
#include "drivers/ViewCommand.h"
#include "view/uResultFiles.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::TScratchDir;

// A FIELD IMPES deck of 3 x 2 blocks of 100 x 120 x 30 ft with block (3,1) null, porosities and
// permeabilities that differ by block, a producer and an injector, three report steps.
const char* const kDeck =
    "FIELD\n30.0\n3\n100.0\n2\n120.0\n"
    "ACTNUM ALL\n1 1 0\n1 1 1\n"
    "PORO ALL\n0.20 0.22 0.24\n0.26 0.28 0.30\n"
    "PERMX ALL\n100 120 140\n160 180 200\n"
    "PERMY ALL\n50 60 70\n80 90 95\n"
    "MULTX CONST 1.0\nMULTY CONST 1.0\n"
    "3.0E-6\n3000.0\n"
    "KRMODEL POWERLAW\n0.2\n0.2\n0.3\n0.8\n2.0\n2.0\n"
    "1.0\n1.0E-5\n2.0\n1.0\n3.0E-6\n0.5\n"
    "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\n"
    "START 2011 1 1\nIMPES\nBAND\n"
    "DEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\nDEFAULT\n"
    "1 1 0 0 0\n"
    "2\n"
    "P1\nProducer\nOPR 300.0\nBHP 1000.0\nOPEN\n3 2 0.25 0.0 0.0\n"
    "I1\nInjector\nWIR 400.0\nBHP 5000.0\nOPEN\n1 1 0.25 0.0 0.0\n"
    "0\nADJOINT OFF\nSCHEDULE\n"
    "RPTSTEP 20\nRPTSTEP 20\nLAST_TIME\nRPTSTEP 20\n";

const std::vector<double> kPoro = {0.20, 0.22, 0.24, 0.26, 0.28, 0.30};
const std::vector<double> kPermX = {100, 120, 140, 160, 180, 200};
const std::vector<double> kPermY = {50, 60, 70, 80, 90, 95};
const std::vector<int> kActive = {1, 1, 0, 1, 1, 1};

// Runs the real executable on `deck` (a file in `dir`) with the grid files switched on.
int RunWithGridFiles(const TScratchDir& dir, const std::string& deck) {
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"--grid-files", deck});
  EXPECT_EQ(run.Stderr, "");
  return run.ExitCode;
}

// The lines of the Python dump, split into words.
std::vector<std::vector<std::string>> Words(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  for (const std::string& line : test::SplitLines(text)) {
    std::istringstream in(line);
    lines.emplace_back();
    for (std::string word; in >> word;) lines.back().push_back(word);
  }
  return lines;
}

// The numbers after the words `key` of the first line that starts with them.
std::vector<double> Numbers(const std::vector<std::vector<std::string>>& lines,
                            const std::vector<std::string>& key) {
  for (const auto& words : lines) {
    if (words.size() < key.size() || !std::equal(key.begin(), key.end(), words.begin())) continue;
    std::vector<double> values;
    for (std::size_t k = key.size(); k < words.size(); ++k) values.push_back(std::stod(words[k]));
    return values;
  }
  ADD_FAILURE() << "no line " << key[0];
  return {};
}

// `values` of the active blocks of `kActive`, in block order, as single-precision numbers.
std::vector<double> ActiveOnly(const std::vector<double>& values) {
  std::vector<double> active;
  for (std::size_t k = 0; k < values.size(); ++k)
    if (kActive[k] == 1) active.push_back(static_cast<float>(values[k]));
  return active;
}

// A map value written with 6 decimals against the single-precision value of the restart file.
bool SameMapValue(double restart, double map) {
  return std::fabs(restart - map) <= 5e-7 + 1.2e-7 * std::fabs(map);
}

// Every report step of the restart file holds the pressures and saturations of the active blocks
// in its map section, at its time and date; for the deck of `c`.
void CheckRestartAgainstMaps(const TCase& c, const std::vector<std::vector<std::string>>& lines,
                             const TRunResults& results) {
  std::vector<double> steps;
  for (int s = 0; s < results.NSections; ++s) steps.push_back(s);
  EXPECT_EQ(Numbers(lines, {"STEPS"}), steps);
  for (int s = 0; s < results.NSections; ++s) {
    SCOPED_TRACE("report step " + std::to_string(s));
    const std::string step = std::to_string(s);
    const TMapSection& pres = results.PressureMap.Sections[s];
    const TMapSection& sw = results.SaturationMap.Sections[s];
    const std::vector<double> time = Numbers(lines, {"TIME", step});
    ASSERT_EQ(time.size(), 1u);
    EXPECT_NEAR(time[0], results.SectionTimes[s], 5e-4);
    const std::vector<double> date = Numbers(lines, {"DATE", step});
    ASSERT_EQ(date.size(), 4u);
    EXPECT_EQ(date[3], s);
    EXPECT_EQ(std::to_string(static_cast<int>(date[0])) + "-" +
                  std::to_string(static_cast<int>(date[1])) + "-" +
                  std::to_string(static_cast<int>(date[2])),
              pres.Date);
    const std::vector<double> pressure = Numbers(lines, {"STEP", step, "PRESSURE"});
    const std::vector<double> swat = Numbers(lines, {"STEP", step, "SWAT"});
    std::size_t a = 0;
    for (int j = 1; j <= c.Ny; ++j)
      for (int i = 1; i <= c.Nx; ++i) {
        if (c.BlockActive[i][j] == 0) continue;
        ASSERT_LT(a, std::min(pressure.size(), swat.size()));
        EXPECT_TRUE(SameMapValue(pressure[a], pres.Values[i][j]))
            << "block (" << i << "," << j << "): " << pressure[a] << " " << pres.Values[i][j];
        EXPECT_TRUE(SameMapValue(swat[a], sw.Values[i][j]))
            << "block (" << i << "," << j << "): " << swat[a] << " " << sw.Values[i][j];
        ++a;
      }
    EXPECT_EQ(a, pressure.size());
    EXPECT_EQ(a, swat.size());
  }
}

TEST(GridFiles, OpmCommonReadsTheGridThePropertiesAndEveryReportStepOfTheMaps) {
  PALVANE_REQUIRE_TOOL(test::PythonHasModules("opm.io.ecl"),
                       "opm-common's Python package (python3-opm-common)");
  TScratchDir dir("palvane-grid");
  test::WriteTextFile(dir.File("grid.dat"), kDeck);
  ASSERT_EQ(RunWithGridFiles(dir, "grid.dat"), 0);
  const test::TRunResult dump = test::RunPythonScript(dir.Path(), "dump_grid.py", {"grid"});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Stderr;
  const auto lines = Words(dump.Stdout);

  EXPECT_EQ(Numbers(lines, {"DIMENSION"}), (std::vector<double>{3, 2, 1}));
  EXPECT_EQ(Numbers(lines, {"ACTIVE"}), (std::vector<double>{5}));
  EXPECT_EQ(Numbers(lines, {"ACTNUM"}), (std::vector<double>(kActive.begin(), kActive.end())));
  // Corners: four at the top (depth 0), four at the bottom (30 ft); x by 100 ft, y by 120 ft.
  const std::vector<double> first = Numbers(lines, {"CORNERS", "0", "0"});
  EXPECT_EQ(first, (std::vector<double>{0, 100, 0, 100, 0, 100, 0, 100, 0, 0, 120, 120, 0, 0, 120,
                                        120, 0, 0, 0, 0, 30, 30, 30, 30}));
  EXPECT_EQ(Numbers(lines, {"VOLUMES"}), std::vector<double>(6, 100.0 * 120.0 * 30.0));
  const std::vector<double> last = Numbers(lines, {"CORNERS", "2", "1"});
  ASSERT_EQ(last.size(), 24u);
  EXPECT_EQ(last[0], 200.0);
  EXPECT_EQ(last[1], 300.0);
  EXPECT_EQ(last[8], 120.0);
  EXPECT_EQ(last[10], 240.0);

  EXPECT_EQ(Numbers(lines, {"INIT", "PORO"}), ActiveOnly(kPoro));
  EXPECT_EQ(Numbers(lines, {"INIT", "PERMX"}), ActiveOnly(kPermX));
  EXPECT_EQ(Numbers(lines, {"INIT", "PERMY"}), ActiveOnly(kPermY));
  // Pore volume in reservoir barrels: 100 x 120 x 30 ft3 / 5.614584 ft3/rb times the porosity;
  // none in the null block.
  const std::vector<double> porv = Numbers(lines, {"INIT", "PORV"});
  ASSERT_EQ(porv.size(), 6u);
  for (std::size_t k = 0; k < porv.size(); ++k)
    EXPECT_FLOAT_EQ(static_cast<float>(porv[k]),
                    kActive[k] == 1 ? static_cast<float>(360000.0 / 5.614584 * kPoro[k]) : 0.0f)
        << "block " << k + 1;

  TCase c;
  ReadViewerDeck(c, dir.File("grid.dat"));
  const TRunResults results = ReadRunResults(c, false);
  ASSERT_EQ(results.NSections, 4);
  CheckRestartAgainstMaps(c, lines, results);
  // The run moved the fluids: the last step is not the initial state.
  EXPECT_GT(results.SaturationMap.Sections.back().Values[1][1], 0.21);
}

// A grid of 225 blocks with null blocks, whose corner and active arrays span several records.
TEST(GridFiles, TheHeterogeneousExampleReadsBackWithItsNullBlocksAndEveryReportStep) {
  PALVANE_REQUIRE_TOOL(test::PythonHasModules("opm.io.ecl"),
                       "opm-common's Python package (python3-opm-common)");
  TScratchDir dir("palvane-grid");
  const std::string deck = "heterogeneous-five-spot-15x15.dat";
  fs::copy_file(test::ExamplePath(deck), dir.File(deck));
  ASSERT_EQ(RunWithGridFiles(dir, deck), 0);
  const test::TRunResult dump =
      test::RunPythonScript(dir.Path(), "dump_grid.py", {fs::path(deck).stem().string()});
  ASSERT_EQ(dump.ExitCode, 0) << dump.Stderr;
  const auto lines = Words(dump.Stdout);
  TCase c;
  ReadViewerDeck(c, dir.File(deck));
  EXPECT_EQ(Numbers(lines, {"DIMENSION"}), (std::vector<double>{15, 15, 1}));
  std::vector<double> active;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) active.push_back(c.BlockActive[i][j] != 0 ? 1 : 0);
  EXPECT_EQ(Numbers(lines, {"ACTNUM"}), active);
  const auto activeCount = static_cast<double>(std::count(active.begin(), active.end(), 1.0));
  EXPECT_EQ(Numbers(lines, {"ACTIVE"}), (std::vector<double>{activeCount}));
  EXPECT_LT(activeCount, 225.0);
  EXPECT_EQ(Numbers(lines, {"VOLUMES"}), std::vector<double>(225, c.Dx * c.Dy * c.Thickness));
  CheckRestartAgainstMaps(c, lines, ReadRunResults(c, false));
}

TEST(GridFiles, ARunWritesNoGridFilesUnlessAskedTo) {
  TScratchDir dir("palvane-grid");
  test::WriteTextFile(dir.File("grid.dat"), kDeck);
  const test::TRunResult run = test::RunPalvaneExe(dir.Path(), {"grid.dat"});
  ASSERT_EQ(run.ExitCode, 0) << run.Stderr;
  for (const char* ext : {".EGRID", ".INIT", ".UNRST"})
    EXPECT_FALSE(fs::exists(dir.File(std::string("grid") + ext))) << ext;
  EXPECT_TRUE(fs::exists(dir.File("grid.pres")));
}

// A case of nx x ny blocks of 100 x 120 x 30 ft in `units`, block (nx,1) null, porosity and
// permeabilities that differ by block, and its state at the start.
struct TGridCase {
  TCase c;
  TState st;

  TGridCase(int nx, int ny, const std::string& units) {
    c.UnitSystem = units;
    c.Nx = nx;
    c.Ny = ny;
    c.NBlocks = nx * ny;
    c.Dx = 100.0;
    c.Dy = 120.0;
    c.Thickness = 30.0;
    c.BulkVolume = 100.0 * 120.0 * 30.0;
    EXPECT_TRUE(TryEncodeDate(2011, 1, 1, c.StartDate));
    AllocateCaseMaps(c);
    AllocateStateMaps(c, st);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        c.BlockActive[i][j] = i == nx && j == 1 ? 0 : 1;
        c.PoroRef[i][j] = 0.2 + 0.01 * (i + nx * j);
        c.PermX[i][j] = 100.0 * i + j;
        c.PermY[i][j] = 50.0 * j + i;
        st.Pressure[i][j] = 3000.0 + i;
        st.WaterSat[i][j] = 0.2;
      }
  }

  // Report step k: 30 days each, the fluids moved a little.
  void WriteStep(TGridFiles& files, int k) {
    st.ReportStep = k;
    st.CumTime = 30.0 * k;
    st.Pressure[1][1] -= 10.0 * k;
    st.WaterSat[1][1] += 0.05 * k;
    files.WriteRestartStep(c, st);
  }
};

// Two runs that each own their grid files write, side by side and step by step in turn, the same
// bytes that each writes alone: nothing of one run's files is shared with the other's.
TEST(GridFiles, TwoRunsSideBySideWriteTheFilesEachWritesAlone) {
  TScratchDir dir("palvane-grid");
  fs::create_directories(dir.Path() / "alone");
  fs::create_directories(dir.Path() / "together");
  for (const auto& [name, units] : {std::pair{"a", "FIELD"}, std::pair{"b", "METRIC"}}) {
    TGridCase run(std::string(name) == "a" ? 3 : 4, 2, units);
    TGridFiles files;
    files.Open(run.c, dir.File(std::string("alone/") + name));
    for (int k = 0; k <= 2; ++k) run.WriteStep(files, k);
    files.Close();
  }
  TGridCase a(3, 2, "FIELD"), b(4, 2, "METRIC");
  TGridFiles filesA, filesB;
  filesA.Open(a.c, dir.File("together/a"));
  filesB.Open(b.c, dir.File("together/b"));
  for (int k = 0; k <= 2; ++k) {
    a.WriteStep(filesA, k);
    b.WriteStep(filesB, k);
  }
  filesA.Close();
  filesB.Close();
  for (const char* name : {"a", "b"})
    for (const char* ext : {".EGRID", ".INIT", ".UNRST"}) {
      const std::string alone = test::ReadTextFile(dir.File(std::string("alone/") + name + ext));
      EXPECT_FALSE(alone.empty()) << name << ext;
      EXPECT_EQ(test::ReadTextFile(dir.File(std::string("together/") + name + ext)), alone)
          << name << ext;
    }
  // The two cases differ, so the comparison above tells them apart.
  EXPECT_NE(test::ReadTextFile(dir.File("alone/a.UNRST")),
            test::ReadTextFile(dir.File("alone/b.UNRST")));
}

}  // namespace
}  // namespace palvane
