// The IMPES report-step loop on small models built in memory.
#include "impes/uIMPES.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"
#include "core/uGlobalVariables.h"
#include "core/uUnitSystem.h"

namespace palvane {
namespace {

using test::TScratchDir;

// An Nx x Ny model in field units at 3000 psi and Sw = 0.2, blocks of 100 x 100 x 30 ft with
// porosity 0.2, the fluids and rock of the two-well waterflood, and no wells. Transmissibilities
// are left at 0 unless a test sets them.
class ImpesLoop : public testing::Test {
 protected:
  void BuildModel(int nx, int ny) {
    ResetModelState();
    UnitSystem = "FIELD";
    SetUnitSystem();
    Method = "IMPES";
    Nx = nx;
    Ny = ny;
    NBlocks = nx * ny;
    AllocateModelArrays();
    BulkVolume = 100.0 * 100.0 * 30.0 / VolumeFactor;
    RockComp = 3.0e-6;
    PRefRock = 3000.0;
    OilBStd = WaterBStd = 1.0;
    OilComp = 1.0e-5;
    WaterComp = 3.0e-6;
    OilVisc = 2.0;
    WaterVisc = 0.5;
    OilBDeriv = OilBStd * OilComp;
    WaterBDeriv = WaterBStd * WaterComp;
    RelPermModel = "POWERLAW";
    Swc = Sor = 0.2;
    KrwMax = 0.3;
    KroMax = 0.8;
    Nw = No = 2.0;
    for (int j = 1; j <= Ny; ++j)
      for (int i = 1; i <= Nx; ++i) {
        BlockActive[i][j] = 1;
        PoroRef[i][j] = Poro[i][j] = 0.2;
        Pressure[i][j] = 3000.0;
        WaterSat[i][j] = 0.2;
        BOil[i][j] = (3000.0 - PStd) * OilComp + 1.0;
        BWater[i][j] = (3000.0 - PStd) * WaterComp + 1.0;
      }
    DimVector(StepTimes, 0);
    Wells.resize(1);
  }

  void OpenDebugFile() {
    OutputSwitches[kDebugFile] = true;
    DebugFile.open(debugPath_);
  }
  std::vector<std::string> DebugLines() {
    DebugFile.close();
    return test::ReadLines(debugPath_);
  }

  void TearDown() override { ResetModelState(); }

  TScratchDir dir_{"impes"};
  std::string debugPath_ = dir_.File("model.debug");
};

TEST_F(ImpesLoop, ASealedBlockKeepsItsStateAndTheStepsFollowTheGrowthRule) {
  BuildModel(1, 1);
  OpenDebugFile();
  ReportStepSize = 1.0;
  RunImpesReportStep();

  // 0.1, 0.11, 0.121, ...; the eighth step (0.1949) is cut to the 0.0513 days that remain.
  const std::vector<double> ends = {0.1,     0.21,     0.331,     0.4641,
                                    0.61051, 0.771561, 0.9487171, 1.0};
  ASSERT_EQ(NSteps, 8);
  for (int s = 1; s <= NSteps; ++s) EXPECT_NEAR(StepTimes[s], ends[s - 1], 1e-12) << "step " << s;
  EXPECT_DOUBLE_EQ(Pressure[1][1], 3000.0);
  EXPECT_DOUBLE_EQ(WaterSat[1][1], 0.2);
  EXPECT_DOUBLE_EQ(AvgPressure, 3000.0);
  EXPECT_EQ(OilMassBalance, 0.0);
  EXPECT_EQ(WaterMassBalance, 0.0);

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
  ReportStepSize = 0.005;
  RunImpesReportStep();
  ASSERT_EQ(NSteps, 1);
  EXPECT_DOUBLE_EQ(StepTimes[1], 0.005);
}

// A block whose pore volume is zero has no equation that could fix its saturation: the step leaves
// a saturation that is not a number, and the run stops naming the step and the block.
TEST_F(ImpesLoop, AStepThatLeavesAStateThatIsNotFiniteStopsTheRun) {
  BuildModel(2, 1);
  PoroRef[2][1] = Poro[2][1] = 0.0;
  ReportStepSize = 1.0;
  try {
    RunImpesReportStep();
    FAIL() << "the run went on";
  } catch (const TRunError& error) {
    EXPECT_NE(std::string(error.what()).find("time step 1 left block (2,1)"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace palvane
