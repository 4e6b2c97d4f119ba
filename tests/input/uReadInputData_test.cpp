// The input data file: the worked deck, the map and include forms, the options, wells, monitors,
// history-matching section and schedule location, and the active-block check.
#include "input/uReadInputData.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "InputTestSupport.h"
#include "core/Calendar.h"
#include "ModelForms.h"
#include "core/uSplitString.h"

namespace palvane {
namespace {

namespace fs = std::filesystem;
using test::Edit;
using test::InputTest;
using test::WorkedDeck;

using ReadInputDataTest = InputTest;

TEST_F(ReadInputDataTest, TheWorkedDeckSetsEveryItem) {
  Read(WorkedDeck());
  EXPECT_EQ(WorkDir, dir_.Path().string() + "/");
  EXPECT_EQ(ModelName, "case");
  EXPECT_EQ(UnitSystem, "FIELD");
  EXPECT_EQ(PressUnit, "psi");
  EXPECT_EQ(Thickness, 30.0);
  EXPECT_EQ(Nx, 3);
  EXPECT_EQ(Ny, 2);
  EXPECT_EQ(NBlocks, 6);
  EXPECT_EQ(Dx, 100.0);
  EXPECT_EQ(Dy, 100.0);
  ASSERT_EQ(PoroRef.Rows(), 4);
  ASSERT_EQ(PoroRef.Cols(), 3);
  for (int j = 1; j <= 2; ++j)
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(BlockActive[i][j], 1);
      EXPECT_EQ(PoroRef[i][j], 0.2);
      EXPECT_EQ(PermY[i][j], PermX[i][j]);
      EXPECT_EQ(MultX[i][j], 1.0);
      EXPECT_EQ(MultY[i][j], 1.0);
      EXPECT_EQ(PInit[i][j], 3000.0);
      EXPECT_EQ(SwInit[i][j], 0.2);
    }
  EXPECT_EQ(PermX[1][1], 100.0);
  EXPECT_EQ(PermX[3][1], 150.0);
  EXPECT_EQ(PermX[2][2], 120.0);
  EXPECT_EQ(PermX[0][0], 0.0);

  EXPECT_EQ(RockComp, 3.0e-6);
  EXPECT_EQ(PRefRock, 3000.0);
  EXPECT_EQ(RelPermModel, "POWERLAW");
  EXPECT_EQ(Swc, 0.2);
  EXPECT_EQ(Sor, 0.2);
  EXPECT_EQ(KrwMax, 0.3);
  EXPECT_EQ(KroMax, 0.8);
  EXPECT_EQ(Nw, 2.0);
  EXPECT_EQ(No, 2.0);
  EXPECT_EQ(OilBStd, 1.0);
  EXPECT_EQ(OilComp, 1.0e-5);
  EXPECT_EQ(OilVisc, 2.0);
  EXPECT_EQ(WaterBStd, 1.0);
  EXPECT_EQ(WaterComp, 3.0e-6);
  EXPECT_EQ(WaterVisc, 0.5);

  double start = 0.0;
  ASSERT_TRUE(TryEncodeDate(2011, 1, 1, start));
  EXPECT_EQ(StartDate, start);
  EXPECT_EQ(Method, TFormulation::kImpes);
  EXPECT_EQ(LinSolver, TSolverKind::kBand);
  EXPECT_EQ(NRMaxIter, 10);  // the defaults stay
  EXPECT_EQ(MaxTStep, 30.0);
  EXPECT_EQ(MinTStep, 0.01);
  EXPECT_EQ(InitTStep, 0.1);
  EXPECT_EQ(NextTStep, 0.1);
  EXPECT_EQ(DSMax, 0.1);
  EXPECT_EQ(DPMax, 100.0);
  EXPECT_EQ(MaxCuts, 4);
  EXPECT_EQ(OutputSwitches, (std::array<bool, 5>{true, true, true, false, false}));

  ASSERT_EQ(NWells, 2);
  ASSERT_EQ(Wells.size(), 3u);
  const TWell& p1 = Wells[1];
  EXPECT_EQ(p1.Name, "P1");
  EXPECT_EQ(p1.Kind, TWellKind::kProducer);
  EXPECT_EQ(p1.Control, TControlVector({TControlKind::kNone, TControlKind::kOpr}));
  EXPECT_EQ(p1.Target, 500.0);
  EXPECT_EQ(p1.Control2, TControlKind::kBhp);
  EXPECT_EQ(p1.Target2, 1000.0);
  EXPECT_EQ(p1.Status, TStrVector({"", "OPEN"}));
  EXPECT_EQ(p1.OprHist, TVector({0.0, 500.0}));
  EXPECT_EQ(p1.BhpHist, TVector({0.0, 1000.0}));
  EXPECT_EQ(p1.WirHist, TVector({0.0, 0.0}));
  EXPECT_EQ(p1.I, 3);
  EXPECT_EQ(p1.J, 2);
  EXPECT_EQ(p1.Rw, 0.25);
  const TWell& i1 = Wells[2];
  EXPECT_EQ(i1.Name, "I1");
  EXPECT_EQ(i1.Kind, TWellKind::kInjector);
  EXPECT_EQ(i1.WirHist, TVector({0.0, 600.0}));
  EXPECT_EQ(i1.BhpHist, TVector({0.0, 5000.0}));
  EXPECT_EQ(i1.I, 1);
  EXPECT_EQ(i1.J, 1);
  EXPECT_EQ(StepTimes.size(), 2u);

  EXPECT_EQ(NMonitors, 0);
  EXPECT_EQ(Monitors.size(), 1u);
  EXPECT_FALSE(AdjointOn);

  // DataFile is left at the schedule.
  const TStrVector next = ReadDataLine(DataFile);
  EXPECT_EQ(next, TStrVector({"RPTSTEP", "30"}));
}

TEST_F(ReadInputDataTest, WorkDirAndModelNameComeFromTheInputName) {
  struct TCase {
    std::string input, workDir, modelName;
  };
  const TCase cases[] = {
      {"case.dat", "", "case"},
      {"runs/a.b.dat", "runs/", "a.b"},
      {"C:\\runs\\case.dat", "C:\\runs\\", "case"},
      {"runs\\deck", "runs\\", "deck"},
      {"/abs/dir.v2/deck", "/abs/dir.v2/", "deck"},
      {"runs/.dat", "runs/", ".dat"},
  };
  for (const TCase& c : cases) {
    InputFileName = c.input;
    DeriveModelNames();
    EXPECT_EQ(WorkDir, c.workDir) << c.input;
    EXPECT_EQ(ModelName, c.modelName) << c.input;
  }
}

TEST_F(ReadInputDataTest, ListFormsRunRowByRowAndMayEndInARemark) {
  std::string deck =
      Edit(WorkedDeck(), "PORO    CONST 0.2", "PORO ALL\n0.1 0.2\n  0.3 0.4\t0.5\n0.6 -- remark");
  deck = Edit(deck, "ACTNUM  CONST 1", "ACTNUM ALL\n1 1 1\n0 1 -1");
  Read(deck);
  EXPECT_EQ(PoroRef[1][1], 0.1);
  EXPECT_EQ(PoroRef[3][1], 0.3);
  EXPECT_EQ(PoroRef[1][2], 0.4);
  EXPECT_EQ(PoroRef[3][2], 0.6);
  EXPECT_EQ(BlockActive[2][1], 1);
  EXPECT_EQ(BlockActive[1][2], 0);
  EXPECT_EQ(BlockActive[3][2], -1);
  EXPECT_EQ(PermX[3][2], 150.0);  // the next item starts on the line after the remark
}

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
      EXPECT_EQ(PermX[i][j], 250.0);
      EXPECT_EQ(PermY[i][j], 250.0);
      EXPECT_EQ(MultX[i][j], (j - 1) * 3 + i);
    }
  EXPECT_EQ(MultY[2][2], 1.0);  // the main file goes on after the include line
}

TEST_F(ReadInputDataTest, TheInitialStateIncludeFileGivesBothMaps) {
  Write("init.inc", "PRESSURE ALL\n2900 2950 3000\n3050 3100 3150\n** saturation\nSW CONST 0.25\n");
  Read(Edit(WorkedDeck(), "PRESSURE CONST 3000.0\nSATURATION CONST 0.2\n", "INCLUDE init.inc\n"));
  EXPECT_EQ(PInit[1][1], 2900.0);
  EXPECT_EQ(PInit[3][2], 3150.0);
  EXPECT_EQ(SwInit[2][1], 0.25);
  EXPECT_EQ(SwInit[3][2], 0.25);
  EXPECT_EQ(Method, TFormulation::kImpes);  // item 24 onwards come from the main file again
}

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
  EXPECT_EQ(RelPermModel, "TABLE");
  ASSERT_EQ(NRelPermRows, 3);
  ASSERT_EQ(RelPermTable.size(), 4u);
  EXPECT_EQ(RelPermTable[0].Sw, 0.0);
  EXPECT_EQ(RelPermTable[2].Krw, 0.1);
  EXPECT_EQ(RelPermTable[2].Kro, 0.3);
  EXPECT_EQ(Swc, 0.2);
  EXPECT_NEAR(Sor, 0.2, 1e-15);
  EXPECT_EQ(KroMax, 0.8);
  EXPECT_EQ(KrwMax, 0.3);
  EXPECT_EQ(Nw, 0.0);
  EXPECT_EQ(OilBStd, 1.0);
}

TEST_F(ReadInputDataTest, OnlyTheWordIMPLICITReadsTheNewtonLines) {
  const std::string options = "IMPES\nBAND\nDEFAULT       -- largest time step\n";
  Read(Edit(WorkedDeck(), options, "IMPLICIT\nSPARLIN\n7\n1.0e-2\nDefault\n15.0\n"));
  EXPECT_EQ(Method, TFormulation::kImplicit);
  EXPECT_EQ(LinSolver, TSolverKind::kSparlin);
  EXPECT_EQ(LinSolverWord, "SPARLIN");
  EXPECT_EQ(NRMaxIter, 7);
  EXPECT_EQ(NRTolP, 1.0e-2);
  EXPECT_EQ(NRTolSw, 0.0001);
  EXPECT_EQ(MaxTStep, 15.0);

  ResetModelState();
  Read(Edit(WorkedDeck(), options, "implicit\nBAND\n15.0\n"));
  EXPECT_EQ(Method, TFormulation::kImplicit);  // any word but IMPES
  EXPECT_EQ(MethodWord, "implicit");           // as the report shows it
  EXPECT_EQ(NRMaxIter, 10);
  EXPECT_EQ(MaxTStep, 15.0);
}

TEST_F(ReadInputDataTest, NumbersReplaceTheDefaultsAndSwitchesAreOnFromOne) {
  std::string deck = Edit(WorkedDeck(), "DEFAULT       -- first time step", "0.5");
  deck = Edit(deck, "DEFAULT       -- largest number of cuts", "6");
  deck = Edit(deck, "1 1 1 0 0     -- pres sw well grad debug", "0 -1 0 1 5");
  Read(deck);
  EXPECT_EQ(InitTStep, 0.5);
  EXPECT_EQ(NextTStep, 0.5);
  EXPECT_EQ(MaxCuts, 6);
  EXPECT_EQ(OutputSwitches, (std::array<bool, 5>{false, false, false, true, true}));
}

TEST_F(ReadInputDataTest, ControlLinesWriteTheirHistoryAndMonitorsTheirKind) {
  std::string deck = Edit(WorkedDeck(), "OPR 500.0\nBHP 1000.0", "BHP 1200.0\nBHP 1000.0");
  deck = Edit(deck, "WIR 600.0\nBHP 5000.0", "BHP 4000.0\nWIR 700.0");
  deck = Edit(deck, "0             -- monitors", "3\nSW 1 2\nsw,3,1\nPress 2 2");
  Read(deck);
  EXPECT_EQ(Wells[1].Control[1], TControlKind::kBhp);
  EXPECT_EQ(Wells[1].Target, 1200.0);
  EXPECT_EQ(Wells[1].BhpHist[1], 1000.0);  // the secondary line comes last
  EXPECT_EQ(Wells[2].Control[1], TControlKind::kBhp);
  EXPECT_EQ(Wells[2].Target, 4000.0);
  EXPECT_EQ(Wells[2].BhpHist[1], 4000.0);
  EXPECT_EQ(Wells[2].WirHist[1], 700.0);
  EXPECT_EQ(Wells[2].Control2, TControlKind::kWir);
  EXPECT_EQ(Wells[2].Target2, 700.0);
  ASSERT_EQ(Monitors.size(), 4u);
  EXPECT_EQ(Monitors[1].Kind, "SW");
  EXPECT_EQ(Monitors[1].I, 1);
  EXPECT_EQ(Monitors[1].J, 2);
  EXPECT_EQ(Monitors[2].Kind, "SW");
  EXPECT_EQ(Monitors[3].Kind, "PRESS");
  EXPECT_TRUE(Monitors[3].Values.empty());
}

TEST_F(ReadInputDataTest, TheScheduleMayComeFromAnIncludeFile) {
  Write("schedule.inc", "-- the schedule\nRPTSTEP 45\n");
  Read(Edit(WorkedDeck(), "SCHEDULE\nRPTSTEP 30", "INCLUDE schedule.inc\nRPTSTEP 30"));
  EXPECT_EQ(DataFile.Name(), dir_.File("schedule.inc"));
  ReadRecurrentData();
  EXPECT_EQ(ReportStepSize, 45.0);
}

// The history-matching section is read, the observed data with it, and the scratch directory
// starts empty.
TEST_F(ReadInputDataTest, HistoryMatchingStartsAnEmptyScratchDirectory) {
  fs::create_directory(dir_.Path() / "prime");
  test::WriteTextFile(dir_.File("prime/case_3"), "old state\n");
  Write("observed.txt", "0\n1.0\n1\nP1 OPR\n1\nTIME 30.0\n1 500.0 25.0\n");
  const std::string deck = Edit(
      Edit(WorkedDeck(), "IMPES\nBAND", "IMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT"), "ADJOINT OFF",
      "ADJOINT ON\nGRADIENT On\nPARAMS 2\nPOR\nPERMH\nOBSERVED observed.txt");
  Read(deck);
  EXPECT_TRUE(AdjointOn);
  EXPECT_TRUE(GradientOn);
  EXPECT_EQ(NParamKinds, 2);
  EXPECT_EQ(NParams, 12);
  EXPECT_TRUE(ParamPor);
  EXPECT_TRUE(ParamPermH);
  EXPECT_FALSE(ParamPermX);
  EXPECT_FALSE(ParamPermY);
  ASSERT_TRUE(fs::is_directory(dir_.Path() / "prime"));
  EXPECT_TRUE(fs::is_empty(dir_.Path() / "prime"));
}

TEST_F(ReadInputDataTest, HistoryMatchingOffSkipsTheSection) {
  Read(Edit(WorkedDeck(), "ADJOINT OFF", "ADJOINT Off"));
  EXPECT_FALSE(AdjointOn);
  EXPECT_FALSE(fs::exists(dir_.Path() / "prime"));
}

// The reader fills the case it is given and nothing of the process-wide model; read into a case of
// its own, the schedule deck gives what the driver's reading gives, and its schedule records drive
// a state of their own while the case keeps the deck's wells.
TEST_F(ReadInputDataTest, ACaseOfItsOwnHoldsWhatTheDriversReadingGives) {
  Read(test::ScheduleDeck());
  const TCase driver = Model.Case;
  const TState driverState = Model.State;
  ResetModelState();

  TCase c;
  c.InputFileName = driver.InputFileName;
  TRunFiles files;
  ASSERT_TRUE(files.DataFile.Open(c.InputFileName, c.InputFilesRead));
  testing::internal::CaptureStdout();
  ReadInputData(c, files.DataFile, TRunOptions{});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Model.Case.Nx, 0);
  EXPECT_TRUE(Model.Case.InputFilesRead.empty());
  EXPECT_TRUE(Model.State.Wells.empty());

  EXPECT_EQ(c.Nx, driver.Nx);
  EXPECT_EQ(c.Ny, driver.Ny);
  EXPECT_EQ(c.InputFilesRead, driver.InputFilesRead);
  EXPECT_EQ(c.MaxTStep, driverState.MaxTStep);
  EXPECT_EQ(c.InitTStep, driver.InitTStep);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      EXPECT_EQ(c.PermX[i][j], driver.PermX[i][j]);
      EXPECT_EQ(c.PInit[i][j], driver.PInit[i][j]);
    }
  ASSERT_EQ(c.NWells, 2);
  ASSERT_EQ(driverState.Wells.size(), c.Wells.size());
  for (std::size_t w = 1; w < c.Wells.size(); ++w) {
    EXPECT_EQ(c.Wells[w].Name, driverState.Wells[w].Name);
    EXPECT_EQ(c.Wells[w].Control, driverState.Wells[w].Control);
    EXPECT_EQ(c.Wells[w].Status, driverState.Wells[w].Status);
    EXPECT_EQ(c.Wells[w].Target, driverState.Wells[w].Target);
  }

  TState st;
  BeginState(c, st);
  EXPECT_EQ(st.NextTStep, c.InitTStep);
  testing::internal::CaptureStdout();
  ReadRecurrentData(c, st, files);  // RPTSTEP 30
  ReadRecurrentData(c, st, files);  // WCONTROL P1 BHP 1500, RPTSTEP 60
  ReadRecurrentData(c, st, files);  // CLOSED I1, MAXTSTEP 10, LAST_TIME, RPTSTEP 30
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(st.ReportStepSize, 30.0);
  EXPECT_TRUE(st.LastReportStep);
  EXPECT_EQ(st.MaxTStep, 10.0);
  EXPECT_EQ(c.MaxTStep, driverState.MaxTStep);
  const int i1 = WellNamed(st.Wells, "I1");
  ASSERT_GT(i1, 0);
  EXPECT_EQ(st.Wells[static_cast<std::size_t>(i1)].Status[1], "CLOSED");
  EXPECT_EQ(c.Wells[static_cast<std::size_t>(i1)].Status[1], "OPEN");
  EXPECT_EQ(WellNamed(c.Wells, "P1"), WellNamed(st.Wells, "P1"));
  EXPECT_EQ(st.Wells[static_cast<std::size_t>(WellNamed(st.Wells, "P1"))].Target, 1500.0);
}

using CheckInputDataTest = InputTest;

// The reader refuses such values at their line already; the check stays the net for models that
// come to it by another way, so the faults are set in the model state after a sound read.
TEST_F(CheckInputDataTest, TheFirstActiveBlockWithABadValueIsNamed) {
  struct TCase {
    void (*spoil)();
    std::string stderrLine;
  };
  const TCase cases[] = {
      {[] { PoroRef[2][1] = 1e-9; }, "block (2,1) is active but has porosity 1e-09"},
      {[] { PermX[3][2] = -5; }, "block (3,2) is active but has x permeability -5"},
      {[] { PermY[1][1] = -1; }, "block (1,1) is active but has y permeability -1"},
      {[] { SwInit[1][2] = -0.5; }, "block (1,2) is active but has initial water saturation -0.5"},
      {[] { PInit[3][1] = -1; }, "block (3,1) is active but has initial pressure -1"},
      {[] { PermX[3][2] = 0; }, "well P1 lies in block (3,2), which has no permeability"},
  };
  for (const TCase& c : cases) {
    ResetModelState();
    Read(test::WorkedDeck());
    c.spoil();
    testing::internal::CaptureStderr();
    CheckInputData();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), InputFileName + ": " + c.stderrLine + "\n");
    EXPECT_TRUE(InputError) << c.stderrLine;
  }
}

TEST_F(CheckInputDataTest, NullAndNegativeIndicatorBlocksAreNotChecked) {
  std::string deck = Edit(WorkedDeck(), "ACTNUM  CONST 1", "ACTNUM ALL\n0 -1 1\n1 1 1");
  deck = Edit(deck, "PORO    CONST 0.2", "PORO ALL\n0 0 0.2\n0.2 0.2 0.2");
  deck = Edit(deck, "PERMY   EQUALX", "PERMY ALL\n-1 -1 1\n1 1 1");
  Read(deck);
  testing::internal::CaptureStderr();
  CheckInputData();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(InputError);
}

}  // namespace
}  // namespace palvane
