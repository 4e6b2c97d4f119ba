// The report-file header, the map files and the well history file, written in-process.
#include "reports/uWriteOutputs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "core/Calendar.h"
#include "core/uGlobalVariables.h"
#include "core/uUnitSystem.h"

namespace palvane {
namespace {

using test::ReadLines;
using test::TScratchDir;

// A FIELD model "case" of nx x ny active blocks at 3000 psi and Sw 0.2, started on 2011-1-1.
void SetReportModel(int nx, int ny) {
  ResetModelState();
  UnitSystem = "FIELD";
  SetUnitSystem();
  ModelName = "case";
  WorkDir = "runs/";
  Nx = nx;
  Ny = ny;
  NBlocks = nx * ny;
  AllocateModelArrays();
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      BlockActive[i][j] = 1;
      Pressure[i][j] = 3000.0;
      WaterSat[i][j] = 0.2;
    }
  ASSERT_TRUE(TryEncodeDate(2011, 1, 1, StartDate));
}

TEST(ReportHeader, BoxModelAndVolumeLines) {
  TScratchDir dir;
  SetReportModel(10, 10);
  OilInPlaceInit = 100.0 * 300000.0 / 5.614584 * 0.2 * 0.8;
  OutFile.open(dir.File("case.out"));
  WriteReportHeader();
  OutFile.close();
  // A relative folder is written as the absolute one it names.
  const std::string workDir = (std::filesystem::current_path() / "runs").string() + "/";
  const std::vector<std::string> expected = {"   +--------------------------------------------+",
                                             "   |      2-D & 2-PHASE RESERVOIR SIMULATOR     |",
                                             "   |                                            |",
                                             "   |                  palvane                   |",
                                             "   |   oil and water flow in a 2-D reservoir    |",
                                             "   |   IMPES and fully implicit Newton solver   |",
                                             "   |   band and sparse direct linear solvers    |",
                                             "   |   adjoint gradient for history matching    |",
                                             "   |                                            |",
                                             "   |       Version 2.0.7 - October, 2011        |",
                                             "   +--------------------------------------------+",
                                             "",
                                             "MODEL  : case.dat",
                                             "WORKDIR: " + workDir,
                                             "",
                                             "Nx   = 10",
                                             "Ny   = 10",
                                             "VOIP = 854916.41 STB",
                                             ""};
  EXPECT_EQ(ReadLines(dir.File("case.out")), expected);
}

TEST(Maps, InitialSectionsWithANullBlock) {
  TScratchDir dir;
  SetReportModel(2, 2);
  BlockActive[2][1] = 0;
  BlockActive[1][2] = -1;  // only an indicator of exactly 1 prints its value
  Pressure[1][1] = 2999.1234567;
  OutputSwitches[kPresFile] = OutputSwitches[kSwFile] = true;
  PresFile.open(dir.File("case.pres"));
  SwFile.open(dir.File("case.sw"));
  WriteMaps();
  PresFile.close();
  SwFile.close();
  const std::string zero = " 0.00000000000000E+0000";
  EXPECT_EQ(
      ReadLines(dir.File("case.pres")),
      (std::vector<std::string>{"MODEL: case.dat", "", "-- Initial time",
                                "-- Date              : 2011-1-1", "-- Pressures (psi)",
                                "2999.123457\t" + zero + "\t", zero + "\t3000.000000\t", "", ""}));
  EXPECT_EQ(ReadLines(dir.File("case.sw")),
            (std::vector<std::string>{"MODEL: case.dat", "", "-- Initial time",
                                      "-- Date             : 2011-1-1", "-- Water saturation",
                                      "0.200000\t" + zero + "\t", zero + "\t0.200000\t", "", ""}));
}

TEST(Maps, AReportStepSectionIsAppendedOnlyToOpenSwitches) {
  TScratchDir dir;
  SetReportModel(1, 1);
  OutputSwitches[kPresFile] = true;
  PresFile.open(dir.File("case.pres"));
  SwFile.open(dir.File("case.sw"));  // switch off: nothing written
  ReportStep = 3;
  ReportStepSize = 30.0;
  CumTime = 90.0;
  CurrentDate = StartDate + CumTime;
  WriteMaps();
  PresFile.close();
  SwFile.close();
  EXPECT_EQ(
      ReadLines(dir.File("case.pres")),
      (std::vector<std::string>{"-- REPORT STEP # 3", "-- Report step size :   30 days",
                                "-- Cumulative time  :   90 days", "-- Date             : 2011-4-1",
                                "-- Pressures (psi)", "3000.000000\t", "", ""}));
  EXPECT_EQ(test::ReadTextFile(dir.File("case.sw")), "");
}

// A producer, an injector, a well of an unknown kind (an injector in the model, so it writes the
// injector cells under its three columns) and a pressure monitor, after step 2.
void SetWellsAndMonitor() {
  SetReportModel(3, 2);
  Wells.resize(4);
  NWells = 3;
  Wells[1].Name = "P1";
  Wells[1].Kind = TWellKind::kProducer;
  Wells[2].Name = "I1";
  Wells[2].Kind = TWellKind::kInjector;
  Wells[3].Name = "X1";
  Wells[3].Kind = WellKindOf("Observer");
  Monitors.resize(2);
  NMonitors = 1;
  Monitors[1].Kind = "PRESS";
  Monitors[1].I = 3;
  Monitors[1].J = 2;
  NSteps = 2;
  TWell& p = Wells[1];
  p.Status = {"", "OPEN", "OPEN"};
  p.OprHist = {0, 0, 500.0};
  p.WprHist = {0, 0, 12.345678};
  p.LprHist = {0, 0, 512.345678};
  p.BhpHist = {0, 0, 1875.5};
  p.CumOil = 15000.0;
  p.CumWater = 370.37037;
  TWell& i = Wells[2];
  i.Status = {"", "OPEN", "OPEN"};
  i.WirHist = {0, 0, 600.0};
  i.BhpHist = {0, 0, 4321.0};
  i.CumInj = 18000.123456;
  Wells[3].Status = {"", "OPEN", "OPEN"};
  Monitors[1].Values = {0, 0, 2987.4321234};
  CumTime = 30.0;
  CurrentDate = StartDate + CumTime;
}

TEST(WellFile, HeaderAndRowsOfOpenAndClosedWells) {
  TScratchDir dir;
  SetWellsAndMonitor();
  WellFile.open(dir.File("case.well"));
  WriteWellHeader();
  WriteWellRow();
  Wells[1].Status[2] = "CLOSED";  // closed by the schedule: zeros, cumulatives kept
  Wells[2].Status[2] = "CLOSED";
  WriteWellRow();
  WellFile.close();
  EXPECT_EQ(ReadLines(dir.File("case.well")),
            (std::vector<std::string>{
                "MODEL: case.dat", "WELL DATA", "",
                "Date\tTime\tP1 [OPR]\tP1 [WPR]\tP1 [LPR]\tP1 [BHP]\tP1 [OPT]\tP1 [WPT]\t"
                "I1 [WIR]\tI1 [BHP]\tI1 [WIT]\tX1 [WIR]\tX1 [BHP]\tX1 [WIT]\tPRESS [3,2]\t",
                "2011-1-31\t30.000\t500.0000\t12.3457\t512.3457\t1875.5000\t15000.000\t370.370\t"
                "600.0000\t4321.0000\t18000.1235\t0.0000\t0.0000\t0.0000\t2987.432123\t",
                "2011-1-31\t30.000\t0.0000\t0.0000\t0.0000\t0.0000\t15000.000\t370.370\t"
                "0.0000\t0.0000\t18000.1235\t0.0000\t0.0000\t0.0000\t2987.432123\t"}));
}

TEST(WellFile, WithoutWellsAndMonitorsARowHoldsOnlyDateAndTime) {
  TScratchDir dir;
  SetReportModel(1, 1);
  CumTime = 0.5;
  CurrentDate = StartDate + CumTime;
  WellFile.open(dir.File("case.well"));
  WriteWellHeader();
  WriteWellRow();
  WellFile.close();
  EXPECT_EQ(ReadLines(dir.File("case.well")),
            (std::vector<std::string>{"MODEL: case.dat", "WELL DATA", "", "Date\tTime\t",
                                      "2011-1-1\t0.500\t"}));
}

}  // namespace
}  // namespace palvane
