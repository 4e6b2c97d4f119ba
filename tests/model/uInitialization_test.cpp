// The initial state: maps, StateVec, porosity and b arrays, and the fluids in place.
#include "model/uInitialization.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/uGlobalVariables.h"
#include "core/uUnitSystem.h"
#include "model/uFluid.h"
#include "model/uGrid.h"

namespace palvane {
namespace {

// A FIELD model of nx x ny blocks of 100 x 100 x 30 ft, porosity 0.2, p 3000, Sw 0.2, b 1.
void SetModel(int nx, int ny) {
  test::SetUpFieldGrid(nx, ny, 30.0);
  OilBStd = WaterBStd = 1.0;
  PRefRock = 3000.0;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      PoroRef[i][j] = 0.2;
      PInit[i][j] = 3000.0;
      SwInit[i][j] = 0.2;
    }
  ComputeBulkVolume();
}

TEST(Fluid, WorkedReciprocalFormationVolumeFactor) {
  ResetModelState();
  UnitSystem = "FIELD";
  SetUnitSystem();
  OilBStd = 0.8;
  OilComp = 0.00001;
  EXPECT_NEAR(OilB(1014.69595), 0.808, 1e-15);
  EXPECT_EQ(OilB(PStd), 0.8);
}

TEST(Initialization, StateVecHoldsPressureThenSaturationByBlockNumber) {
  SetModel(3, 2);
  PInit[1][2] = 2500.0;
  SwInit[1][2] = 0.35;
  InitializeState();
  ASSERT_EQ(StateVec.size(), 13u);
  EXPECT_EQ(StateVec[7], 2500.0);  // block (1,2) is number 4
  EXPECT_EQ(StateVec[8], 0.35);
  EXPECT_EQ(StateVec[1], 3000.0);
  EXPECT_EQ(Pressure[1][2], 2500.0);
  EXPECT_EQ(WaterSat[1][2], 0.35);
  EXPECT_TRUE(PInit.IsEmpty());
  EXPECT_TRUE(SwInit.IsEmpty());

  SetModel(1, 1);
  InitializeState();
  EXPECT_EQ(StateVec, (TVector{0.0, 3000.0, 0.2}));
}

TEST(Initialization, TheTenByTenCaseHoldsItsWorkedOilInPlace) {
  SetModel(10, 10);
  InitializeState();
  // 100 blocks x 300000/5.614584 rb x 0.2 x 0.8
  EXPECT_NEAR(OilInPlaceInit, 100.0 * 300000.0 / 5.614584 * 0.2 * 0.8, 1e-6);
  EXPECT_NEAR(OilInPlaceInit, 854916.41, 0.005);
  EXPECT_EQ(OilInPlace, OilInPlaceInit);
  EXPECT_NEAR(WaterInPlaceInit, 100.0 * 300000.0 / 5.614584 * 0.2 * 0.2, 1e-6);
}

TEST(Initialization, PressureArraysFollowTheCompressibilities) {
  SetModel(2, 1);
  InitializeState();  // all compressibilities 0
  EXPECT_EQ(Poro[2][1], 0.2);
  EXPECT_EQ(BOil[2][1], 1.0);
  EXPECT_EQ(BWater[1][1], 1.0);
  EXPECT_EQ(OilBDeriv, 0.0);

  SetModel(2, 1);
  RockComp = 3e-6;
  OilComp = 1e-5;
  WaterComp = 3e-6;
  PInit[2][1] = 4000.0;
  InitializeState();
  EXPECT_NEAR(Poro[2][1], 0.2 * (1.0 + 1000.0 * 3e-6), 1e-16);
  EXPECT_EQ(BOil[2][1], OilB(4000.0));
  EXPECT_EQ(BWater[2][1], WaterB(4000.0));
  EXPECT_EQ(OilBDeriv, 1e-5);
  EXPECT_EQ(WaterBDeriv, 3e-6);
  EXPECT_EQ(MaxDSw, 0.0);
  EXPECT_EQ(MaxDP, 0.0);
}

TEST(Initialization, OilAndWaterFilledAndNullBlocksCountAsTheyShould) {
  SetModel(3, 1);
  SwInit[1][1] = 0.0;  // oil only
  SwInit[2][1] = 1.0;  // water only
  BlockActive[3][1] = 0;
  SetNullBlocks();
  InitializeState();
  const double pv = BulkVolume * 0.2, nullPv = BulkVolume * 0.00001;
  EXPECT_NEAR(OilInPlace, pv + nullPv * 0.8, 1e-9);
  EXPECT_NEAR(WaterInPlace, pv + nullPv * 0.2, 1e-9);
}

}  // namespace
}  // namespace palvane
