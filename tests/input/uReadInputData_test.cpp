// The input data file: the worked deck, the map and include forms, the options, wells, monitors,
// history-matching section and schedule location, and the active-block check.
#include "input/uReadInputData.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "InputTestSupport.h"
#include "core/Calendar.h"
#include "core/uSplitString.h"
#include "input/ScheduleReader.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::Edit;
using test::InputTest;
using test::WorkedDeck;

using ReadInputDataTest = InputTest;

// The expected values are what the deck's text says, so equality is exact throughout. The entries
// left at their defaults count too: a DEFAULT line has to be consumed without touching the value,
// or each later item would be read from the wrong line.
TEST_F(ReadInputDataTest, TheWorkedDeckSetsEveryItem) {
  Read(WorkedDeck());
  EXPECT_EQ(c.WorkDir, dir_.Path().string() + "/");
  EXPECT_EQ(c.ModelName, "case");
  EXPECT_EQ(c.UnitSystem, "FIELD");
  EXPECT_EQ(c.PressUnit, "psi");
  EXPECT_EQ(c.Thickness, 30.0);
  EXPECT_EQ(c.Nx, 3);
  EXPECT_EQ(c.Ny, 2);
  EXPECT_EQ(c.NBlocks, 6);
  EXPECT_EQ(c.Dx, 100.0);
  EXPECT_EQ(c.Dy, 100.0);
  // Maps are indexed from 1, so a 3 by 2 grid needs Nx + 1 = 4 rows and Ny + 1 = 3 columns. Row 0
  // and column 0 belong to no block and stay zero, as the check of PermX[0][0] below shows.
  ASSERT_EQ(c.PoroRef.Rows(), 4);
  ASSERT_EQ(c.PoroRef.Cols(), 3);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(c.BlockActive[i][j], 1);
      EXPECT_EQ(c.PoroRef[i][j], 0.2);
      // PERMY is given as EQUALX in the deck, so this holds only if PERMX has been read before it.
      EXPECT_EQ(c.PermY[i][j], c.PermX[i][j]);
      EXPECT_EQ(c.MultX[i][j], 1.0);
      EXPECT_EQ(c.MultY[i][j], 1.0);
      EXPECT_EQ(c.PInit[i][j], 3000.0);
      EXPECT_EQ(c.SwInit[i][j], 0.2);
    }
  EXPECT_EQ(c.PermX[1][1], 100.0);
  EXPECT_EQ(c.PermX[3][1], 150.0);
  EXPECT_EQ(c.PermX[2][2], 120.0);
  EXPECT_EQ(c.PermX[0][0], 0.0);

  EXPECT_EQ(c.RockComp, 3.0e-6);
  EXPECT_EQ(c.PRefRock, 3000.0);
  EXPECT_EQ(c.RelPermModel, "POWERLAW");
  EXPECT_EQ(c.Swc, 0.2);
  EXPECT_EQ(c.Sor, 0.2);
  EXPECT_EQ(c.KrwMax, 0.3);
  EXPECT_EQ(c.KroMax, 0.8);
  EXPECT_EQ(c.Nw, 2.0);
  EXPECT_EQ(c.No, 2.0);
  EXPECT_EQ(c.OilBStd, 1.0);
  EXPECT_EQ(c.OilComp, 1.0e-5);
  EXPECT_EQ(c.OilVisc, 2.0);
  EXPECT_EQ(c.WaterBStd, 1.0);
  EXPECT_EQ(c.WaterComp, 3.0e-6);
  EXPECT_EQ(c.WaterVisc, 0.5);

  double start = 0.0;
  ASSERT_TRUE(TryEncodeDate(2011, 1, 1, start));
  EXPECT_EQ(c.StartDate, start);
  EXPECT_EQ(c.Method, TFormulation::kImpes);
  EXPECT_EQ(c.LinSolver, TSolverKind::kBand);
  EXPECT_EQ(c.NRMaxIter, 10);  // the defaults stay
  // The largest time step is checked in the state and not in the case because a MAXTSTEP line of
  // the schedule changes it during the run. The smallest and the first time step stay in the case.
  EXPECT_EQ(st.MaxTStep, 30.0);
  EXPECT_EQ(c.MinTStep, 0.01);
  EXPECT_EQ(c.InitTStep, 0.1);
  EXPECT_EQ(st.NextTStep, 0.1);
  EXPECT_EQ(c.DSMax, 0.1);
  EXPECT_EQ(c.DPMax, 100.0);
  EXPECT_EQ(c.MaxCuts, 4);
  EXPECT_EQ(c.OutputSwitches, (std::array<bool, 5>{true, true, true, false, false}));

  ASSERT_EQ(c.NWells, 2);
  // Entry 0 of the well list is unused, so two wells give a size of 3 and well numbers run from 1
  // to NWells. The monitor list below follows the same rule: no monitors, size 1.
  ASSERT_EQ(st.Wells.size(), 3u);
  const TWell& p1 = st.Wells[1];
  EXPECT_EQ(p1.Name, "P1");
  EXPECT_EQ(p1.Kind, TWellKind::kProducer);
  // The histories are indexed by time step. Entry 0 is a blank and entry 1 holds what the deck
  // sets for the first step.
  EXPECT_EQ(p1.Control, TControlVector({TControlKind::kNone, TControlKind::kOpr}));
  EXPECT_EQ(p1.Target, 500.0);
  EXPECT_EQ(p1.Control2, TControlKind::kBhp);
  EXPECT_EQ(p1.Target2, 1000.0);
  EXPECT_EQ(p1.Status, TStrVector({"", "OPEN"}));
  // Both control lines write entry 1 of the history of their own type: OPR 500 the oil rate, BHP
  // 1000 the pressure. A history that neither line names, such as WirHist, has the same length but
  // stays at 0.
  EXPECT_EQ(p1.OprHist, TVector({0.0, 500.0}));
  EXPECT_EQ(p1.BhpHist, TVector({0.0, 1000.0}));
  EXPECT_EQ(p1.WirHist, TVector({0.0, 0.0}));
  EXPECT_EQ(p1.I, 3);
  EXPECT_EQ(p1.J, 2);
  EXPECT_EQ(p1.Rw, 0.25);
  const TWell& i1 = st.Wells[2];
  EXPECT_EQ(i1.Name, "I1");
  EXPECT_EQ(i1.Kind, TWellKind::kInjector);
  EXPECT_EQ(i1.WirHist, TVector({0.0, 600.0}));
  EXPECT_EQ(i1.BhpHist, TVector({0.0, 5000.0}));
  EXPECT_EQ(i1.I, 1);
  EXPECT_EQ(i1.J, 1);
  EXPECT_EQ(st.StepTimes.size(), 2u);

  EXPECT_EQ(c.NMonitors, 0);
  EXPECT_EQ(st.Monitors.size(), 1u);
  EXPECT_FALSE(c.AdjointOn);

  // The schedule is read with the deck: three records of 30 days, the last one marked.
  ASSERT_EQ(c.Schedule.size(), 3u);
  for (const TReportStepRecord& record : c.Schedule) {
    EXPECT_EQ(record.Length, 30.0);
    EXPECT_TRUE(record.Changes.empty());
    EXPECT_FALSE(record.Fault);
  }
  // The Line of a record is where it starts in its file. The number depends on the text of the
  // worked deck, so adding or removing a deck line above the schedule shifts it;
  // kFirstScheduleLine of the schedule tests holds the same number.
  EXPECT_EQ(c.Schedule[0].Line, 59);
  EXPECT_FALSE(c.Schedule[1].Last);
  EXPECT_TRUE(c.Schedule[2].Last);
  EXPECT_EQ(c.ScheduledDays, 90.0);
}

// The directory ends after the last slash of either kind, and the extension starts at the last dot
// of what remains. Hence "a.b.dat" keeps "a.b", the dot in "dir.v2" cuts nothing, and a name that
// starts with its only dot, ".dat", is kept whole.
TEST_F(ReadInputDataTest, WorkDirAndModelNameComeFromTheInputName) {
  struct TExample {
    std::string input, workDir, modelName;
  };
  const TExample cases[] = {
      {"case.dat", "", "case"},
      {"runs/a.b.dat", "runs/", "a.b"},
      {"C:\\runs\\case.dat", "C:\\runs\\", "case"},
      {"runs\\deck", "runs\\", "deck"},
      {"/abs/dir.v2/deck", "/abs/dir.v2/", "deck"},
      {"runs/.dat", "runs/", ".dat"},
  };
  // Only the names are derived here; no file is opened, so the paths need not exist.
  for (const TExample& example : cases) {
    c.InputFileName = example.input;
    DeriveModelNames(c, options);
    EXPECT_EQ(c.WorkDir, example.workDir) << example.input;
    EXPECT_EQ(c.ModelName, example.modelName) << example.input;
  }
}

// The line breaks of a list carry no meaning: values are taken with i running fastest until all
// six blocks are filled. Here the third value, 0.3, starts the second text line yet belongs to
// block (3,1), and the fourth, 0.4, goes to (1,2).
TEST_F(ReadInputDataTest, ListFormsRunRowByRowAndMayEndInARemark) {
  std::string deck =
      Edit(WorkedDeck(), "PORO    CONST 0.2", "PORO ALL\n0.1 0.2\n  0.3 0.4\t0.5\n0.6 -- remark");
  deck = Edit(deck, "ACTNUM  CONST 1", "ACTNUM ALL\n1 1 1\n0 1 -1");
  Read(deck);
  EXPECT_EQ(c.PoroRef[1][1], 0.1);
  EXPECT_EQ(c.PoroRef[3][1], 0.3);
  EXPECT_EQ(c.PoroRef[1][2], 0.4);
  EXPECT_EQ(c.PoroRef[3][2], 0.6);
  EXPECT_EQ(c.BlockActive[2][1], 1);
  EXPECT_EQ(c.BlockActive[1][2], 0);
  EXPECT_EQ(c.BlockActive[3][2], -1);
  EXPECT_EQ(c.PermX[3][2], 150.0);  // the next item starts on the line after the remark
}

// The first word in an include file is not compared with the item being read; the place of the
// INCLUDE line in the main file decides which map is filled. That is why "WHATEVER" can set PERMX
// and "label" can set PERMY.
TEST_F(ReadInputDataTest, IncludeFilesHoldAnyMapFormWithAFreeLabel) {
  Write("permx.inc", "-- x permeability\nWHATEVER CONST 250\n");
  Write("permy.inc", "label EQUALX\n");
  Write("multx.inc", "MULTX ALL\n1 2 3\n4 5 6\n");
  std::string deck =
      Edit(WorkedDeck(), "PERMX   ALL\n  100 120 150\n  100 120 150\n", "INCLUDE permx.inc\n");
  deck = Edit(deck, "PERMY   EQUALX", "INCLUDE permy.inc");
  deck = Edit(deck, "MULTX   CONST 1.0", "INCLUDE multx.inc -- remark");
  Read(deck);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(c.PermX[i][j], 250.0);
      // EQUALX works across files: it copies the 250 that the other include file gave PERMX.
      EXPECT_EQ(c.PermY[i][j], 250.0);
      // The list 1 to 6 fills the blocks row by row, so block (2,2) gets (2 - 1) * 3 + 2 = 5.
      EXPECT_EQ(c.MultX[i][j], (j - 1) * 3 + i);
    }
  EXPECT_EQ(c.MultY[2][2], 1.0);  // the main file goes on after the include line
}

// One INCLUDE line replaces both map items, so the reader has to stay in that file for the second
// map and return to the main file only after it. The line starting with ** between the maps is
// skipped as a remark.
TEST_F(ReadInputDataTest, TheInitialStateIncludeFileGivesBothMaps) {
  Write("init.inc", "PRESSURE ALL\n2900 2950 3000\n3050 3100 3150\n** saturation\nSW CONST 0.25\n");
  Read(Edit(WorkedDeck(), "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\n", "INCLUDE init.inc\n"));
  EXPECT_EQ(c.PInit[1][1], 2900.0);
  EXPECT_EQ(c.PInit[3][2], 3150.0);
  EXPECT_EQ(c.SwInit[2][1], 0.25);
  EXPECT_EQ(c.SwInit[3][2], 0.25);
  EXPECT_EQ(c.Method, TFormulation::kImpes);  // item 24 onwards come from the main file again
}

// The relative permeability item as it stands in the worked deck. It has to match that text
// exactly, remarks and spacing included, to be found and replaced.
const std::string kPowerLaw =
    "KRMODEL POWERLAW\n"
    "0.2           -- Swc\n"
    "0.2           -- Sor\n"
    "0.3           -- krw end point\n"
    "0.8           -- kro end point\n"
    "2.0           -- water exponent\n"
    "2.0           -- oil exponent\n";

TEST_F(ReadInputDataTest, ATableSetsTheEndPointsFromItsFirstAndLastRows) {
  Read(Edit(WorkedDeck(), kPowerLaw, "KR TABLE 3\n0.2 0.0 0.8\n0.5, 0.1, 0.3\n0.8 0.3 0.0\n"));
  EXPECT_EQ(c.RelPermModel, "TABLE");
  ASSERT_EQ(c.NRelPermRows, 3);
  ASSERT_EQ(c.RelPermTable.size(), 4u);
  EXPECT_EQ(c.RelPermTable[0].Sw, 0.0);
  EXPECT_EQ(c.RelPermTable[2].Krw, 0.1);
  EXPECT_EQ(c.RelPermTable[2].Kro, 0.3);
  EXPECT_EQ(c.Swc, 0.2);
  // 1 - 0.8 is not exactly 0.2 in binary arithmetic, so this end point alone needs a tolerance.
  EXPECT_NEAR(c.Sor, 0.2, 1e-15);
  EXPECT_EQ(c.KroMax, 0.8);
  EXPECT_EQ(c.KrwMax, 0.3);
  EXPECT_EQ(c.Nw, 0.0);
  // The item after the table is still read correctly, so exactly three rows were consumed.
  EXPECT_EQ(c.OilBStd, 1.0);
}

// After IMPLICIT and the solver come three extra lines: the iteration limit and the two
// tolerances, here 7, 0.01 and a default. Only then follows the largest time step, 15.
TEST_F(ReadInputDataTest, OnlyTheWordIMPLICITReadsTheNewtonLines) {
  const std::string methodLines = "IMPES\nBAND\nDEFAULT       -- largest time step\n";
  Read(Edit(WorkedDeck(), methodLines, "IMPLICIT\nSPARLIN\n7\n1.0e-2\nDefault\n15.0\n"));
  EXPECT_EQ(c.Method, TFormulation::kImplicit);
  EXPECT_EQ(c.LinSolver, TSolverKind::kSparlin);
  EXPECT_EQ(c.LinSolverWord, "SPARLIN");
  EXPECT_EQ(c.NRMaxIter, 7);
  EXPECT_EQ(c.NRTolP, 1.0e-2);
  EXPECT_EQ(c.NRTolSw, 0.0001);
  EXPECT_EQ(st.MaxTStep, 15.0);

  // Clears the 7 iterations of the first read, so that the 10 expected below is the default. In
  // this deck 15.0 directly follows the solver; were the Newton lines expected for the lower-case
  // word too, it would be taken for the iteration limit.
  ResetRun();
  Read(Edit(WorkedDeck(), methodLines, "implicit\nBAND\n15.0\n"));
  EXPECT_EQ(c.Method, TFormulation::kImplicit);  // any word but IMPES
  EXPECT_EQ(c.MethodWord, "implicit");           // as the report shows it
  EXPECT_EQ(c.NRMaxIter, 10);
  EXPECT_EQ(st.MaxTStep, 15.0);
}

// A switch is on when its number is 1 or more, so -1 counts as off and 5 as on.
TEST_F(ReadInputDataTest, NumbersReplaceTheDefaultsAndSwitchesAreOnFromOne) {
  std::string deck = Edit(WorkedDeck(), "DEFAULT       -- first time step", "0.5");
  deck = Edit(deck, "DEFAULT       -- largest number of cuts", "6");
  deck = Edit(deck, "1 1 1 0 0     -- pres sw well grad debug", "0 -1 0 1 5");
  Read(deck);
  EXPECT_EQ(c.InitTStep, 0.5);
  EXPECT_EQ(st.NextTStep, 0.5);
  EXPECT_EQ(c.MaxCuts, 6);
  EXPECT_EQ(c.OutputSwitches, (std::array<bool, 5>{false, false, false, true, true}));
}

TEST_F(ReadInputDataTest, ControlLinesWriteTheirHistoryAndMonitorsTheirKind) {
  // Both lines of P1 are now of one type and share BhpHist[1]: the secondary 1000 overwrites the
  // primary 1200 there, while Target keeps 1200. The lines of I1 differ in type, so each keeps its
  // own history entry.
  std::string deck = Edit(WorkedDeck(), "OPR 500.0\nBHP 1000.0", "BHP 1200.0\nBHP 1000.0");
  deck = Edit(deck, "WIR 600.0\nBHP 5000.0", "BHP 4000.0\nWIR 700.0");
  deck = Edit(deck, "0             -- monitors", "3\nSW 1 2\nsw,3,1\nPress 2 2");
  Read(deck);
  EXPECT_EQ(st.Wells[1].Control[1], TControlKind::kBhp);
  EXPECT_EQ(st.Wells[1].Target, 1200.0);
  EXPECT_EQ(st.Wells[1].BhpHist[1], 1000.0);  // the secondary line comes last
  EXPECT_EQ(st.Wells[2].Control[1], TControlKind::kBhp);
  EXPECT_EQ(st.Wells[2].Target, 4000.0);
  EXPECT_EQ(st.Wells[2].BhpHist[1], 4000.0);
  EXPECT_EQ(st.Wells[2].WirHist[1], 700.0);
  EXPECT_EQ(st.Wells[2].Control2, TControlKind::kWir);
  EXPECT_EQ(st.Wells[2].Target2, 700.0);
  ASSERT_EQ(st.Monitors.size(), 4u);
  EXPECT_EQ(st.Monitors[1].Kind, "SW");
  EXPECT_EQ(st.Monitors[1].I, 1);
  EXPECT_EQ(st.Monitors[1].J, 2);
  EXPECT_EQ(st.Monitors[2].Kind, "SW");
  EXPECT_EQ(st.Monitors[3].Kind, "PRESS");
  EXPECT_TRUE(st.Monitors[3].Values.empty());
}

// The INCLUDE line takes the place of the SCHEDULE line. The RPTSTEP 30 lines left in the main
// file must not come first: the first record has the 45 days of the include file.
TEST_F(ReadInputDataTest, TheScheduleMayComeFromAnIncludeFile) {
  Write("schedule.inc", "-- the schedule\nRPTSTEP 45\n");
  Read(Edit(WorkedDeck(), "SCHEDULE\nRPTSTEP 30", "INCLUDE schedule.inc\nRPTSTEP 30"));
  ASSERT_FALSE(c.Schedule.empty());
  EXPECT_EQ(c.Schedule[0].Length, 45.0);
  EXPECT_EQ(c.Schedule[0].Line, 2);  // of the include file
}

// The history-matching section is read, the observed data with it, and the scratch directory
// starts empty.
TEST_F(ReadInputDataTest, HistoryMatchingStartsAnEmptyScratchDirectory) {
  // A file left from an earlier run, which reading the deck has to remove while the directory
  // itself remains.
  fs::create_directory(dir_.Path() / "prime");
  test::WriteTextFile(dir_.File("prime/case_3"), "old state\n");
  Write("observed.txt", "0\n1.0\n1\nP1 OPR\n1\nTIME 30.0\n1 500.0 25.0\n");
  // The three added DEFAULT lines are the Newton lines that IMPLICIT calls for; the deck's own
  // DEFAULT after them still gives the largest time step.
  const std::string deck = Edit(
      Edit(WorkedDeck(), "IMPES\nBAND", "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT"), "ADJOINT OFF",
      "ADJOINT ON\nGRADIENT On\nPARAMS 2\nPOR\nPERMH\nOBSERVED observed.txt");
  Read(deck);
  EXPECT_TRUE(c.AdjointOn);
  EXPECT_TRUE(c.GradientOn);
  EXPECT_EQ(c.NParamKinds, 2);
  // Two parameter kinds, each with one value per block: 2 * 6 = 12.
  EXPECT_EQ(c.NParams, 12);
  EXPECT_TRUE(c.ParamPor);
  EXPECT_TRUE(c.ParamPermH);
  EXPECT_FALSE(c.ParamPermX);
  EXPECT_FALSE(c.ParamPermY);
  ASSERT_TRUE(fs::is_directory(dir_.Path() / "prime"));
  EXPECT_TRUE(fs::is_empty(dir_.Path() / "prime"));
}

TEST_F(ReadInputDataTest, HistoryMatchingOffSkipsTheSection) {
  Read(Edit(WorkedDeck(), "ADJOINT OFF", "ADJOINT Off"));
  EXPECT_FALSE(c.AdjointOn);
  EXPECT_FALSE(fs::exists(dir_.Path() / "prime"));
}

// The reader fills the case it is given and no other (the fixture's case stays as it was left);
// read into a case of its own, the schedule deck gives what the driver's reading gives, and its
// schedule records drive a state of their own while the case keeps the deck's wells.
TEST_F(ReadInputDataTest, ACaseOfItsOwnHoldsWhatTheDriversReadingGives) {
  Read(test::ScheduleDeck());
  // Copies are taken because ResetRun empties the fixture's case and state, which is what lets the
  // checks below show that the second reading leaves them alone.
  const TCase driver = c;
  const TState driverState = st;
  ResetRun();

  TCase own;
  own.InputFileName = driver.InputFileName;
  TRunFiles ownFiles;
  TInputFile ownDeck;
  ASSERT_TRUE(ownDeck.Open(own.InputFileName, own.InputFilesRead));
  testing::internal::CaptureStdout();
  // ReadSchedule goes on in the same open file from where ReadInputData stopped, so the two calls
  // must come in this order.
  ReadInputData(own, ownDeck, TRunOptions{});
  ReadSchedule(own, ownDeck, TRunOptions{});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.Nx, 0);
  EXPECT_TRUE(c.InputFilesRead.empty());
  EXPECT_TRUE(st.Wells.empty());

  EXPECT_EQ(own.Nx, driver.Nx);
  EXPECT_EQ(own.Ny, driver.Ny);
  EXPECT_EQ(own.InputFilesRead, driver.InputFilesRead);
  EXPECT_EQ(own.MaxTStep, driverState.MaxTStep);
  EXPECT_EQ(own.InitTStep, driver.InitTStep);
  for (int j = 1; j <= own.Ny; ++j)
    for (int i = 1; i <= own.Nx; ++i) {
      EXPECT_EQ(own.PermX[i][j], driver.PermX[i][j]);
      EXPECT_EQ(own.PInit[i][j], driver.PInit[i][j]);
    }
  ASSERT_EQ(own.NWells, 2);
  ASSERT_EQ(driverState.Wells.size(), own.Wells.size());
  for (std::size_t w = 1; w < own.Wells.size(); ++w) {
    EXPECT_EQ(own.Wells[w].Name, driverState.Wells[w].Name);
    EXPECT_EQ(own.Wells[w].Control, driverState.Wells[w].Control);
    EXPECT_EQ(own.Wells[w].Status, driverState.Wells[w].Status);
    EXPECT_EQ(own.Wells[w].Target, driverState.Wells[w].Target);
  }

  TState ownState;
  // BeginState gives the state its own copy of the deck's wells and time step limits. It must run
  // before the first record is applied, since the records change wells by name in the state.
  BeginState(own, ownState);
  EXPECT_EQ(ownState.NextTStep, own.InitTStep);
  testing::internal::CaptureStdout();
  // No time step is taken between the records, so NSteps stays 0 and each change lands in history
  // entry 1.
  for (int k = 1; k <= 3; ++k) {
    // RPTSTEP 30; WCONTROL P1 BHP 1500, RPTSTEP 60; CLOSED I1, MAXTSTEP 10, LAST_TIME, RPTSTEP 30
    ownState.ReportStep = k;
    ApplyScheduleRecord(own, ownState, ownFiles);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ownState.ReportStepSize, 30.0);
  EXPECT_TRUE(ownState.LastReportStep);
  EXPECT_EQ(ownState.MaxTStep, 10.0);
  EXPECT_EQ(own.MaxTStep, driverState.MaxTStep);
  const int i1 = WellNamed(ownState.Wells, "I1");
  // Entry 0 is no well, so the number has to be above 0 before it is used as an index.
  ASSERT_GT(i1, 0);
  EXPECT_EQ(ownState.Wells[static_cast<std::size_t>(i1)].Status[1], "CLOSED");
  EXPECT_EQ(own.Wells[static_cast<std::size_t>(i1)].Status[1], "OPEN");
  EXPECT_EQ(WellNamed(own.Wells, "P1"), WellNamed(ownState.Wells, "P1"));
  EXPECT_EQ(ownState.Wells[static_cast<std::size_t>(WellNamed(ownState.Wells, "P1"))].Target, 1500.0);
}

using CheckInputDataTest = InputTest;

// The reader refuses such values at their line already; the check stays the net for models that
// come to it by another way, so the faults are set in the model state after a sound read.
TEST_F(CheckInputDataTest, TheFirstActiveBlockWithABadValueIsNamed) {
  struct TExample {
    void (*spoil)(TCase&);
    std::string stderrLine;
  };
  // Each function spoils a single value and leaves the rest sound, so the expected line can name
  // only that one. The last case passes the block check, as a permeability of 0 is not negative,
  // and fails because P1 lies in that block, even though its y permeability is still 150.
  const TExample cases[] = {
      {[](TCase& model) { model.PoroRef[2][1] = 1e-9; }, "block (2,1) is active but has porosity 1e-09"},
      {[](TCase& model) { model.PermX[3][2] = -5; }, "block (3,2) is active but has x permeability -5"},
      {[](TCase& model) { model.PermY[1][1] = -1; }, "block (1,1) is active but has y permeability -1"},
      {[](TCase& model) { model.SwInit[1][2] = -0.5; }, "block (1,2) is active but has initial water saturation -0.5"},
      {[](TCase& model) { model.PInit[3][1] = -1; }, "block (3,1) is active but has initial pressure -1"},
      {[](TCase& model) { model.PermX[3][2] = 0; }, "well P1 lies in block (3,2), which has no permeability"},
  };
  for (const TExample& example : cases) {
    // The spoiled value would otherwise remain for the next example, and the first fault found
    // would be the old one.
    ResetRun();
    Read(test::WorkedDeck());
    example.spoil(c);
    testing::internal::CaptureStderr();
    const bool passed = CheckInputData(c);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.InputFileName + ": " + example.stderrLine + "\n");
    EXPECT_FALSE(passed) << example.stderrLine;
  }
}

// Blocks (1,1) and (2,1), with indicators 0 and -1, get zero porosity and a negative y
// permeability. Both the reader and the check must let them pass, though the same values in an
// active block are refused.
TEST_F(CheckInputDataTest, NullAndNegativeIndicatorBlocksAreNotChecked) {
  std::string deck = Edit(WorkedDeck(), "ACTNUM  CONST 1", "ACTNUM ALL\n0 -1 1\n1 1 1");
  deck = Edit(deck, "PORO    CONST 0.2", "PORO ALL\n0 0 0.2\n0.2 0.2 0.2");
  deck = Edit(deck, "PERMY   EQUALX", "PERMY ALL\n-1 -1 1\n1 1 1");
  Read(deck);
  testing::internal::CaptureStderr();
  const bool passed = CheckInputData(c);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(passed);
}

}  // namespace
}  // namespace palvane
