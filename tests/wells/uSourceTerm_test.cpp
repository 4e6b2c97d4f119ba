// Well rates and their derivatives as source terms of the block equations.
#include "wells/uSourceTerm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WellTestModel.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/uPeaceman.h"

namespace palvane {
namespace {

using test::AddWell;
using enum TWellKind;
using enum TControlKind;
using test::SetWellTestModel;

struct TWellCase {
  TWellKind kind;
  TControlKind control;
  double target;
};

// Every kind and control the rate tables name, plus the two invalid pairs that give nothing.
const TWellCase kWellCases[] = {
    {kProducer, kOpr, 500.0}, {kProducer, kLpr, 700.0},  {kProducer, kBhp, 1000.0},
    {kInjector, kWir, 600.0}, {kInjector, kBhp, 5000.0}, {kInjector, kOpr, 500.0},
    {kProducer, kWir, 500.0},
};

double Scale(double value) { return 1e-7 * std::fabs(value) + 1e-10; }

TEST(RateDerivatives, MatchCentralDifferencesOfTheRatesForEveryKindAndControl) {
  test::TWellTestModel m;
  const double hp = 1e-2, hs = 1e-6;
  for (const TWellCase& c : kWellCases) {
    SetWellTestModel(m);
    AddWell(m, "W", c.kind, 2, 3, c.control, c.target);
    for (const auto& [sw, p] : {std::pair{0.45, 2500.0}, {0.31, 3100.0}, {0.68, 1800.0}}) {
      const std::string where = WellKindWord(c.kind) + " " + ControlWord(c.control) + " Sw " +
                                std::to_string(sw) + " p " + std::to_string(p);
      const double oilDp =
          (OilRate(m.c, m.st, 2, 3, sw, p + hp) - OilRate(m.c, m.st, 2, 3, sw, p - hp)) / (2 * hp);
      const double waterDp =
          (WaterRate(m.c, m.st, 2, 3, sw, p + hp) - WaterRate(m.c, m.st, 2, 3, sw, p - hp)) /
          (2 * hp);
      const double oilDs =
          (OilRate(m.c, m.st, 2, 3, sw + hs, p) - OilRate(m.c, m.st, 2, 3, sw - hs, p)) / (2 * hs);
      const double waterDs =
          (WaterRate(m.c, m.st, 2, 3, sw + hs, p) - WaterRate(m.c, m.st, 2, 3, sw - hs, p)) /
          (2 * hs);
      EXPECT_NEAR(OilRateDP(m.c, m.st, 2, 3, 1, sw, p), oilDp, Scale(oilDp)) << where;
      EXPECT_NEAR(WaterRateDP(m.c, m.st, 2, 3, 1, sw, p), waterDp, Scale(waterDp)) << where;
      EXPECT_NEAR(OilRateDSw(m.c, m.st, 2, 3, 1, sw, p), oilDs, 1e-6 * std::fabs(oilDs) + 1e-8)
          << where;
      EXPECT_NEAR(WaterRateDSw(m.c, m.st, 2, 3, 1, sw, p), waterDs,
                  1e-6 * std::fabs(waterDs) + 1e-8)
          << where;
    }
  }
}

TEST(Rates, FollowTheTablesOfEachControl) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  const double sw = 0.45, p = 2500.0;
  const double lo = OilRelPerm(m.c, sw) / m.c.OilVisc * OilB(m.c, p),
               lw = WaterRelPerm(m.c, sw) / m.c.WaterVisc * WaterB(m.c, p);
  TWell& well = AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 500.0);
  EXPECT_EQ(OilRate(m.c, m.st, 1, 1, sw, p), 500.0);
  EXPECT_NEAR(WaterRate(m.c, m.st, 1, 1, sw, p), lw / lo * 500.0, 1e-10);
  well.Control[1] = TControlKind::kBhp;
  well.Target = p;  // no drawdown: no flow, d(oil)/dp = WI*ko*bo
  EXPECT_EQ(OilRate(m.c, m.st, 1, 1, sw, p), 0.0);
  EXPECT_EQ(WaterRate(m.c, m.st, 1, 1, sw, p), 0.0);
  EXPECT_NEAR(OilRateDP(m.c, m.st, 1, 1, 1, sw, p),
              well.WI * OilRelPerm(m.c, sw) / m.c.OilVisc * OilB(m.c, p), 1e-15);

  // Equal phase mobilities split a liquid rate in halves.
  SetWellTestModel(m);
  m.c.OilVisc = m.c.WaterVisc = 1.0;
  m.c.OilComp = m.c.WaterComp = 0.0;
  m.c.OilBStd = m.c.WaterBStd = 1.0;
  m.c.KrwMax = m.c.KroMax = 0.5;
  AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kLpr, 800.0);
  EXPECT_NEAR(OilRate(m.c, m.st, 1, 1, 0.5, p), 400.0, 1e-12);
  EXPECT_NEAR(WaterRate(m.c, m.st, 1, 1, 0.5, p), 400.0, 1e-12);

  SetWellTestModel(m);
  AddWell(m, "I1", TWellKind::kInjector, 1, 1, TControlKind::kWir, 500.0);
  EXPECT_EQ(WaterRate(m.c, m.st, 1, 1, sw, p), -500.0);
  EXPECT_EQ(OilRate(m.c, m.st, 1, 1, sw, p), 0.0);
  for (double d : {OilRateDP(m.c, m.st, 1, 1, 1, sw, p), WaterRateDP(m.c, m.st, 1, 1, 1, sw, p),
                   OilRateDSw(m.c, m.st, 1, 1, 1, sw, p), WaterRateDSw(m.c, m.st, 1, 1, 1, sw, p)})
    EXPECT_EQ(d, 0.0);
  // An injector on a bottom-hole pressure injects with the total mobility of its block.
  m.st.Wells[1].Control[1] = TControlKind::kBhp;
  m.st.Wells[1].Target = 4000.0;
  const double lt = OilRelPerm(m.c, sw) / m.c.OilVisc + WaterRelPerm(m.c, sw) / m.c.WaterVisc;
  EXPECT_NEAR(WaterRate(m.c, m.st, 1, 1, sw, p), -WaterB(m.c, p) * lt * m.st.Wells[1].WI * 1500.0,
              1e-9);
}

// A well on bottom-hole pressure whose block is on the wrong side of its target has no rate and no
// derivatives: there is no crossflow, so the flow equations move what the well results count.
TEST(Rates, AWellOnBottomHolePressureHasNoBackflow) {
  test::TWellTestModel m;
  const double sw = 0.45;
  for (const TWellKind kind : {kProducer, kInjector}) {
    SCOPED_TRACE(kind);
    SetWellTestModel(m);
    const bool producer = kind == kProducer;
    const double wrongSide = producer ? 2000.0 : 3000.0;  // target 2500
    AddWell(m, "W", kind, 1, 1, kBhp, 2500.0);
    EXPECT_EQ(OilRate(m.c, m.st, 1, 1, sw, wrongSide), 0.0);
    EXPECT_EQ(WaterRate(m.c, m.st, 1, 1, sw, wrongSide), 0.0);
    for (double d : {OilRateDP(m.c, m.st, 1, 1, 1, sw, wrongSide),
                     WaterRateDP(m.c, m.st, 1, 1, 1, sw, wrongSide),
                     OilRateDSw(m.c, m.st, 1, 1, 1, sw, wrongSide),
                     WaterRateDSw(m.c, m.st, 1, 1, 1, sw, wrongSide)})
      EXPECT_EQ(d, 0.0);
    m.st.Wells[1].BhpHist[1] = 2500.0;
    EXPECT_EQ(WaterRateDPerm(m.c, m.st, 1, 1, 1, sw, wrongSide, 1), 0.0);
    EXPECT_EQ(ImpesWellRates(m.c, m.st, 1, 1, sw, 2500.0, wrongSide).WaterAt(wrongSide), 0.0);
    const double rightSide = producer ? 3000.0 : 2000.0;
    EXPECT_NE(WaterRate(m.c, m.st, 1, 1, sw, rightSide), 0.0);
  }
}

// The IMPES well term: a rate control gives the source terms at the start-of-step state; a BHP well
// the drawdown at the new pressure with the mobility (kr and b) of the start of the step.
TEST(Rates, TheImpesTermTakesTheDrawdownAtTheNewPressure) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  const double sw = 0.45, p = 2500.0, pNew = 2300.0;
  TWell& well = AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kLpr, 700.0);
  TLinearRates r = ImpesWellRates(m.c, m.st, 1, 1, sw, p, pNew);
  EXPECT_EQ(r.OilSlope, 0.0);
  EXPECT_EQ(r.OilAt(pNew), OilRate(m.c, m.st, 1, 1, sw, p));
  EXPECT_EQ(r.WaterAt(pNew), WaterRate(m.c, m.st, 1, 1, sw, p));
  well.Control[1] = TControlKind::kBhp;
  well.Target = 1000.0;
  r = ImpesWellRates(m.c, m.st, 1, 1, sw, p, pNew);
  EXPECT_NEAR(r.OilAt(pNew),
              well.WI * OilRelPerm(m.c, sw) * OilB(m.c, p) / m.c.OilVisc * (pNew - 1000.0), 1e-9);
  EXPECT_NEAR(r.WaterAt(pNew),
              well.WI * WaterRelPerm(m.c, sw) * WaterB(m.c, p) / m.c.WaterVisc * (pNew - 1000.0),
              1e-9);
}

TEST(Rates, AnOilRateProducerWithoutMobileOilTakesTheLiquidSplit) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  AddWell(m, "P1", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 500.0);
  for (double sw : {0.8, 0.9, 1.0}) {  // kro = 0 from 1 - Sor up
    EXPECT_EQ(OilRate(m.c, m.st, 1, 1, sw, 2500.0), 0.0) << sw;
    EXPECT_NEAR(WaterRate(m.c, m.st, 1, 1, sw, 2500.0), 500.0, 1e-12) << sw;
    for (double d :
         {OilRateDP(m.c, m.st, 1, 1, 1, sw, 2500.0), WaterRateDP(m.c, m.st, 1, 1, 1, sw, 2500.0),
          OilRateDSw(m.c, m.st, 1, 1, 1, sw, 2500.0), WaterRateDSw(m.c, m.st, 1, 1, 1, sw, 2500.0)})
      EXPECT_TRUE(std::isfinite(d)) << sw;
  }
  m.c.KrwMax = 0.0;  // no mobile phase at all: nothing to share out
  EXPECT_EQ(WaterRate(m.c, m.st, 1, 1, 0.9, 2500.0), 0.0);
  EXPECT_EQ(WaterRateDSw(m.c, m.st, 1, 1, 1, 0.9, 2500.0), 0.0);
}

// Every open well of a block enters it: the block's rates are the sums of its open wells' rates,
// its derivatives the sums of theirs (and match central differences of the summed rates); closed
// wells and wells of other blocks count for nothing, and each well is taken at the status and
// control of the step asked for.
TEST(WellSelection, EveryOpenWellOfTheBlockCountsForRatesAndDerivatives) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  const double sw = 0.45, p = 2500.0, hp = 1e-2, hs = 1e-6;
  EXPECT_EQ(OilRate(m.c, m.st, 2, 2, sw, p), 0.0);  // no well at all
  TWell& closed = AddWell(m, "C", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 999.0);
  closed.Status[1] = "CLOSED";
  EXPECT_EQ(OilRate(m.c, m.st, 2, 2, sw, p), 0.0);
  EXPECT_EQ(OilRateDSw(m.c, m.st, 2, 2, 1, sw, p), 0.0);

  AddWell(m, "B", TWellKind::kProducer, 2, 2, TControlKind::kBhp, 1000.0);
  const double bhpOil = OilRate(m.c, m.st, 2, 2, sw, p),
               bhpWater = WaterRate(m.c, m.st, 2, 2, sw, p);
  const double bhpOilDp = OilRateDP(m.c, m.st, 2, 2, 1, sw, p);
  ASSERT_GT(bhpOil, 0.0);
  ASSERT_GT(bhpOilDp, 0.0);
  AddWell(m, "A", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 300.0);
  AddWell(m, "I", TWellKind::kInjector, 2, 2, TControlKind::kWir, 400.0);
  const TWellRates opr =
      WellRatesAt(m.c, m.st.Wells[3], TControlKind::kOpr, 300.0, WellBlockAt(m.c, sw, p));
  EXPECT_NEAR(OilRate(m.c, m.st, 2, 2, sw, p), bhpOil + 300.0, 1e-9);
  EXPECT_NEAR(WaterRate(m.c, m.st, 2, 2, sw, p), bhpWater + opr.Water - 400.0, 1e-9);
  EXPECT_NEAR(OilRateDP(m.c, m.st, 2, 2, 1, sw, p), bhpOilDp + opr.OilDp, 1e-12);
  const double oilDp =
      (OilRate(m.c, m.st, 2, 2, sw, p + hp) - OilRate(m.c, m.st, 2, 2, sw, p - hp)) / (2 * hp);
  const double waterDp =
      (WaterRate(m.c, m.st, 2, 2, sw, p + hp) - WaterRate(m.c, m.st, 2, 2, sw, p - hp)) / (2 * hp);
  const double oilDs =
      (OilRate(m.c, m.st, 2, 2, sw + hs, p) - OilRate(m.c, m.st, 2, 2, sw - hs, p)) / (2 * hs);
  const double waterDs =
      (WaterRate(m.c, m.st, 2, 2, sw + hs, p) - WaterRate(m.c, m.st, 2, 2, sw - hs, p)) / (2 * hs);
  EXPECT_NEAR(OilRateDP(m.c, m.st, 2, 2, 1, sw, p), oilDp, Scale(oilDp));
  EXPECT_NEAR(WaterRateDP(m.c, m.st, 2, 2, 1, sw, p), waterDp, Scale(waterDp));
  EXPECT_NEAR(OilRateDSw(m.c, m.st, 2, 2, 1, sw, p), oilDs, 1e-6 * std::fabs(oilDs) + 1e-8);
  EXPECT_NEAR(WaterRateDSw(m.c, m.st, 2, 2, 1, sw, p), waterDs, 1e-6 * std::fabs(waterDs) + 1e-8);
  // The IMPES terms sum the same wells: at pNew = p they give the same rates.
  const TLinearRates impes = ImpesWellRates(m.c, m.st, 2, 2, sw, p, p);
  EXPECT_NEAR(impes.OilAt(p), OilRate(m.c, m.st, 2, 2, sw, p), 1e-9);
  EXPECT_NEAR(impes.WaterAt(p), WaterRate(m.c, m.st, 2, 2, sw, p), 1e-9);
  EXPECT_EQ(OilRate(m.c, m.st, 1, 2, sw, p), 0.0);  // another block

  // The derivatives read the status and control of the step they are asked for: at step 2 only
  // the closed well is open, on "OPR".
  SizeStepHistories(m.st, 2);
  m.st.Wells[1].Status[2] = "OPEN";
  m.st.Wells[1].Control[2] = TControlKind::kOpr;
  EXPECT_EQ(OilRateDP(m.c, m.st, 2, 2, 2, sw, p), 0.0);
  EXPECT_EQ(OilRateDP(m.c, m.st, 2, 2, 5, sw, p), 0.0);  // beyond the histories: no open well
}

// The rates of a whole state evaluated in one pass over the wells are, block by block, the sums of
// each block's open wells to the last bit (the Newton residual and Jacobian read them there): a
// block with several wells, one closed, a block with one, blocks without, and a later step with
// other statuses and controls; each block at its own state.
TEST(WellSelection, OnePassOverTheWellsGivesEachBlocksSumsExactly) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  TWell& closed = AddWell(m, "C", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 999.0);
  closed.Status[1] = "CLOSED";
  AddWell(m, "B", TWellKind::kProducer, 2, 2, TControlKind::kBhp, 1000.0);
  AddWell(m, "A", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 300.0);
  AddWell(m, "I", TWellKind::kInjector, 1, 3, TControlKind::kWir, 400.0);
  AddWell(m, "J", TWellKind::kInjector, 2, 2, TControlKind::kBhp, 5000.0);
  SizeStepHistories(m.st, 2);
  m.st.Wells[1].Status[2] = "OPEN";
  m.st.Wells[2].Status[2] = "CLOSED";
  m.st.Wells[3].Control[2] = TControlKind::kLpr;
  TVector state(2 * static_cast<std::size_t>(m.c.NBlocks) + 1, 0.0);
  for (int n = 1; n <= m.c.NBlocks; ++n) {
    state[2 * static_cast<std::size_t>(n) - 1] = 2000.0 + 37.0 * n;
    state[2 * static_cast<std::size_t>(n)] = 0.25 + 0.03 * n;
  }
  for (const int s : {1, 2, 5}) {
    const TBlockWellRates table(m.c, m.st, s, state);
    for (int j = 1; j <= m.c.Ny; ++j)
      for (int i = 1; i <= m.c.Nx; ++i) {
        SCOPED_TRACE("step " + std::to_string(s) + ", block (" + std::to_string(i) + "," + std::to_string(j) + ")");
        const int n = BlockNumber(m.c, i, j);
        const double sw = state[2 * static_cast<std::size_t>(n)], p = state[2 * static_cast<std::size_t>(n) - 1];
        const TWellRates none;  // a block without an open well adds nothing
        const TWellRates* rates = table.Of(n) ? table.Of(n) : &none;
        EXPECT_EQ(rates->OilDp, OilRateDP(m.c, m.st, i, j, s, sw, p));
        EXPECT_EQ(rates->OilDSw, OilRateDSw(m.c, m.st, i, j, s, sw, p));
        EXPECT_EQ(rates->WaterDp, WaterRateDP(m.c, m.st, i, j, s, sw, p));
        EXPECT_EQ(rates->WaterDSw, WaterRateDSw(m.c, m.st, i, j, s, sw, p));
        if (s == m.st.NSteps) {  // the rates themselves are those of step NSteps
          EXPECT_EQ(rates->Oil, OilRate(m.c, m.st, i, j, sw, p));
          EXPECT_EQ(rates->Water, WaterRate(m.c, m.st, i, j, sw, p));
        }
      }
  }
  EXPECT_NE(TBlockWellRates(m.c, m.st, 1, state).Of(BlockNumber(m.c, 2, 2)), nullptr);
  EXPECT_NE(TBlockWellRates(m.c, m.st, 1, state).Of(BlockNumber(m.c, 1, 3)), nullptr);
  EXPECT_EQ(TBlockWellRates(m.c, m.st, 5, state).Of(BlockNumber(m.c, 2, 2)),
            nullptr);  // beyond the histories
}

// The rate of well 1 at the permeabilities (kx, ky) of its block, its WI rebuilt from them.
double RateAt(test::TWellTestModel& m, bool oil, double kx, double ky) {
  TWell& well = m.st.Wells[1];
  m.c.PermX[well.I][well.J] = kx;
  m.c.PermY[well.I][well.J] = ky;
  well.WI = WellIndexOf(m.c, well, kx, ky);
  const double sw = 0.45, p = 2500.0;
  return oil ? OilRate(m.c, m.st, well.I, well.J, sw, p)
             : WaterRate(m.c, m.st, well.I, well.J, sw, p);
}

TEST(PermeabilityDerivatives, MatchCentralDifferencesThroughTheWellIndex) {
  test::TWellTestModel m;
  for (const TWellKind kind : {kProducer, kInjector}) {
    SetWellTestModel(m);
    m.c.Dy = 150.0;
    const double target = kind == kProducer ? 1000.0 : 4000.0;
    TWell& well = AddWell(m, "W", kind, 3, 2, kBhp, target);
    well.BhpHist[1] = target;
    const double kx = 120.0, ky = 45.0, h = 1e-3;
    for (const bool oil : {true, false}) {
      for (const int dir : {1, 2}) {
        const double difference =
            dir == 1 ? (RateAt(m, oil, kx + h, ky) - RateAt(m, oil, kx - h, ky)) / (2 * h)
                     : (RateAt(m, oil, kx, ky + h) - RateAt(m, oil, kx, ky - h)) / (2 * h);
        RateAt(m, oil, kx, ky);
        const double derivative = oil ? OilRateDPerm(m.c, m.st, 3, 2, 1, 0.45, 2500.0, dir)
                                      : WaterRateDPerm(m.c, m.st, 3, 2, 1, 0.45, 2500.0, dir);
        // Production is positive, so an injector's water rate falls as WI grows.
        EXPECT_NEAR(derivative, difference, 1e-7 * std::fabs(difference) + 1e-12)
            << kind << (oil ? " oil" : " water") << " dir " << dir;
      }
    }
  }
  // Rate-controlled wells do not depend on WI.
  SetWellTestModel(m);
  AddWell(m, "P", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 500.0);
  EXPECT_EQ(OilRateDPerm(m.c, m.st, 1, 1, 1, 0.45, 2500.0, 1), 0.0);
  EXPECT_EQ(WaterRateDPerm(m.c, m.st, 1, 1, 1, 0.45, 2500.0, 2), 0.0);
}

}  // namespace
}  // namespace palvane
