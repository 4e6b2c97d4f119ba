// Average pressure and the material-balance figures of a report step and of the whole run.
#include "stepping/uMassBalance.h"

#include <gtest/gtest.h>

#include "core/uGlobalVariables.h"

namespace palvane {
namespace {

// Two blocks of bulk volume 1000, b = 1, porosities 0.1 and 0.3, saturations 0.2 and 0.5, so
// that oil in place is 0.1*0.8*1000 + 0.3*0.5*1000 = 230 and water 0.1*0.2*1000 + 0.3*0.5*1000 =
// 170; one producer and one injector with no cumulatives yet.
class MassBalance : public testing::Test {
 protected:
  void SetUp() override {
    ResetModelState();
    Nx = 2;
    Ny = 1;
    NBlocks = 2;
    AllocateModelArrays();
    BulkVolume = 1000.0;
    const double poro[] = {0, 0.1, 0.3};
    const double sw[] = {0, 0.2, 0.5};
    for (int i = 1; i <= 2; ++i) {
      Poro[i][1] = poro[i];
      WaterSat[i][1] = sw[i];
      BOil[i][1] = BWater[i][1] = 1.0;
    }
    NWells = 2;
    Wells.resize(3);
    OilInPlace = OilInPlaceInit = 230.0;
    WaterInPlace = WaterInPlaceInit = 170.0;
  }
  void TearDown() override { ResetModelState(); }

  // Moves water from oil: dSw in block 2 replaces oil by water.
  void RaiseWaterSaturation(double dSw) { WaterSat[2][1] += dSw; }
};

TEST_F(MassBalance, AveragePressureIsWeightedByPorosity) {
  Pressure[1][1] = 1000.0;
  Pressure[2][1] = 2000.0;
  EXPECT_DOUBLE_EQ(AveragePressure(), 1750.0);
}

TEST_F(MassBalance, AConservingStepGivesMinusOneForOilAndOneForWater) {
  // 30 of oil produced and 50 of water injected of which 20 produced: block 2 gains 30 of water.
  RaiseWaterSaturation(0.1);
  Wells[1].CumOil = 30.0;
  Wells[1].CumWater = 20.0;
  Wells[2].CumInj = 50.0;
  StepMaterialBalance();
  EXPECT_NEAR(OilMassBalance, -1.0, 1e-12);
  EXPECT_NEAR(WaterMassBalance, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(CumOilProd, 30.0);
  EXPECT_DOUBLE_EQ(CumWaterProd, 20.0);
  EXPECT_DOUBLE_EQ(CumWaterInj, 50.0);
  EXPECT_NEAR(OilInPlace, 200.0, 1e-12);
  EXPECT_NEAR(WaterInPlace, 200.0, 1e-12);

  // The next report step measures against the new in-place volumes and only its own volumes.
  RaiseWaterSaturation(0.05);  // 15 more
  Wells[1].CumOil = 45.0;      // 15 more oil
  Wells[2].CumInj = 80.0;      // 30 more injected, 15 more produced
  Wells[1].CumWater = 35.0;
  StepMaterialBalance();
  EXPECT_NEAR(OilMassBalance, -1.0, 1e-12);
  EXPECT_NEAR(WaterMassBalance, 1.0, 1e-12);

  GlobalMaterialBalance();
  EXPECT_NEAR(OilMassBalance, -1.0, 1e-12);
  EXPECT_NEAR(WaterMassBalance, 1.0, 1e-12);
  EXPECT_NEAR(OilInPlace, 185.0, 1e-12);  // left as the last report step set it
}

TEST_F(MassBalance, AFigureWithoutADivisorIsZero) {
  // No oil produced, and water injected equal to water produced.
  Wells[1].CumWater = 25.0;
  Wells[2].CumInj = 25.0;
  RaiseWaterSaturation(0.01);
  StepMaterialBalance();
  EXPECT_EQ(OilMassBalance, 0.0);
  EXPECT_EQ(WaterMassBalance, 0.0);
  GlobalMaterialBalance();
  EXPECT_EQ(OilMassBalance, 0.0);
  EXPECT_EQ(WaterMassBalance, 0.0);
}

TEST_F(MassBalance, ASealedReservoirGivesZeroFiguresAfterEveryStepAndAtTheEnd) {
  for (int step = 0; step < 2; ++step) {
    StepMaterialBalance();
    EXPECT_EQ(OilMassBalance, 0.0);
    EXPECT_EQ(WaterMassBalance, 0.0);
  }
  GlobalMaterialBalance();
  EXPECT_EQ(OilMassBalance, 0.0);
  EXPECT_EQ(WaterMassBalance, 0.0);
}

}  // namespace
}  // namespace palvane
