// The well model: rates, applied control, bottom-hole pressure and their derivatives.
#include "wells/WellModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WellTestModel.h"

namespace palvane {
namespace {

using test::SetWellTestModel;

struct TModelCase {
  const char* kind;
  const char* control;
  double target;
  double sw, p;
  const char* applied;  // the control the model must report
  bool backflow;
};

// Every control of both kinds, the immobile-oil switch of "OPR" (kro = 0 above 1 - Sor), the
// backflow of both "BHP" wells, and the controls that give nothing.
const TModelCase kCases[] = {
    {"Producer", "OPR", 500.0, 0.45, 2500.0, "OPR", false},
    {"Producer", "OPR", 500.0, 0.68, 1800.0, "OPR", false},
    {"Producer", "OPR", 500.0, 0.9, 2500.0, "LPR", false},
    {"Producer", "LPR", 700.0, 0.31, 3100.0, "LPR", false},
    {"Producer", "LPR", 700.0, 0.9, 3100.0, "LPR", false},
    {"Producer", "BHP", 1000.0, 0.45, 2500.0, "BHP", false},
    {"Producer", "BHP", 3000.0, 0.45, 2500.0, "BHP", true},
    {"Injector", "WIR", 600.0, 0.45, 2500.0, "WIR", false},
    {"Injector", "WIR", 600.0, 0.1, 2500.0, "WIR", false},
    {"Injector", "BHP", 5000.0, 0.68, 1800.0, "BHP", false},
    {"Injector", "BHP", 2000.0, 0.45, 2500.0, "BHP", true},
    {"Injector", "OPR", 500.0, 0.45, 2500.0, "OPR", false},
    {"Producer", "WIR", 500.0, 0.45, 2500.0, "WIR", false},
};

TWell WellOf(const TModelCase& c) {
  TWell well;
  well.Kind = c.kind;
  well.WI = 1.5;
  return well;
}

TWellRates RatesAt(const TModelCase& c, double sw, double p, double target, double wi = 1.5) {
  TWell well = WellOf(c);
  well.WI = wi;
  return WellRatesAt(well, c.control, target, WellBlockAt(sw, p));
}

// A central difference of one output of the model in one input.
template <class Output>
double Difference(Output out, const TWellRates& plus, const TWellRates& minus, double h) {
  return (out(plus) - out(minus)) / (2.0 * h);
}

void ExpectNear(double analytic, double numeric, const std::string& what) {
  EXPECT_NEAR(analytic, numeric, 1e-6 * std::fabs(numeric) + 1e-8) << what;
}

TEST(WellModel, DerivativesMatchCentralDifferencesForEveryControlAndSwitch) {
  SetWellTestModel();
  const double hp = 1e-2, hs = 1e-6, ht = 1e-2;
  for (const TModelCase& c : kCases) {
    const std::string where = std::string(c.kind) + " " + c.control + " Sw " + std::to_string(c.sw) +
                              " p " + std::to_string(c.p);
    const TWellRates r = RatesAt(c, c.sw, c.p, c.target);
    EXPECT_EQ(r.Control, c.applied) << where;
    EXPECT_EQ(r.Backflow, c.backflow) << where;
    EXPECT_EQ(r.ImmobileOil, std::string(c.control) == "OPR" && std::string(c.applied) == "LPR") << where;
    const TWellRates pUp = RatesAt(c, c.sw, c.p + hp, c.target), pDown = RatesAt(c, c.sw, c.p - hp, c.target);
    const TWellRates sUp = RatesAt(c, c.sw + hs, c.p, c.target), sDown = RatesAt(c, c.sw - hs, c.p, c.target);
    const auto oil = [](const TWellRates& x) { return x.Oil; };
    const auto water = [](const TWellRates& x) { return x.Water; };
    const auto bhp = [](const TWellRates& x) { return x.Bhp; };
    ExpectNear(r.OilDp, Difference(oil, pUp, pDown, hp), where + " oil/p");
    ExpectNear(r.WaterDp, Difference(water, pUp, pDown, hp), where + " water/p");
    ExpectNear(r.OilDSw, Difference(oil, sUp, sDown, hs), where + " oil/Sw");
    ExpectNear(r.WaterDSw, Difference(water, sUp, sDown, hs), where + " water/Sw");
    const double hw = 1e-5;
    const TWellRates wUp = RatesAt(c, c.sw, c.p, c.target, 1.5 + hw);
    const TWellRates wDown = RatesAt(c, c.sw, c.p, c.target, 1.5 - hw);
    ExpectNear(r.OilDWI, Difference(oil, wUp, wDown, hw), where + " oil/WI");
    ExpectNear(r.WaterDWI, Difference(water, wUp, wDown, hw), where + " water/WI");
    if (r.Control == "BHP") {
      // The BHP is the target itself; the rates move with it.
      const TWellRates tUp = RatesAt(c, c.sw, c.p, c.target + ht), tDown = RatesAt(c, c.sw, c.p, c.target - ht);
      ExpectNear(r.OilDBhp, Difference(oil, tUp, tDown, ht), where + " oil/BHP");
      ExpectNear(r.WaterDBhp, Difference(water, tUp, tDown, ht), where + " water/BHP");
      EXPECT_EQ(r.Bhp, c.target) << where;
      EXPECT_EQ(r.BhpDp, 0.0) << where;
    } else if (std::isfinite(r.Bhp) && (r.Oil != 0.0 || r.Water != 0.0)) {
      ExpectNear(r.BhpDp, Difference(bhp, pUp, pDown, hp), where + " BHP/p");
      ExpectNear(r.BhpDSw, Difference(bhp, sUp, sDown, hs), where + " BHP/Sw");
      ExpectNear(r.BhpDWI, Difference(bhp, wUp, wDown, hw), where + " BHP/WI");
    }
  }
}

TEST(WellModel, RatesHonourTheTargetOfTheirControl) {
  SetWellTestModel();
  const TWellBlock b = WellBlockAt(0.45, 2500.0);
  TWell producer;
  producer.Kind = "Producer";
  producer.WI = 1.5;
  TWell injector = producer;
  injector.Kind = "Injector";
  EXPECT_EQ(WellRatesAt(producer, "OPR", 500.0, b).Oil, 500.0);
  const TWellRates liquid = WellRatesAt(producer, "LPR", 700.0, b);
  EXPECT_NEAR(liquid.Oil + liquid.Water, 700.0, 1e-9);
  EXPECT_EQ(WellRatesAt(injector, "WIR", 600.0, b).Water, -600.0);
  // A rate control's BHP, applied as a "BHP" control, gives the same rates back.
  for (const char* control : {"OPR", "LPR"}) {
    const TWellRates onRate = WellRatesAt(producer, control, 500.0, b);
    const TWellRates onBhp = WellRatesAt(producer, "BHP", onRate.Bhp, b);
    EXPECT_NEAR(onBhp.Oil, onRate.Oil, 1e-9) << control;
    EXPECT_NEAR(onBhp.Water, onRate.Water, 1e-9) << control;
  }
  const TWellRates onRate = WellRatesAt(injector, "WIR", 600.0, b);
  EXPECT_NEAR(WellRatesAt(injector, "BHP", onRate.Bhp, b).Water, -600.0, 1e-9);
  // Mobility and drawdown at different pressures: the rate follows the drawdown pressure only.
  const TWellBlock split = WellBlockAt(0.45, 2500.0, 2600.0);
  const TWellRates r = WellRatesAt(producer, "BHP", 1000.0, split);
  EXPECT_NEAR(r.Oil, 1.5 * b.lo * 1600.0, 1e-9);
}

}  // namespace
}  // namespace palvane
