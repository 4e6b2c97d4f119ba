// The initial state: maps, StateVec, porosity and b arrays, and the fluids in place.
#include "model/uInitialization.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "core/uUnitSystem.h"
#include "model/uFluid.h"
#include "model/uGrid.h"

namespace palvane {
namespace {

// A FIELD model of nx x ny blocks of 100 x 100 x 30 ft, porosity 0.2, p 3000, Sw 0.2, b 1.
TCase FieldModel(int nx, int ny) {
  TCase c;
  test::SetUpFieldGrid(c, nx, ny, 30.0);
  c.OilBStd = c.WaterBStd = 1.0;
  c.PRefRock = 3000.0;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      c.PoroRef[i][j] = 0.2;
      c.PInit[i][j] = 3000.0;
      c.SwInit[i][j] = 0.2;
    }
  // Fluid derivatives are computed here with the compressibilities still at zero. A test that sets
  // a compressibility later must call ComputeFluidDerivatives again.
  ComputeBulkVolume(c);
  ComputeFluidDerivatives(c);
  return c;
}

// The pressure lies 1000 psi above PStd, so b = 0.8 x (1 + 0.00001 x 1000) = 0.808. At PStd itself
// the correction vanishes and b is exactly OilBStd.
TEST(Fluid, WorkedReciprocalFormationVolumeFactor) {
  TCase c;
  c.UnitSystem = "FIELD";
  SetUnitSystem(c);
  c.OilBStd = 0.8;
  c.OilComp = 0.00001;
  EXPECT_NEAR(OilB(c, 1014.69595), 0.808, 1e-15);
  EXPECT_EQ(OilB(c, c.PStd), 0.8);
}

// Block (i,j) has number n = (j - 1) x Nx + i, with its pressure at index 2n - 1 and its
// saturation at 2n. Index 0 is unused, so 6 blocks need 2 x 6 + 1 = 13 entries. Block (1,2) has n
// = 3 + 1 = 4, hence entries 7 and 8.
TEST(Initialization, StateVecHoldsPressureThenSaturationByBlockNumber) {
  TCase c = FieldModel(3, 2);
  TState st;
  c.PInit[1][2] = 2500.0;
  c.SwInit[1][2] = 0.35;
  InitializeState(c, st);
  ASSERT_EQ(st.StateVec.size(), 13u);
  EXPECT_EQ(st.StateVec[7], 2500.0);  // block (1,2) is number 4
  EXPECT_EQ(st.StateVec[8], 0.35);
  EXPECT_EQ(st.StateVec[1], 3000.0);
  EXPECT_EQ(st.Pressure[1][2], 2500.0);
  EXPECT_EQ(st.WaterSat[1][2], 0.35);
  // Safe to call only after InitializeState, which reads PInit and SwInit to fill the state.
  ReleaseInitialMaps(c);
  EXPECT_TRUE(c.PInit.IsEmpty());
  EXPECT_TRUE(c.SwInit.IsEmpty());

  c = FieldModel(1, 1);
  st = TState{};
  InitializeState(c, st);
  EXPECT_EQ(st.StateVec, (TVector{0.0, 3000.0, 0.2}));
}

TEST(Initialization, TheTenByTenCaseHoldsItsWorkedOilInPlace) {
  TCase c = FieldModel(10, 10);
  TState st;
  InitializeState(c, st);
  // 100 blocks x 300000/5.614584 rb x 0.2 x 0.8
  EXPECT_NEAR(st.OilInPlaceInit, 100.0 * 300000.0 / 5.614584 * 0.2 * 0.8, 1e-6);
  // The rounded literal pins the result independently of the expression above.
  EXPECT_NEAR(st.OilInPlaceInit, 854916.41, 0.005);
  EXPECT_EQ(st.OilInPlace, st.OilInPlaceInit);
  EXPECT_NEAR(st.WaterInPlaceInit, 100.0 * 300000.0 / 5.614584 * 0.2 * 0.2, 1e-6);
}

TEST(Initialization, PressureArraysFollowTheCompressibilities) {
  TCase c = FieldModel(2, 1);
  TState st;
  InitializeState(c, st);  // all compressibilities 0
  EXPECT_EQ(st.Poro[2][1], 0.2);
  EXPECT_EQ(st.BOil[2][1], 1.0);
  EXPECT_EQ(st.BWater[1][1], 1.0);
  EXPECT_EQ(c.OilBDeriv, 0.0);

  c = FieldModel(2, 1);
  st = TState{};
  c.RockComp = 3e-6;
  c.OilComp = 1e-5;
  c.WaterComp = 3e-6;
  // FieldModel computed the derivatives for zero compressibility, so they are refreshed before the
  // state is built. With OilBStd = 1 the slope of b equals the compressibility itself, 1e-5 for
  // oil.
  ComputeFluidDerivatives(c);
  c.PInit[2][1] = 4000.0;
  InitializeState(c, st);
  // The block is 1000 psi above PRefRock, so its porosity is 0.2 x 1.003 = 0.2006.
  EXPECT_NEAR(st.Poro[2][1], 0.2 * (1.0 + 1000.0 * 3e-6), 1e-16);
  EXPECT_EQ(st.BOil[2][1], OilB(c, 4000.0));
  EXPECT_EQ(st.BWater[2][1], WaterB(c, 4000.0));
  EXPECT_EQ(c.OilBDeriv, 1e-5);
  EXPECT_EQ(c.WaterBDeriv, 3e-6);
  EXPECT_EQ(st.MaxDSw, 0.0);
  EXPECT_EQ(st.MaxDP, 0.0);
}

// A null block is not skipped in the totals: it counts with its tiny porosity 0.00001 and its own
// saturation 0.2. Since b is 1, block 1 adds its whole pore volume as oil, block 2 as water, and
// block 3 adds 0.8 and 0.2 of nullPv.
TEST(Initialization, OilAndWaterFilledAndNullBlocksCountAsTheyShould) {
  TCase c = FieldModel(3, 1);
  TState st;
  c.SwInit[1][1] = 0.0;  // oil only
  c.SwInit[2][1] = 1.0;  // water only
  c.BlockActive[3][1] = 0;
  // Without this call before InitializeState, block 3 would keep porosity 0.2 and count in full.
  SetNullBlocks(c);
  InitializeState(c, st);
  const double pv = c.BulkVolume * 0.2, nullPv = c.BulkVolume * 0.00001;
  EXPECT_NEAR(st.OilInPlace, pv + nullPv * 0.8, 1e-9);
  EXPECT_NEAR(st.WaterInPlace, pv + nullPv * 0.2, 1e-9);
}

TEST(Initialization, TheStateBeginsWithTheCaseWellsMonitorsAndTimeSteps) {
  TCase c = FieldModel(2, 2);
  c.NWells = 1;
  // Wells and monitors are numbered from 1, so one well needs a vector of two with entry 0 unused.
  c.Wells.resize(2);
  c.Wells[1].Name = "P1";
  c.Wells[1].WI = 4.5;
  // The histories must be sized before Status[1] can be written.
  SizeWellHistories(c.Wells[1], 1);
  c.Wells[1].Status[1] = "OPEN";
  c.NMonitors = 1;
  c.Monitors.resize(2);
  c.Monitors[1].Kind = "SW";
  c.MaxTStep = 12.0;
  c.InitTStep = 0.5;
  // A state that has run before: its wells, monitors and steps are the run's, not the case's.
  TState st;
  // The leftover sizes and steps all differ from the case's, so a state that merely kept or
  // appended to its old contents would fail the checks below.
  st.Wells.resize(3);
  st.Monitors.resize(4);
  st.MaxTStep = 1.0;
  st.NextTStep = 7.0;
  InitializeState(c, st);
  ASSERT_EQ(st.Wells.size(), 2u);
  EXPECT_EQ(st.Wells[1].Name, "P1");
  EXPECT_EQ(st.Wells[1].WI, 4.5);
  EXPECT_EQ(st.Wells[1].Status[1], "OPEN");
  ASSERT_EQ(st.Monitors.size(), 2u);
  EXPECT_EQ(st.Monitors[1].Kind, "SW");
  EXPECT_EQ(st.MaxTStep, 12.0);
  EXPECT_EQ(st.NextTStep, 0.5);
  EXPECT_EQ(st.StepTimes.size(), 2u);
  // The state's wells are its own copies: the schedule changes them, never the case's.
  st.Wells[1].Status[1] = "CLOSED";
  EXPECT_EQ(c.Wells[1].Status[1], "OPEN");
}

}  // namespace
}  // namespace palvane
