// The report-file header, the map files and the well history file, written in-process.
#include "reports/uWriteOutputs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "core/Calendar.h"
#include "core/State.h"
#include "core/RunFiles.h"
#include "core/uUnitSystem.h"

namespace palvane {
namespace {

using test::ReadLines;
using test::TScratchDir;

// A FIELD case "case" of nx x ny active blocks at 3000 psi and Sw 0.2, started on 2011-1-1, and
// its state; the files are opened by each test.
struct TReportModel {
  TCase c;
  TState st;
  TRunFiles files;

  TReportModel(int nx, int ny) {
    // This assignment replaces the whole case, so it has to come before the fields set below.
    c = FieldUnits();
    c.ModelName = "case";
    c.WorkDir = c.OutputFolder = "runs/";
    // The grid size is set before the maps are allocated, and the maps before the loop fills them;
    // blocks are numbered from 1.
    c.Nx = nx;
    c.Ny = ny;
    c.NBlocks = nx * ny;
    AllocateCaseMaps(c);
    AllocateStateMaps(c, st);
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) {
        c.BlockActive[i][j] = 1;
        st.Pressure[i][j] = 3000.0;
        st.WaterSat[i][j] = 0.2;
      }
    // A constructor cannot hold a fatal gtest assertion, so a failure here is recorded and the
    // test goes on.
    EXPECT_TRUE(TryEncodeDate(2011, 1, 1, c.StartDate));
  }

  // A case with the unit labels of FIELD units, as the unit system sets them.
  static TCase FieldUnits() {
    TCase units;
    // The name is set first because SetUnitSystem works on the case it is given.
    units.UnitSystem = "FIELD";
    SetUnitSystem(units);
    return units;
  }
};

TEST(ReportHeader, BoxModelAndVolumeLines) {
  TScratchDir dir;
  TReportModel m(10, 10);
  // The product is 854916.41 after rounding, the figure of the VOIP line. It is put into the state
  // by hand, since the model here has no porosity or block sizes from which it could follow.
  m.st.OilInPlaceInit = 100.0 * 300000.0 / 5.614584 * 0.2 * 0.8;
  std::ofstream out(dir.File("case.out"));
  WriteReportHeader(m.c, m.st, out);
  // Closing flushes the stream, so that ReadLines finds the whole header.
  out.close();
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
  TReportModel m(2, 2);
  // In the file a line is a row j and the columns run over i. Block (2,1) is therefore the second
  // number of the first line, and block (1,2) the first number of the second line.
  m.c.BlockActive[2][1] = 0;
  m.c.BlockActive[1][2] = -1;  // only an indicator of exactly 1 prints its value
  // Has more digits than the file shows: the six decimals round it to 2999.123457.
  m.st.Pressure[1][1] = 2999.1234567;
  // A map needs both its switch and an open stream; the next test leaves one switch off.
  m.c.OutputSwitches[kPresFile] = m.c.OutputSwitches[kSwFile] = true;
  m.files.PresFile.open(dir.File("case.pres"));
  m.files.SwFile.open(dir.File("case.sw"));
  // The report step is still as constructed, which selects the section for the initial time,
  // headed by the model line.
  WriteMaps(m.c, m.st, m.files);
  m.files.PresFile.close();
  m.files.SwFile.close();
  // A block that is not active gets this fixed text, with a leading blank and a four-digit
  // exponent, instead of a zero in the format of the other values.
  const std::string zero = " 0.00000000000000E+0000";
  // The lines are compared exactly, blanks included: the date label has one blank more before its
  // colon here than in the saturation section.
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
  TReportModel m(1, 1);
  m.c.OutputSwitches[kPresFile] = true;
  m.files.PresFile.open(dir.File("case.pres"));
  m.files.SwFile.open(dir.File("case.sw"));  // switch off: nothing written
  // A step above 0 selects the report-step section, which has no model line because it is appended
  // to a file already begun.
  m.st.ReportStep = 3;
  m.st.ReportStepSize = 30.0;
  m.st.CumTime = 90.0;
  // Dates are day numbers, so days are simply added: January, February and March 2011 have 31 + 28
  // + 31 = 90 days, which leads to 2011-4-1.
  m.st.CurrentDate = m.c.StartDate + m.st.CumTime;
  WriteMaps(m.c, m.st, m.files);
  m.files.PresFile.close();
  m.files.SwFile.close();
  EXPECT_EQ(
      ReadLines(dir.File("case.pres")),
      (std::vector<std::string>{"-- REPORT STEP # 3", "-- Report step size :   30 days",
                                "-- Cumulative time  :   90 days", "-- Date             : 2011-4-1",
                                "-- Pressures (psi)", "3000.000000\t", "", ""}));
  // The stream was open and the file exists, so its being empty is due to the switch alone.
  EXPECT_EQ(test::ReadTextFile(dir.File("case.sw")), "");
}

// A producer, an injector, a well of an unknown kind (an injector in the model, so it writes the
// injector cells under its three columns) and a pressure monitor, after step 2.
TReportModel WellsAndMonitor() {
  TReportModel m(3, 2);
  std::vector<TWell>& wells = m.st.Wells;
  // Wells and monitors count from 1. Entry 0 is a placeholder, so the lists are one longer than
  // NWells and NMonitors.
  wells.resize(4);
  m.c.NWells = 3;
  wells[1].Name = "P1";
  wells[1].Kind = TWellKind::kProducer;
  wells[2].Name = "I1";
  wells[2].Kind = TWellKind::kInjector;
  wells[3].Name = "X1";
  wells[3].Kind = WellKindOf("Observer");
  m.st.Monitors.resize(2);
  m.c.NMonitors = 1;
  m.st.Monitors[1].Kind = "PRESS";
  m.st.Monitors[1].I = 3;
  m.st.Monitors[1].J = 2;
  // The histories below hold an entry per step, with entry 0 for the initial state. A row shows
  // the entry of this step, so the values that matter are those at index 2.
  m.st.NSteps = 2;
  TWell& p = wells[1];
  p.Status = {"", "OPEN", "OPEN"};
  p.OprHist = {0, 0, 500.0};
  p.WprHist = {0, 0, 12.345678};
  // The sum of the oil and water rates, 500 + 12.345678. It is stored as a history of its own, so
  // a test that changes one rate has to change this too.
  p.LprHist = {0, 0, 512.345678};
  p.BhpHist = {0, 0, 1875.5};
  // Cumulative volumes are single running values, not histories, which is why they can outlast the
  // closing of a well.
  p.CumOil = 15000.0;
  p.CumWater = 370.37037;
  TWell& i = wells[2];
  i.Status = {"", "OPEN", "OPEN"};
  i.WirHist = {0, 0, 600.0};
  i.BhpHist = {0, 0, 4321.0};
  i.CumInj = 18000.123456;
  // This well is open but gets no rates, pressure or volume, and its three cells are expected as
  // 0.0000.
  wells[3].Status = {"", "OPEN", "OPEN"};
  m.st.Monitors[1].Values = {0, 0, 2987.4321234};
  m.st.CumTime = 30.0;
  m.st.CurrentDate = m.c.StartDate + m.st.CumTime;
  return m;
}

TEST(WellFile, HeaderAndRowsOfOpenAndClosedWells) {
  TScratchDir dir;
  TReportModel m = WellsAndMonitor();
  std::ofstream out(dir.File("case.well"));
  WriteWellHeader(m.c, m.st, out);
  // Both rows go to the same stream at the same step, so they differ only through the statuses
  // changed in between.
  WriteWellRow(m.c, m.st, out);
  // The histories keep their values, 500.0 for the oil rate among them. The zeros of the second
  // row therefore come from the status of the step, not from the stored numbers.
  m.st.Wells[1].Status[2] = "CLOSED";  // closed by the schedule: zeros, cumulatives kept
  m.st.Wells[2].Status[2] = "CLOSED";
  WriteWellRow(m.c, m.st, out);
  out.close();
  // The decimals depend on the column: three for the time and a producer's volumes, four for
  // rates, pressures and the injected volume, six for the monitor. So 18000.123456 appears as
  // 18000.1235, while 370.37037 appears as 370.370.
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
  TReportModel m(1, 1);
  // Half a day keeps the date at 2011-1-1: the date column drops the fraction of the day, and the
  // time column shows it.
  m.st.CumTime = 0.5;
  m.st.CurrentDate = m.c.StartDate + m.st.CumTime;
  std::ofstream out(dir.File("case.well"));
  WriteWellHeader(m.c, m.st, out);
  WriteWellRow(m.c, m.st, out);
  out.close();
  // Every column ends with a tab, the last one too, so the tab after the time stays when no wells
  // follow.
  EXPECT_EQ(ReadLines(dir.File("case.well")),
            (std::vector<std::string>{"MODEL: case.dat", "WELL DATA", "", "Date\tTime\t",
                                      "2011-1-1\t0.500\t"}));
}

}  // namespace
}  // namespace palvane
