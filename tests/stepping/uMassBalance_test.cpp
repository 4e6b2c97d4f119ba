// Average pressure and the material-balance figures of a report step and of the whole run.
#include "stepping/uMassBalance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/Case.h"
#include "core/Errors.h"
#include "core/State.h"

namespace palvane {
namespace {

// Two blocks of bulk volume 1000, b = 1, porosities 0.1 and 0.3, saturations 0.2 and 0.5, so
// that oil in place is 0.1*0.8*1000 + 0.3*0.5*1000 = 230 and water 0.1*0.2*1000 + 0.3*0.5*1000 =
// 170; one producer and one injector with no cumulatives yet.
class MassBalance : public testing::Test {
 protected:
  TCase c;
  TState st;

  void SetUp() override {
    c = TCase{};
    st = TState{};
    c.Nx = 2;
    c.Ny = 1;
    c.NBlocks = 2;
    AllocateCaseMaps(c);
    AllocateStateMaps(c, st);
    c.BulkVolume = 1000.0;
    const double poro[] = {0, 0.1, 0.3};
    const double sw[] = {0, 0.2, 0.5};
    for (int i = 1; i <= 2; ++i) {
      st.Poro[i][1] = poro[i];
      st.WaterSat[i][1] = sw[i];
      st.BOil[i][1] = st.BWater[i][1] = 1.0;
    }
    c.NWells = 2;
    st.Wells.resize(3);
    st.OilInPlace = st.OilInPlaceInit = 230.0;
    st.WaterInPlace = st.WaterInPlaceInit = 170.0;
  }

  // Moves water from oil: dSw in block 2 replaces oil by water.
  void RaiseWaterSaturation(double dSw) { st.WaterSat[2][1] += dSw; }
  void ExpectZeroFigures() const {
    EXPECT_EQ(st.OilMassBalance, 0.0);
    EXPECT_EQ(st.WaterMassBalance, 0.0);
  }
};

TEST_F(MassBalance, AveragePressureIsWeightedByPorosity) {
  st.Pressure[1][1] = 1000.0;
  st.Pressure[2][1] = 2000.0;
  EXPECT_DOUBLE_EQ(AveragePressure(c, st), 1750.0);
}

TEST_F(MassBalance, AConservingStepGivesMinusOneForOilAndOneForWater) {
  // 30 of oil produced and 50 of water injected of which 20 produced: block 2 gains 30 of water.
  RaiseWaterSaturation(0.1);
  st.Wells[1].CumOil = 30.0;
  st.Wells[1].CumWater = 20.0;
  st.Wells[2].CumInj = 50.0;
  StepMaterialBalance(c, st);
  EXPECT_NEAR(st.OilMassBalance, -1.0, 1e-12);
  EXPECT_NEAR(st.WaterMassBalance, 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(st.CumOilProd, 30.0);
  EXPECT_DOUBLE_EQ(st.CumWaterProd, 20.0);
  EXPECT_DOUBLE_EQ(st.CumWaterInj, 50.0);
  EXPECT_NEAR(st.OilInPlace, 200.0, 1e-12);
  EXPECT_NEAR(st.WaterInPlace, 200.0, 1e-12);

  // The next report step measures against the new in-place volumes and only its own volumes.
  RaiseWaterSaturation(0.05);  // 15 more
  st.Wells[1].CumOil = 45.0;   // 15 more oil
  st.Wells[2].CumInj = 80.0;   // 30 more injected, 15 more produced
  st.Wells[1].CumWater = 35.0;
  StepMaterialBalance(c, st);
  EXPECT_NEAR(st.OilMassBalance, -1.0, 1e-12);
  EXPECT_NEAR(st.WaterMassBalance, 1.0, 1e-12);

  GlobalMaterialBalance(c, st);
  EXPECT_NEAR(st.OilMassBalance, -1.0, 1e-12);
  EXPECT_NEAR(st.WaterMassBalance, 1.0, 1e-12);
  EXPECT_NEAR(st.OilInPlace, 185.0, 1e-12);  // left as the last report step set it
}

TEST_F(MassBalance, AFigureWithoutADivisorIsZero) {
  // No oil produced, and water injected equal to water produced.
  st.Wells[1].CumWater = 25.0;
  st.Wells[2].CumInj = 25.0;
  RaiseWaterSaturation(0.01);
  StepMaterialBalance(c, st);
  ExpectZeroFigures();
  GlobalMaterialBalance(c, st);
  ExpectZeroFigures();
}

TEST_F(MassBalance, ASealedReservoirGivesZeroFiguresAfterEveryStepAndAtTheEnd) {
  for (int step = 0; step < 2; ++step) {
    StepMaterialBalance(c, st);
    ExpectZeroFigures();
  }
  GlobalMaterialBalance(c, st);
  ExpectZeroFigures();
}

// The miss is measured against the volume the wells moved: for one-way water it is the figure's
// distance from 1; water in and out at once is measured against both; nothing moved is no
// figure and no miss, and a trickle below a millionth of the volume in place is measured against
// that millionth.
TEST(BalanceMiss, IsTheImbalanceOverTheVolumeMoved) {
  struct TCase {
    const char* what;
    TPhaseVolumes phase;
    double miss;
  };
  const TCase cases[] = {
      {"conserved oil", {-30.0, -30.0, 30.0, 200.0}, 0.0},
      {"oil produced but not taken from the rock", {-29.0, -30.0, 30.0, 200.0}, 1.0 / 30.0},
      {"water injected and produced in equal parts", {0.5, 0.0, 50.0, 170.0}, 0.01},
      {"nothing moved, in place unchanged", {0.0, 0.0, 0.0, 170.0}, 0.0},
      {"nothing moved, in place changed", {5.0, 0.0, 0.0, 170.0}, 0.0},
      {"a trickle", {-2e-9, -3e-9, 3e-9, 5e4}, 1e-9 / (1e-6 * 5e4)},
  };
  for (const TCase& c : cases) EXPECT_NEAR(BalanceMiss(c.phase), c.miss, 1e-12) << c.what;
}

TEST_F(MassBalance, AStepThatConservesPassesTheCheckAlsoWithFiguresOfZero) {
  RaiseWaterSaturation(0.1);
  st.Wells[1].CumOil = 30.0;
  st.Wells[1].CumWater = 20.0;
  st.Wells[2].CumInj = 50.0;
  EXPECT_NO_THROW(CheckStepBalance(c, st, StepMaterialBalance(c, st)));
  // No oil produced and as much water injected as produced: both figures 0, and no miss.
  st.Wells[1].CumWater = 45.0;
  st.Wells[2].CumInj = 75.0;
  EXPECT_NO_THROW(CheckStepBalance(c, st, StepMaterialBalance(c, st)));
  ExpectZeroFigures();
}

// Water injected that never arrives in the rock (the figure 0.000 that a well the reservoir does
// not see gives), oil produced twice over, and an in-place volume gone to NaN: each stops the run
// with a message that names the phase, the report step and the figure.
TEST_F(MassBalance, AStepThatMissesByMoreThanTheToleranceStopsTheRun) {
  struct TExample {
    const char* what;
    double dSw, cumOil, cumWater, cumInj;
    std::string message;
  };
  const TExample cases[] = {
      {"water injected that never arrives", 0.0, 0.0, 0.0, 50.0,
       "report step 3 (90.00 days): the water mass balance is 0.000 and misses by 1.000000 of the water the "
       "wells moved (tolerance 0.001): the water in place changed by 0.000E+00 m3, the wells brought in "
       "5.000E+01 m3 net of 5.000E+01 m3 moved; the run stops"},
      {"oil produced twice over", 0.1, 60.0, 0.0, 30.0, "the oil mass balance is 0.500 and misses by 0.500000"},
      {"a miss just above the tolerance", 0.1, 30.0, 0.0, 30.0 * (1.0 + 2e-3), "the water mass balance is 0.998"},
      {"an in-place volume that is not a number", std::numeric_limits<double>::quiet_NaN(), 30.0, 0.0, 30.0,
       "the oil mass balance is nan"},
  };
  for (const TExample& example : cases) {
    SCOPED_TRACE(example.what);
    SetUp();
    st.ReportStep = 3;
    st.CumTime = 90.0;
    c.VolUnit = "m3";
    RaiseWaterSaturation(example.dSw);
    st.Wells[1].CumOil = example.cumOil;
    st.Wells[1].CumWater = example.cumWater;
    st.Wells[2].CumInj = example.cumInj;
    try {
      CheckStepBalance(c, st, StepMaterialBalance(c, st));
      ADD_FAILURE() << "the step passed";
    } catch (const TRunError& error) {
      EXPECT_NE(std::string(error.what()).find(example.message), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace palvane
