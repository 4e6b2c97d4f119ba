// A tiny finished run for the viewer's tests: the case of a 2x2 deck as the reader leaves it
// and the result files its run writes, laid out as the simulator writes them.
//
// Block (2,1) is a null block; P1 produces from block (2,2), I1 injects into block (1,1), and one
// monitor records the saturation of block (1,2). The run has two report steps of 30 days.
#pragma once

#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Case.h"

namespace palvane::test {

// Keeps the lines of four result files in memory beside the numbers a reader must get from them,
// plus a scratch directory to write them to. The constructor fills the lines, SetCase fills Case,
// and WriteFiles puts the lines on disk. A test calls SetCase, changes lines or case if it wants
// to, and then calls WriteFiles, because later changes to the lines do not reach the disk.
// PresValues and SwValues are typed in separately from the text, so a changed map value must be
// changed in both places.
struct TTinyRun {
  TScratchDir Dir{"palvane-view"};
  TCase Case;  // set by SetCase
  std::vector<std::string> Pres, Sw, Well, Out;

  // Pressure and saturation of every block per section, [section][block number - 1].
  std::vector<std::vector<double>> PresValues{{3000.0, 0.0, 3000.0, 3000.0},
                                              {3100.5, 0.0, 3050.25, 2900.125},
                                              {3150.0, 0.0, 3080.0, 2850.5}};
  // Same layout as PresValues. Block (1,2) is number 3, so its saturations are the third entries:
  // 0.2, 0.25 and 0.35.
  std::vector<std::vector<double>> SwValues{
      {0.2, 0.0, 0.2, 0.2}, {0.45, 0.0, 0.25, 0.21}, {0.6, 0.0, 0.35, 0.3}};

  TTinyRun() {
    // Each section is its headings, one text row per j with a tab after each value, and two blank
    // lines. The null block (2,1) keeps its place as a zero, so that each row has Nx values. The
    // initial section has no step size or cumulative time.
    Pres = {"MODEL: tiny.dat",
            "",
            "-- Initial time",
            "-- Date              : 2011-1-1",
            "-- Pressures (psi)",
            "3000.000000\t 0.00000000000000E+0000\t",
            "3000.000000\t3000.000000\t",
            "",
            "",
            "-- REPORT STEP # 1",
            "-- Report step size :   30 days",
            "-- Cumulative time  :   30 days",
            "-- Date             : 2011-1-31",
            "-- Pressures (psi)",
            "3100.500000\t 0.00000000000000E+0000\t",
            "3050.250000\t2900.125000\t",
            "",
            "",
            "-- REPORT STEP # 2",
            "-- Report step size :   30 days",
            "-- Cumulative time  :   60 days",
            "-- Date             : 2011-3-2",
            "-- Pressures (psi)",
            "3150.000000\t 0.00000000000000E+0000\t",
            "3080.000000\t2850.500000\t",
            "",
            ""};
    // Line for line the layout of Pres, with the same dates and times, so an index means the same
    // place in both files.
    Sw = {"MODEL: tiny.dat",
          "",
          "-- Initial time",
          "-- Date             : 2011-1-1",
          "-- Water saturation",
          "0.200000\t 0.00000000000000E+0000\t",
          "0.200000\t0.200000\t",
          "",
          "",
          "-- REPORT STEP # 1",
          "-- Report step size :   30 days",
          "-- Cumulative time  :   30 days",
          "-- Date             : 2011-1-31",
          "-- Water saturation",
          "0.450000\t 0.00000000000000E+0000\t",
          "0.250000\t0.210000\t",
          "",
          "",
          "-- REPORT STEP # 2",
          "-- Report step size :   30 days",
          "-- Cumulative time  :   60 days",
          "-- Date             : 2011-3-2",
          "-- Water saturation",
          "0.600000\t 0.00000000000000E+0000\t",
          "0.350000\t0.300000\t",
          "",
          ""};
    // The rows start at the first report step. The totals follow from the rates: I1 injects 600 x
    // 30 = 18000, then 550 x 30 = 16500 more, which makes 34500. P1 is closed in step 2, so its
    // totals stay. The last column repeats the saturations of block (1,2) in Sw.
    Well = {"MODEL: tiny.dat",
            "WELL DATA",
            "",
            "Date\tTime\tP1 [OPR]\tP1 [WPR]\tP1 [LPR]\tP1 [BHP]\tP1 [OPT]\tP1 [WPT]\t"
            "I1 [WIR]\tI1 [BHP]\tI1 [WIT]\tSW [1,2]\t",
            "2011-1-31\t30.000\t500.0000\t10.0000\t510.0000\t2500.1234\t15000.000\t300.000\t"
            "600.0000\t3500.0000\t18000.0000\t0.250000\t",
            "2011-3-2\t60.000\t0.0000\t0.0000\t0.0000\t0.0000\t15000.000\t300.000\t"
            "550.0000\t3600.0000\t34500.0000\t0.350000\t"};
    // "Oil mass balance" stands in the step block and again in the end block, so a reader that
    // mixes the blocks would list it twice. The production figures equal the last totals in Well.
    Out = {"   +--------------------------------------------+",
           "",
           "MODEL  : tiny.dat",
           "WORKDIR: " + Dir.Path().string() + "/",
           "",
           "Nx   = 2",
           "Ny   = 2",
           "VOIP = 12345.67 STB",
           "",
           "-------------------------------------------",
           "REPORT STEP # 1",
           "    Report step size   :   30 days",
           "    Oil mass balance   : 1.000",
           "",
           "-------------------------------------------",
           "GLOBAL MASS BALANCE:",
           "    Oil mass balance   : 1.000",
           "    Water mass balance : 0.999",
           "",
           "CUMULATIVE PRODUCTION:",
           "    Time             :   60 days",
           "    Date             : 2011-3-2",
           "    Oil production   : 1.500E+04 STB",
           "    Water production : 3.000E+02 STB",
           "    Water injection  : 3.450E+04 STB",
           "    Average pressure : 3012.6 psi",
           "Output files:",
           "   tiny.well",
           "",
           "Elapsed time: 0.05 sec.",
           "Solver time : 0.01 sec."};
  }

  // Path without extension; callers append ".pres", ".sw", ".well" or ".out".
  std::string Base() const { return Dir.File("tiny"); }

  // The case of the deck, as the input reader leaves it.
  void SetCase() {
    TCase& c = Case;
    // Starts from an empty case, so a second call drops whatever a test changed.
    c = TCase{};
    c.InputFileName = Base() + ".dat";
    // The trailing slash is needed where a file name is appended directly to the folder.
    c.WorkDir = c.OutputFolder = Dir.Path().string() + "/";
    c.ModelName = "tiny";
    c.UnitSystem = "FIELD";
    c.PressUnit = "psi";
    c.VolUnit = "STB";
    c.Method = TFormulation::kImpes;
    c.Nx = 2;
    c.Ny = 2;
    // The null block counts too: 2 x 2 = 4.
    c.NBlocks = 4;
    c.Dx = 100.0;
    c.Dy = 50.0;
    c.Thickness = 10.0;
    // Comes after the grid size is set and before BlockActive is indexed.
    AllocateCaseMaps(c);
    for (int j = 1; j <= c.Ny; ++j)
      for (int i = 1; i <= c.Nx; ++i) c.BlockActive[i][j] = (i == 2 && j == 1) ? 0 : 1;
    c.NWells = 2;
    // Wells are numbered from 1, so two wells take three entries and entry 0 stays unused.
    // Monitors below are laid out the same way.
    c.Wells.assign(3, TWell{});
    c.Wells[1].Name = "P1";
    c.Wells[1].Kind = TWellKind::kProducer;
    c.Wells[1].I = 2;
    c.Wells[1].J = 2;
    c.Wells[2].Name = "I1";
    c.Wells[2].Kind = TWellKind::kInjector;
    c.Wells[2].I = 1;
    c.Wells[2].J = 1;
    c.NMonitors = 1;
    c.Monitors.assign(2, TMonitor{});
    c.Monitors[1].Kind = "SW";
    c.Monitors[1].I = 1;
    c.Monitors[1].J = 2;
    // The first three switches stand for the pressure map, the saturation map and the well file.
    c.OutputSwitches = {true, true, true, false, false};
  }

  static std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
  }

  // A cleared vector still gives an empty file; a test that wants the file missing must remove it
  // afterwards.
  void WriteFiles() const {
    WriteTextFile(Base() + ".pres", Join(Pres));
    WriteTextFile(Base() + ".sw", Join(Sw));
    WriteTextFile(Base() + ".well", Join(Well));
    WriteTextFile(Base() + ".out", Join(Out));
  }
};

}  // namespace palvane::test
