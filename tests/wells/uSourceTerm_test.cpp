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
  const double hp = 1e-2, hs = 1e-6;
  for (const TWellCase& c : kWellCases) {
    SetWellTestModel();
    AddWell("W", c.kind, 2, 3, c.control, c.target);
    for (const auto& [sw, p] : {std::pair{0.45, 2500.0}, {0.31, 3100.0}, {0.68, 1800.0}}) {
      const std::string where = WellKindWord(c.kind) + " " + ControlWord(c.control) + " Sw " +
                                std::to_string(sw) + " p " + std::to_string(p);
      const double oilDp = (OilRate(Model.Case, Model.State, 2, 3, sw, p + hp) - OilRate(Model.Case, Model.State, 2, 3, sw, p - hp)) / (2 * hp);
      const double waterDp = (WaterRate(Model.Case, Model.State, 2, 3, sw, p + hp) - WaterRate(Model.Case, Model.State, 2, 3, sw, p - hp)) / (2 * hp);
      const double oilDs = (OilRate(Model.Case, Model.State, 2, 3, sw + hs, p) - OilRate(Model.Case, Model.State, 2, 3, sw - hs, p)) / (2 * hs);
      const double waterDs = (WaterRate(Model.Case, Model.State, 2, 3, sw + hs, p) - WaterRate(Model.Case, Model.State, 2, 3, sw - hs, p)) / (2 * hs);
      EXPECT_NEAR(OilRateDP(Model.Case, Model.State, 2, 3, 1, sw, p), oilDp, Scale(oilDp)) << where;
      EXPECT_NEAR(WaterRateDP(Model.Case, Model.State, 2, 3, 1, sw, p), waterDp, Scale(waterDp)) << where;
      EXPECT_NEAR(OilRateDSw(Model.Case, Model.State, 2, 3, 1, sw, p), oilDs, 1e-6 * std::fabs(oilDs) + 1e-8) << where;
      EXPECT_NEAR(WaterRateDSw(Model.Case, Model.State, 2, 3, 1, sw, p), waterDs, 1e-6 * std::fabs(waterDs) + 1e-8) << where;
    }
  }
}

TEST(Rates, FollowTheTablesOfEachControl) {
  SetWellTestModel();
  const double sw = 0.45, p = 2500.0;
  const double lo = OilRelPerm(sw) / OilVisc * OilB(p),
               lw = WaterRelPerm(sw) / WaterVisc * WaterB(p);
  TWell& well = AddWell("P1", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 500.0);
  EXPECT_EQ(OilRate(Model.Case, Model.State, 1, 1, sw, p), 500.0);
  EXPECT_NEAR(WaterRate(Model.Case, Model.State, 1, 1, sw, p), lw / lo * 500.0, 1e-10);
  well.Control[1] = TControlKind::kBhp;
  well.Target = p;  // no drawdown: no flow, d(oil)/dp = WI*ko*bo
  EXPECT_EQ(OilRate(Model.Case, Model.State, 1, 1, sw, p), 0.0);
  EXPECT_EQ(WaterRate(Model.Case, Model.State, 1, 1, sw, p), 0.0);
  EXPECT_NEAR(OilRateDP(Model.Case, Model.State, 1, 1, 1, sw, p), well.WI * OilRelPerm(sw) / OilVisc * OilB(p), 1e-15);

  // Equal phase mobilities split a liquid rate in halves.
  SetWellTestModel();
  OilVisc = WaterVisc = 1.0;
  OilComp = WaterComp = 0.0;
  OilBStd = WaterBStd = 1.0;
  KrwMax = KroMax = 0.5;
  AddWell("P1", TWellKind::kProducer, 1, 1, TControlKind::kLpr, 800.0);
  EXPECT_NEAR(OilRate(Model.Case, Model.State, 1, 1, 0.5, p), 400.0, 1e-12);
  EXPECT_NEAR(WaterRate(Model.Case, Model.State, 1, 1, 0.5, p), 400.0, 1e-12);

  SetWellTestModel();
  AddWell("I1", TWellKind::kInjector, 1, 1, TControlKind::kWir, 500.0);
  EXPECT_EQ(WaterRate(Model.Case, Model.State, 1, 1, sw, p), -500.0);
  EXPECT_EQ(OilRate(Model.Case, Model.State, 1, 1, sw, p), 0.0);
  for (double d : {OilRateDP(Model.Case, Model.State, 1, 1, 1, sw, p), WaterRateDP(Model.Case, Model.State, 1, 1, 1, sw, p),
                   OilRateDSw(Model.Case, Model.State, 1, 1, 1, sw, p), WaterRateDSw(Model.Case, Model.State, 1, 1, 1, sw, p)})
    EXPECT_EQ(d, 0.0);
  // An injector on a bottom-hole pressure injects with the total mobility of its block.
  Wells[1].Control[1] = TControlKind::kBhp;
  Wells[1].Target = 4000.0;
  const double lt = OilRelPerm(sw) / OilVisc + WaterRelPerm(sw) / WaterVisc;
  EXPECT_NEAR(WaterRate(Model.Case, Model.State, 1, 1, sw, p), -WaterB(p) * lt * Wells[1].WI * 1500.0, 1e-9);
}

// A well on bottom-hole pressure whose block is on the wrong side of its target has no rate and no
// derivatives: there is no crossflow, so the flow equations move what the well results count.
TEST(Rates, AWellOnBottomHolePressureHasNoBackflow) {
  const double sw = 0.45;
  for (const TWellKind kind : {kProducer, kInjector}) {
    SCOPED_TRACE(kind);
    SetWellTestModel();
    const bool producer = kind == kProducer;
    const double wrongSide = producer ? 2000.0 : 3000.0;  // target 2500
    AddWell("W", kind, 1, 1, kBhp, 2500.0);
    EXPECT_EQ(OilRate(Model.Case, Model.State, 1, 1, sw, wrongSide), 0.0);
    EXPECT_EQ(WaterRate(Model.Case, Model.State, 1, 1, sw, wrongSide), 0.0);
    for (double d : {OilRateDP(Model.Case, Model.State, 1, 1, 1, sw, wrongSide), WaterRateDP(Model.Case, Model.State, 1, 1, 1, sw, wrongSide),
                     OilRateDSw(Model.Case, Model.State, 1, 1, 1, sw, wrongSide), WaterRateDSw(Model.Case, Model.State, 1, 1, 1, sw, wrongSide)})
      EXPECT_EQ(d, 0.0);
    Wells[1].BhpHist[1] = 2500.0;
    EXPECT_EQ(WaterRateDPerm(Model.Case, Model.State, 1, 1, 1, sw, wrongSide, 1), 0.0);
    EXPECT_EQ(ImpesWellRates(Model.Case, Model.State, 1, 1, sw, 2500.0, wrongSide).WaterAt(wrongSide), 0.0);
    const double rightSide = producer ? 3000.0 : 2000.0;
    EXPECT_NE(WaterRate(Model.Case, Model.State, 1, 1, sw, rightSide), 0.0);
  }
}

// The IMPES well term: a rate control gives the source terms at the start-of-step state; a BHP well
// the drawdown at the new pressure with the mobility (kr and b) of the start of the step.
TEST(Rates, TheImpesTermTakesTheDrawdownAtTheNewPressure) {
  SetWellTestModel();
  const double sw = 0.45, p = 2500.0, pNew = 2300.0;
  TWell& well = AddWell("P1", TWellKind::kProducer, 1, 1, TControlKind::kLpr, 700.0);
  TLinearRates r = ImpesWellRates(Model.Case, Model.State, 1, 1, sw, p, pNew);
  EXPECT_EQ(r.OilSlope, 0.0);
  EXPECT_EQ(r.OilAt(pNew), OilRate(Model.Case, Model.State, 1, 1, sw, p));
  EXPECT_EQ(r.WaterAt(pNew), WaterRate(Model.Case, Model.State, 1, 1, sw, p));
  well.Control[1] = TControlKind::kBhp;
  well.Target = 1000.0;
  r = ImpesWellRates(Model.Case, Model.State, 1, 1, sw, p, pNew);
  EXPECT_NEAR(r.OilAt(pNew), well.WI * OilRelPerm(sw) * OilB(p) / OilVisc * (pNew - 1000.0), 1e-9);
  EXPECT_NEAR(r.WaterAt(pNew), well.WI * WaterRelPerm(sw) * WaterB(p) / WaterVisc * (pNew - 1000.0), 1e-9);
}

TEST(Rates, AnOilRateProducerWithoutMobileOilTakesTheLiquidSplit) {
  SetWellTestModel();
  AddWell("P1", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 500.0);
  for (double sw : {0.8, 0.9, 1.0}) {  // kro = 0 from 1 - Sor up
    EXPECT_EQ(OilRate(Model.Case, Model.State, 1, 1, sw, 2500.0), 0.0) << sw;
    EXPECT_NEAR(WaterRate(Model.Case, Model.State, 1, 1, sw, 2500.0), 500.0, 1e-12) << sw;
    for (double d : {OilRateDP(Model.Case, Model.State, 1, 1, 1, sw, 2500.0), WaterRateDP(Model.Case, Model.State, 1, 1, 1, sw, 2500.0),
                     OilRateDSw(Model.Case, Model.State, 1, 1, 1, sw, 2500.0), WaterRateDSw(Model.Case, Model.State, 1, 1, 1, sw, 2500.0)})
      EXPECT_TRUE(std::isfinite(d)) << sw;
  }
  KrwMax = 0.0;  // no mobile phase at all: nothing to share out
  EXPECT_EQ(WaterRate(Model.Case, Model.State, 1, 1, 0.9, 2500.0), 0.0);
  EXPECT_EQ(WaterRateDSw(Model.Case, Model.State, 1, 1, 1, 0.9, 2500.0), 0.0);
}

// Every open well of a block enters it: the block's rates are the sums of its open wells' rates,
// its derivatives the sums of theirs (and match central differences of the summed rates); closed
// wells and wells of other blocks count for nothing, and each well is taken at the status and
// control of the step asked for.
TEST(WellSelection, EveryOpenWellOfTheBlockCountsForRatesAndDerivatives) {
  SetWellTestModel();
  const double sw = 0.45, p = 2500.0, hp = 1e-2, hs = 1e-6;
  EXPECT_EQ(OilRate(Model.Case, Model.State, 2, 2, sw, p), 0.0);  // no well at all
  TWell& closed = AddWell("C", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 999.0);
  closed.Status[1] = "CLOSED";
  EXPECT_EQ(OilRate(Model.Case, Model.State, 2, 2, sw, p), 0.0);
  EXPECT_EQ(OilRateDSw(Model.Case, Model.State, 2, 2, 1, sw, p), 0.0);

  AddWell("B", TWellKind::kProducer, 2, 2, TControlKind::kBhp, 1000.0);
  const double bhpOil = OilRate(Model.Case, Model.State, 2, 2, sw, p), bhpWater = WaterRate(Model.Case, Model.State, 2, 2, sw, p);
  const double bhpOilDp = OilRateDP(Model.Case, Model.State, 2, 2, 1, sw, p);
  ASSERT_GT(bhpOil, 0.0);
  ASSERT_GT(bhpOilDp, 0.0);
  AddWell("A", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 300.0);
  AddWell("I", TWellKind::kInjector, 2, 2, TControlKind::kWir, 400.0);
  const TWellRates opr = WellRatesAt(Model.Case, Wells[3], TControlKind::kOpr, 300.0, WellBlockAt(Model.Case, sw, p));
  EXPECT_NEAR(OilRate(Model.Case, Model.State, 2, 2, sw, p), bhpOil + 300.0, 1e-9);
  EXPECT_NEAR(WaterRate(Model.Case, Model.State, 2, 2, sw, p), bhpWater + opr.Water - 400.0, 1e-9);
  EXPECT_NEAR(OilRateDP(Model.Case, Model.State, 2, 2, 1, sw, p), bhpOilDp + opr.OilDp, 1e-12);
  const double oilDp = (OilRate(Model.Case, Model.State, 2, 2, sw, p + hp) - OilRate(Model.Case, Model.State, 2, 2, sw, p - hp)) / (2 * hp);
  const double waterDp = (WaterRate(Model.Case, Model.State, 2, 2, sw, p + hp) - WaterRate(Model.Case, Model.State, 2, 2, sw, p - hp)) / (2 * hp);
  const double oilDs = (OilRate(Model.Case, Model.State, 2, 2, sw + hs, p) - OilRate(Model.Case, Model.State, 2, 2, sw - hs, p)) / (2 * hs);
  const double waterDs = (WaterRate(Model.Case, Model.State, 2, 2, sw + hs, p) - WaterRate(Model.Case, Model.State, 2, 2, sw - hs, p)) / (2 * hs);
  EXPECT_NEAR(OilRateDP(Model.Case, Model.State, 2, 2, 1, sw, p), oilDp, Scale(oilDp));
  EXPECT_NEAR(WaterRateDP(Model.Case, Model.State, 2, 2, 1, sw, p), waterDp, Scale(waterDp));
  EXPECT_NEAR(OilRateDSw(Model.Case, Model.State, 2, 2, 1, sw, p), oilDs, 1e-6 * std::fabs(oilDs) + 1e-8);
  EXPECT_NEAR(WaterRateDSw(Model.Case, Model.State, 2, 2, 1, sw, p), waterDs, 1e-6 * std::fabs(waterDs) + 1e-8);
  // The IMPES terms sum the same wells: at pNew = p they give the same rates.
  const TLinearRates impes = ImpesWellRates(Model.Case, Model.State, 2, 2, sw, p, p);
  EXPECT_NEAR(impes.OilAt(p), OilRate(Model.Case, Model.State, 2, 2, sw, p), 1e-9);
  EXPECT_NEAR(impes.WaterAt(p), WaterRate(Model.Case, Model.State, 2, 2, sw, p), 1e-9);
  EXPECT_EQ(OilRate(Model.Case, Model.State, 1, 2, sw, p), 0.0);  // another block

  // The derivatives read the status and control of the step they are asked for: at step 2 only
  // the closed well is open, on "OPR".
  SizeStepHistories(2);
  Wells[1].Status[2] = "OPEN";
  Wells[1].Control[2] = TControlKind::kOpr;
  EXPECT_EQ(OilRateDP(Model.Case, Model.State, 2, 2, 2, sw, p), 0.0);
  EXPECT_EQ(OilRateDP(Model.Case, Model.State, 2, 2, 5, sw, p), 0.0);  // beyond the histories: no open well
}

// The rates of a whole state evaluated in one pass over the wells are, block by block, the sums of
// each block's open wells to the last bit (the Newton residual and Jacobian read them there): a
// block with several wells, one closed, a block with one, blocks without, and a later step with
// other statuses and controls; each block at its own state.
TEST(WellSelection, OnePassOverTheWellsGivesEachBlocksSumsExactly) {
  SetWellTestModel();
  TWell& closed = AddWell("C", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 999.0);
  closed.Status[1] = "CLOSED";
  AddWell("B", TWellKind::kProducer, 2, 2, TControlKind::kBhp, 1000.0);
  AddWell("A", TWellKind::kProducer, 2, 2, TControlKind::kOpr, 300.0);
  AddWell("I", TWellKind::kInjector, 1, 3, TControlKind::kWir, 400.0);
  AddWell("J", TWellKind::kInjector, 2, 2, TControlKind::kBhp, 5000.0);
  SizeStepHistories(2);
  Wells[1].Status[2] = "OPEN";
  Wells[2].Status[2] = "CLOSED";
  Wells[3].Control[2] = TControlKind::kLpr;
  TVector state(2 * static_cast<std::size_t>(NBlocks) + 1, 0.0);
  for (int n = 1; n <= NBlocks; ++n) {
    state[2 * static_cast<std::size_t>(n) - 1] = 2000.0 + 37.0 * n;
    state[2 * static_cast<std::size_t>(n)] = 0.25 + 0.03 * n;
  }
  for (const int s : {1, 2, 5}) {
    const TBlockWellRates table(Model.Case, Model.State, s, state);
    for (int j = 1; j <= Ny; ++j)
      for (int i = 1; i <= Nx; ++i) {
        SCOPED_TRACE("step " + std::to_string(s) + ", block (" + std::to_string(i) + "," + std::to_string(j) + ")");
        const int n = BlockNumber(i, j);
        const double sw = state[2 * static_cast<std::size_t>(n)], p = state[2 * static_cast<std::size_t>(n) - 1];
        const TWellRates none;  // a block without an open well adds nothing
        const TWellRates* rates = table.Of(n) ? table.Of(n) : &none;
        EXPECT_EQ(rates->OilDp, OilRateDP(Model.Case, Model.State, i, j, s, sw, p));
        EXPECT_EQ(rates->OilDSw, OilRateDSw(Model.Case, Model.State, i, j, s, sw, p));
        EXPECT_EQ(rates->WaterDp, WaterRateDP(Model.Case, Model.State, i, j, s, sw, p));
        EXPECT_EQ(rates->WaterDSw, WaterRateDSw(Model.Case, Model.State, i, j, s, sw, p));
        if (s == NSteps) {  // the rates themselves are those of step NSteps
          EXPECT_EQ(rates->Oil, OilRate(Model.Case, Model.State, i, j, sw, p));
          EXPECT_EQ(rates->Water, WaterRate(Model.Case, Model.State, i, j, sw, p));
        }
      }
  }
  EXPECT_NE(TBlockWellRates(Model.Case, Model.State, 1, state).Of(BlockNumber(2, 2)), nullptr);
  EXPECT_NE(TBlockWellRates(Model.Case, Model.State, 1, state).Of(BlockNumber(1, 3)), nullptr);
  EXPECT_EQ(TBlockWellRates(Model.Case, Model.State, 5, state).Of(BlockNumber(2, 2)), nullptr);  // beyond the histories
}

// The rate of well 1 at the permeabilities (kx, ky) of its block, its WI rebuilt from them.
double RateAt(bool oil, double kx, double ky) {
  TWell& well = Wells[1];
  PermX[well.I][well.J] = kx;
  PermY[well.I][well.J] = ky;
  well.WI = WellIndexOf(Model.Case, well, kx, ky);
  const double sw = 0.45, p = 2500.0;
  return oil ? OilRate(Model.Case, Model.State, well.I, well.J, sw, p) : WaterRate(Model.Case, Model.State, well.I, well.J, sw, p);
}

TEST(PermeabilityDerivatives, MatchCentralDifferencesThroughTheWellIndex) {
  for (const TWellKind kind : {kProducer, kInjector}) {
    SetWellTestModel();
    Dy = 150.0;
    const double target = kind == kProducer ? 1000.0 : 4000.0;
    TWell& well = AddWell("W", kind, 3, 2, kBhp, target);
    well.BhpHist[1] = target;
    const double kx = 120.0, ky = 45.0, h = 1e-3;
    for (const bool oil : {true, false}) {
      for (const int dir : {1, 2}) {
        const double difference =
            dir == 1 ? (RateAt(oil, kx + h, ky) - RateAt(oil, kx - h, ky)) / (2 * h)
                     : (RateAt(oil, kx, ky + h) - RateAt(oil, kx, ky - h)) / (2 * h);
        RateAt(oil, kx, ky);
        const double derivative = oil ? OilRateDPerm(Model.Case, Model.State, 3, 2, 1, 0.45, 2500.0, dir)
                                      : WaterRateDPerm(Model.Case, Model.State, 3, 2, 1, 0.45, 2500.0, dir);
        // Production is positive, so an injector's water rate falls as WI grows.
        EXPECT_NEAR(derivative, difference, 1e-7 * std::fabs(difference) + 1e-12)
            << kind << (oil ? " oil" : " water") << " dir " << dir;
      }
    }
  }
  // Rate-controlled wells do not depend on WI.
  SetWellTestModel();
  AddWell("P", TWellKind::kProducer, 1, 1, TControlKind::kOpr, 500.0);
  EXPECT_EQ(OilRateDPerm(Model.Case, Model.State, 1, 1, 1, 0.45, 2500.0, 1), 0.0);
  EXPECT_EQ(WaterRateDPerm(Model.Case, Model.State, 1, 1, 1, 0.45, 2500.0, 2), 0.0);
}

}  // namespace
}  // namespace palvane
