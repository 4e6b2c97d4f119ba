// The IMPES report-step loop on small models built in memory.
#include "impes/uIMPES.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "core/uSplitString.h"
#include "core/uUnitSystem.h"
#include "model/uFluid.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "model/uRock.h"
#include "wells/uPeaceman.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

using test::TScratchDir;

struct TWellData {
  const char* name;
  const char* kind;
  int i, j;
  const char* control;
  double target;
};

// An Nx x Ny model in field units at 3000 psi and Sw = 0.2: blocks of 100 x 100 x 30 ft, porosity
// 0.2, 100 md, the rock and fluids of the two-well waterflood. It is built by the same operations,
// in the same order, as a run builds it from its input file.
class ImpesLoop : public testing::Test {
 protected:
  void BuildModel(int nx, int ny, const std::vector<TWellData>& wells = {},
                  const std::vector<std::pair<int, int>>& nullBlocks = {}) {
    SetUpFieldGrid(nx, ny, 30.0);
    for (int j = 1; j <= c_.Ny; ++j)
      for (int i = 1; i <= c_.Nx; ++i) {
        c_.PoroRef[i][j] = 0.2;
        c_.PermX[i][j] = c_.PermY[i][j] = 100.0;
        c_.MultX[i][j] = c_.MultY[i][j] = 1.0;
        c_.PInit[i][j] = 3000.0;
        c_.SwInit[i][j] = 0.2;
      }
    for (const auto& [i, j] : nullBlocks) c_.BlockActive[i][j] = 0;
    c_.RockComp = 3.0e-6 * compressibilityScale_;
    c_.PRefRock = 3000.0;
    c_.RelPermModel = "POWERLAW";
    c_.Swc = c_.Sor = 0.2;
    c_.KrwMax = 0.3;
    c_.KroMax = 0.8;
    c_.Nw = c_.No = 2.0;
    c_.OilBStd = c_.WaterBStd = 1.0;
    c_.OilComp = 1.0e-5 * compressibilityScale_;
    c_.WaterComp = 3.0e-6 * compressibilityScale_;
    c_.OilVisc = 2.0;
    c_.WaterVisc = 0.5;
    c_.Method = TFormulation::kImpes;
    c_.FwSlopeMax = ComputeFwSlopeMax(c_);

    c_.NWells = static_cast<int>(wells.size());
    c_.Wells.resize(wells.size() + 1);
    c_.Monitors.resize(1);
    for (int w = 1; w <= c_.NWells; ++w) {
      const TWellData& data = wells[w - 1];
      TWell& well = c_.Wells[w];
      SizeWellHistories(well, 1);
      well.Name = data.name;
      well.Kind = WellKindOf(data.kind);
      well.I = data.i;
      well.J = data.j;
      well.Rw = 0.25;
      well.Control[1] = ControlKindOf(data.control);
      well.Target = data.target;
      well.Status[1] = "OPEN";
    }

    ComputeBulkVolume(c_);
    SetNullBlocks(c_);
    ComputeWellIndex(c_);
    ComputeTransmissibility(c_);
    ComputeFluidDerivatives(c_);
    BeginState(c_, st_);
    InitializeState(c_, st_);
    ReleaseInitialMaps(c_);
  }

  // A fresh case of a FIELD grid of nx x ny blocks of 100 x 100 ft and `thickness` ft, with its
  // maps allocated and every block active, and a fresh state and files.
  void SetUpFieldGrid(int nx, int ny, double thickness) {
    test::SetUpFieldGrid(c_, nx, ny, thickness);
    st_ = TState{};
    files_ = TRunFiles{};
  }

  void OpenDebugFile() {
    c_.OutputSwitches[kDebugFile] = true;
    files_.DebugFile.open(debugPath_);
  }
  std::vector<std::string> DebugLines() {
    files_.DebugFile.close();
    return test::ReadLines(debugPath_);
  }

  TCase c_;
  TState st_;
  TRunFiles files_;
  TScratchDir dir_{"impes"};
  TPressureWorkspace workspace_;  // the test's run: its sparse pressure system
  double compressibilityScale_ = 1.0;  // of the rock, oil and water compressibilities
  std::string debugPath_ = dir_.File("model.debug");
};

const std::vector<TWellData> kInjectorOnly = {{"I1", "Injector", 1, 1, "WIR", 5000.0}};

TEST_F(ImpesLoop, ASealedBlockKeepsItsStateAndTheStepsFollowTheGrowthRule) {
  BuildModel(1, 1);
  OpenDebugFile();
  st_.ReportStepSize = 1.0;
  RunImpesReportStep(c_, st_, files_, workspace_);

  // 0.1, 0.11, 0.121, ...; the eighth step (0.1949) is cut to the 0.0513 days that remain.
  const std::vector<double> ends = {0.1,     0.21,     0.331,     0.4641,
                                    0.61051, 0.771561, 0.9487171, 1.0};
  ASSERT_EQ(st_.NSteps, 8);
  for (int s = 1; s <= st_.NSteps; ++s)
    EXPECT_NEAR(st_.StepTimes[s], ends[s - 1], 1e-12) << "step " << s;
  EXPECT_DOUBLE_EQ(st_.Pressure[1][1], 3000.0);
  EXPECT_DOUBLE_EQ(st_.WaterSat[1][1], 0.2);
  EXPECT_DOUBLE_EQ(st_.AvgPressure, 3000.0);
  EXPECT_EQ(st_.OilMassBalance, 0.0);
  EXPECT_EQ(st_.WaterMassBalance, 0.0);

  const std::vector<std::string> expected = {"TStep\tCumTStep\tNCuts",
                                             "0.100\t0.100\t\t0",
                                             "0.110\t0.210\t\t0",
                                             "0.121\t0.331\t\t0",
                                             "0.133\t0.464\t\t0",
                                             "0.146\t0.611\t\t0",
                                             "0.161\t0.772\t\t0",
                                             "0.177\t0.949\t\t0",
                                             "0.051\t1.000\t\t0",
                                             "",
                                             "Oil mass balance   : 0.0000",
                                             "Water mass balance : 0.0000",
                                             "Average pressure   : 3000.00 psi",
                                             ""};
  EXPECT_EQ(DebugLines(), expected);
}

TEST_F(ImpesLoop, AReportStepShorterThanMinTStepIsOneStepOfItsLength) {
  BuildModel(1, 1);
  st_.ReportStepSize = 0.005;
  RunImpesReportStep(c_, st_, files_, workspace_);
  ASSERT_EQ(st_.NSteps, 1);
  EXPECT_DOUBLE_EQ(st_.StepTimes[1], 0.005);
}

// Water injected into one closed block: the water gained is the water injected and the oil in
// place does not change.
TEST_F(ImpesLoop, ASingleBlockStepConservesOilAndWater) {
  BuildModel(1, 1, {{"I1", "Injector", 1, 1, "WIR", 5.0}});
  const double oilBefore = st_.OilInPlace, waterBefore = st_.WaterInPlace;
  st_.ReportStepSize = 0.1;
  RunImpesReportStep(c_, st_, files_, workspace_);
  ASSERT_EQ(st_.NSteps, 1);
  EXPECT_GT(st_.Pressure[1][1], 3000.0);
  EXPECT_GT(st_.WaterSat[1][1], 0.2);
  EXPECT_NEAR(st_.WaterMassBalance, 1.0, 1e-4);
  EXPECT_NEAR(st_.WaterInPlace - waterBefore, 0.5, 0.5 * 1e-4);
  EXPECT_NEAR(st_.OilInPlace / oilBefore, 1.0, 1e-8);
}

// A flood of a 4 x 3 model with compressibilities a hundred times the model's (no pressure-change
// limit): taking pore volume and b linearised in the pressure change would miss the balance of
// each report step by about 2 per cent. The step
// solves both balances at the new pressure, so that every report step and the whole run conserve
// oil and water to rounding, with the wells on rates and on bottom-hole pressures.
TEST_F(ImpesLoop, EveryReportStepConservesOilAndWaterWithLargeCompressionsInAStep) {
  for (const bool onBhp : {false, true}) {
    SCOPED_TRACE(onBhp ? "wells on bottom-hole pressure" : "wells on rates");
    compressibilityScale_ = 100.0;
    const std::vector<TWellData> wells =
        onBhp ? std::vector<TWellData>{{"I1", "Injector", 1, 1, "BHP", 3800.0}, {"P1", "Producer", 4, 3, "BHP", 2200.0}}
              : std::vector<TWellData>{{"I1", "Injector", 1, 1, "WIR", 900.0}, {"P1", "Producer", 4, 3, "LPR", 500.0}};
    BuildModel(4, 3, wells);
    c_.DPMax = 1e6;
    for (int step = 1; step <= 3; ++step) {
      st_.ReportStepSize = 10.0;
      const double oilBefore = st_.OilInPlace, waterBefore = st_.WaterInPlace;
      const double producedBefore = st_.CumOilProd,
                   netWaterBefore = st_.CumWaterInj - st_.CumWaterProd;
      RunImpesReportStep(c_, st_, files_, workspace_);
      const double produced = st_.CumOilProd - producedBefore;
      const double netWater = st_.CumWaterInj - st_.CumWaterProd - netWaterBefore;
      ASSERT_GT(produced, 0.0);
      ASSERT_GT(std::fabs(netWater), 0.0);
      EXPECT_NEAR((oilBefore - st_.OilInPlace) / produced, 1.0, 1e-9) << "report step " << step;
      EXPECT_NEAR((st_.WaterInPlace - waterBefore) / netWater, 1.0, 1e-9) << "report step " << step;
    }
  }
}

// The first step of 0.1 days changes the injector's block by far more than DSMax = 0.001, so it is
// halved until the attempts run out or the step reaches MinTStep; the last attempt is accepted.
// Whatever the cuts, the report step ends on its report time: a cut that leaves less than MinTStep
// is followed by a step of exactly the remainder, and a step already shorter than MinTStep is
// never cut (raising its half to MinTStep would carry it past the report time).
TEST_F(ImpesLoop, AStepWithTooLargeChangesIsHalvedUpToMaxCutsAttempts) {
  struct TCase {
    int maxCuts;
    double minTStep, reportStepSize;
    const char* cuts;
    double acceptedDt;
  };
  const TCase cases[] = {
      {4, 0.01, 0.2, "3", 0.0125},  // Dt, Dt/2, Dt/4, Dt/8
      {2, 0.01, 0.2, "1", 0.05},
      {1, 0.01, 0.2, "0", 0.1},
      {0, 0.01, 0.2, "0", 0.1},     // no cut, but still one attempt
      {10, 0.03, 0.2, "2", 0.03},   // 0.05, then 0.025 raised to MinTStep, which is accepted
      {4, 0.01, 0.005, "0", 0.005}, // a report step shorter than MinTStep
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "MaxCuts " << c.maxCuts << ", MinTStep " << c.minTStep
                                    << ", report step " << c.reportStepSize);
    BuildModel(2, 1, kInjectorOnly);
    c_.MaxCuts = c.maxCuts;
    c_.MinTStep = c.minTStep;
    c_.DSMax = 0.001;
    OpenDebugFile();
    st_.ReportStepSize = c.reportStepSize;
    RunImpesReportStep(c_, st_, files_, workspace_);
    EXPECT_NEAR(st_.StepTimes[1], c.acceptedDt, 1e-15);
    const std::vector<std::string> lines = DebugLines();
    ASSERT_GE(lines.size(), 2u);
    const TStrVector firstStep = SplitString(lines[1], ' ');
    ASSERT_EQ(firstStep.size(), 3u) << lines[1];
    double stepSize = 0.0, elapsed = 0.0;
    ASSERT_TRUE(ParseReal(firstStep[0], stepSize) && ParseReal(firstStep[1], elapsed));
    EXPECT_NEAR(stepSize, c.acceptedDt, 5e-4);  // Dt of the accepted attempt
    EXPECT_NEAR(elapsed, c.acceptedDt, 5e-4);
    EXPECT_EQ(firstStep[2], c.cuts);
    EXPECT_NEAR(st_.StepTimes[st_.NSteps], c.reportStepSize, 1e-12);
  }
}

// A column of blocks (Nx = 1) puts the x and y couplings into shared band columns. It must give the
// same flood as the same blocks laid out as a row.
TEST_F(ImpesLoop, AColumnOfBlocksFloodsLikeTheSameRowOfBlocks) {
  const auto flood = [this](int nx, int ny, std::vector<double>& pressures,
                            std::vector<double>& saturations) {
    BuildModel(nx, ny,
               {{"I1", "Injector", 1, 1, "WIR", 300.0}, {"P1", "Producer", nx, ny, "LPR", 300.0}});
    st_.ReportStepSize = 20.0;
    RunImpesReportStep(c_, st_, files_, workspace_);
    pressures.clear();
    saturations.clear();
    for (int j = 1; j <= c_.Ny; ++j)
      for (int i = 1; i <= c_.Nx; ++i) {
        pressures.push_back(st_.Pressure[i][j]);
        saturations.push_back(st_.WaterSat[i][j]);
      }
    return st_.NSteps;
  };
  std::vector<double> rowP, rowS, columnP, columnS;
  const int rowSteps = flood(4, 1, rowP, rowS);
  const int columnSteps = flood(1, 4, columnP, columnS);
  EXPECT_EQ(rowSteps, columnSteps);
  ASSERT_EQ(rowP.size(), 4u);
  EXPECT_GT(rowS[0], 0.3);  // the water has moved
  for (std::size_t n = 0; n < rowP.size(); ++n) {
    EXPECT_NEAR(columnP[n], rowP[n], 1e-9 * rowP[n]) << "block " << n + 1;
    EXPECT_NEAR(columnS[n], rowS[n], 1e-12) << "block " << n + 1;
  }
}

// A workspace that kept the pressure system of a run on another grid with another solver word
// gives the next run the flood that a fresh workspace gives it: the system is made again.
TEST_F(ImpesLoop, AWorkspaceOfAnEarlierRunGivesTheNextRunTheFloodOfAFreshOne) {
  const auto flood = [this](int nx, int ny, TSolverKind solver) {
    BuildModel(nx, ny, {{"I1", "Injector", 1, 1, "WIR", 300.0}, {"P1", "Producer", nx, ny, "LPR", 300.0}});
    c_.LinSolver = solver;
    st_.ReportStepSize = 20.0;
    RunImpesReportStep(c_, st_, files_, workspace_);
    std::vector<double> state;
    for (int j = 1; j <= c_.Ny; ++j)
      for (int i = 1; i <= c_.Nx; ++i)
        state.insert(state.end(), {st_.Pressure[i][j], st_.WaterSat[i][j]});
    state.push_back(st_.NSteps);
    return state;
  };
  const std::vector<double> fresh = flood(3, 2, TSolverKind::kCpr);
  flood(2, 2, TSolverKind::kSparseLu);
  EXPECT_EQ(flood(3, 2, TSolverKind::kCpr), fresh);
}

TEST_F(ImpesLoop, ANullBlockKeepsItsPressureAndSaturation) {
  BuildModel(3, 2, kInjectorOnly, {{3, 2}});
  st_.ReportStepSize = 5.0;
  RunImpesReportStep(c_, st_, files_, workspace_);
  EXPECT_GT(st_.Pressure[1][1], 3000.0);
  EXPECT_DOUBLE_EQ(st_.Pressure[3][2], 3000.0);
  EXPECT_DOUBLE_EQ(st_.WaterSat[3][2], 0.2);
}

// The upstream block of a face is the one with the higher pressure, the higher index on a tie;
// both the relative permeability and b come from it.
TEST_F(ImpesLoop, PhaseTransmissibilitiesTakeTheUpstreamBlock) {
  struct TCase {
    const char* what;
    double lowIndexPressure, highIndexPressure;
    bool highIndexIsUpstream;
  };
  const TCase cases[] = {
      {"higher pressure at the higher index", 3000.0, 3100.0, true},
      {"higher pressure at the lower index", 3100.0, 3000.0, false},
      {"equal pressures", 3000.0, 3000.0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    BuildModel(2, 2);
    // Block (1, 1) holds only oil that can flow, blocks (2, 1) and (1, 2) only water that can.
    st_.WaterSat[1][1] = 0.1;
    st_.WaterSat[2][1] = st_.WaterSat[1][2] = 0.9;
    st_.BOil[1][1] = 1.5;
    st_.BOil[2][1] = st_.BOil[1][2] = 1.25;
    st_.BWater[1][1] = 1.1;
    st_.BWater[2][1] = st_.BWater[1][2] = 1.05;
    st_.Pressure[1][1] = c.lowIndexPressure;
    st_.Pressure[2][1] = st_.Pressure[1][2] = c.highIndexPressure;
    ComputePhaseTrans(c_, st_);
    const auto oil = [&](double trans) { return c.highIndexIsUpstream ? 0.0 : 0.8 * trans * 1.5 / 2.0; };
    const auto water = [&](double trans) { return c.highIndexIsUpstream ? 0.3 * trans * 1.05 / 0.5 : 0.0; };
    EXPECT_DOUBLE_EQ(st_.TransOilX[1][1], oil(c_.TransX[1][1]));
    EXPECT_DOUBLE_EQ(st_.TransWaterX[1][1], water(c_.TransX[1][1]));
    EXPECT_DOUBLE_EQ(st_.TransOilY[1][1], oil(c_.TransY[1][1]));
    EXPECT_DOUBLE_EQ(st_.TransWaterY[1][1], water(c_.TransY[1][1]));
  }
}

// A block whose pore volume is zero has no equation that could fix its saturation: every attempt
// leaves a saturation that is not a number, and once the step cannot be cut further the run stops
// naming the time, the step and the block, before the state is accepted.
TEST_F(ImpesLoop, AStepThatLeavesAStateThatIsNotFiniteStopsTheRun) {
  BuildModel(2, 1);
  c_.PoroRef[2][1] = st_.Poro[2][1] = 0.0;
  st_.ReportStepSize = 1.0;
  try {
    RunImpesReportStep(c_, st_, files_, workspace_);
    FAIL() << "the run went on";
  } catch (const TRunError& error) {
    EXPECT_NE(std::string(error.what()).find("(time step 1) block (2,1) would have water saturation"),
              std::string::npos)
        << error.what();
    EXPECT_TRUE(std::string(error.what()).starts_with("at 0.013 days")) << error.what();
    EXPECT_EQ(st_.WaterSat[2][1], 0.2);  // never accepted
  }
}

}  // namespace
}  // namespace palvane
