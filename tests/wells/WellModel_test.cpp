// The well model: rates, applied control, bottom-hole pressure and their derivatives.
#include "wells/WellModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "WellTestModel.h"

namespace palvane {
namespace {

using test::SetWellTestModel;
using enum TWellKind;
using enum TControlKind;

// The words of a case, for the failure messages.
std::string Words(TWellKind kind, TControlKind control) {
  return WellKindWord(kind) + " " + ControlWord(control);
}

struct TModelCase {
  TWellKind kind;
  TControlKind control;
  double target;
  double sw, p;
  TControlKind applied;  // the control the model must report
  bool backflow;
};

// Every control of both kinds, the immobile-oil switch of "OPR" (kro = 0 above 1 - Sor), the
// backflow of both "BHP" wells, and the controls that give nothing.
const TModelCase kCases[] = {
    {kProducer, kOpr, 500.0, 0.45, 2500.0, kOpr, false},
    {kProducer, kOpr, 500.0, 0.68, 1800.0, kOpr, false},
    {kProducer, kOpr, 500.0, 0.9, 2500.0, kLpr, false},
    {kProducer, kLpr, 700.0, 0.31, 3100.0, kLpr, false},
    {kProducer, kLpr, 700.0, 0.9, 3100.0, kLpr, false},
    {kProducer, kBhp, 1000.0, 0.45, 2500.0, kBhp, false},
    {kProducer, kBhp, 3000.0, 0.45, 2500.0, kBhp, true},
    {kInjector, kWir, 600.0, 0.45, 2500.0, kWir, false},
    {kInjector, kWir, 600.0, 0.1, 2500.0, kWir, false},
    {kInjector, kBhp, 5000.0, 0.68, 1800.0, kBhp, false},
    {kInjector, kBhp, 2000.0, 0.45, 2500.0, kBhp, true},
    {kInjector, kOpr, 500.0, 0.45, 2500.0, kOpr, false},
    {kProducer, kWir, 500.0, 0.45, 2500.0, kWir, false},
};

TWell WellOf(TWellKind kind, double wi = 1.5) {
  TWell well;
  well.Kind = kind;
  well.WI = wi;
  return well;
}

TWellRates RatesAt(const TCase& c, TWell well, TControlKind control, double sw, double p,
                   double target, double wi = 1.5) {
  well.WI = wi;
  return WellRatesAt(c, well, control, target, WellBlockAt(c, sw, p));
}

// A central difference of one output of the model in one input.
template <class Output>
double Difference(Output out, const TWellRates& plus, const TWellRates& minus, double h) {
  return (out(plus) - out(minus)) / (2.0 * h);
}

void ExpectNear(double analytic, double numeric, const std::string& what) {
  EXPECT_NEAR(analytic, numeric, 1e-6 * std::fabs(numeric) + 1e-8) << what;
}

// The model's derivatives of `well` on `control` with `target` at (sw, p) against central
// differences of its rates and bottom-hole pressure in p, Sw, WI and (on "BHP") the target.
void ExpectDerivativesMatchDifferences(const TCase& c, const TWell& well, TControlKind control,
                                       double target, double sw, double p,
                                       const std::string& where) {
  const double hp = 1e-2, hs = 1e-6, ht = 1e-2, hw = 1e-5;
  const TWellRates r = RatesAt(c, well, control, sw, p, target);
  const TWellRates pUp = RatesAt(c, well, control, sw, p + hp, target);
  const TWellRates pDown = RatesAt(c, well, control, sw, p - hp, target);
  const TWellRates sUp = RatesAt(c, well, control, sw + hs, p, target);
  const TWellRates sDown = RatesAt(c, well, control, sw - hs, p, target);
  const TWellRates wUp = RatesAt(c, well, control, sw, p, target, 1.5 + hw);
  const TWellRates wDown = RatesAt(c, well, control, sw, p, target, 1.5 - hw);
  const auto oil = [](const TWellRates& x) { return x.Oil; };
  const auto water = [](const TWellRates& x) { return x.Water; };
  const auto bhp = [](const TWellRates& x) { return x.Bhp; };
  ExpectNear(r.OilDp, Difference(oil, pUp, pDown, hp), where + " oil/p");
  ExpectNear(r.WaterDp, Difference(water, pUp, pDown, hp), where + " water/p");
  ExpectNear(r.OilDSw, Difference(oil, sUp, sDown, hs), where + " oil/Sw");
  ExpectNear(r.WaterDSw, Difference(water, sUp, sDown, hs), where + " water/Sw");
  ExpectNear(r.OilDWI, Difference(oil, wUp, wDown, hw), where + " oil/WI");
  ExpectNear(r.WaterDWI, Difference(water, wUp, wDown, hw), where + " water/WI");
  {  // every control's rates in its target (an immobile-oil "OPR" well runs on its liquid rate)
    const double h = ht * std::max(1.0, std::fabs(target) * 1e-3);
    const TWellRates tUp = RatesAt(c, well, control, sw, p, target + h);
    const TWellRates tDown = RatesAt(c, well, control, sw, p, target - h);
    ExpectNear(r.OilDTarget, Difference(oil, tUp, tDown, h), where + " oil/target");
    ExpectNear(r.WaterDTarget, Difference(water, tUp, tDown, h), where + " water/target");
  }
  if (r.Control == kBhp) {
    // The BHP is the target itself; the rates move with it.
    const TWellRates tUp = RatesAt(c, well, control, sw, p, target + ht);
    const TWellRates tDown = RatesAt(c, well, control, sw, p, target - ht);
    ExpectNear(r.OilDBhp, Difference(oil, tUp, tDown, ht), where + " oil/BHP");
    ExpectNear(r.WaterDBhp, Difference(water, tUp, tDown, ht), where + " water/BHP");
    EXPECT_EQ(r.Bhp, target) << where;
    EXPECT_EQ(r.BhpDp, 0.0) << where;
  } else if (std::isfinite(r.Bhp) && (r.Oil != 0.0 || r.Water != 0.0)) {
    ExpectNear(r.BhpDp, Difference(bhp, pUp, pDown, hp), where + " BHP/p");
    ExpectNear(r.BhpDSw, Difference(bhp, sUp, sDown, hs), where + " BHP/Sw");
    ExpectNear(r.BhpDWI, Difference(bhp, wUp, wDown, hw), where + " BHP/WI");
  }
}

TEST(WellModel, DerivativesMatchCentralDifferencesForEveryControlAndSwitch) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  for (const TModelCase& c : kCases) {
    const std::string where = Words(c.kind, c.control) + " Sw " + std::to_string(c.sw) +
                              " p " + std::to_string(c.p);
    const TWellRates r = RatesAt(m.c, WellOf(c.kind), c.control, c.sw, c.p, c.target);
    EXPECT_EQ(r.Control, c.applied) << where;
    EXPECT_EQ(r.Backflow, c.backflow) << where;
    EXPECT_EQ(r.ImmobileOil, c.control == kOpr && c.applied == kLpr) << where;
    EXPECT_FALSE(r.LimitViolated) << where;  // no secondary limit
    ExpectDerivativesMatchDifferences(m.c, WellOf(c.kind), c.control, c.target, c.sw, c.p, where);
  }
}

// A well on a primary control with a secondary limit set at `scale` times the value that the
// primary gives the limited quantity: beyond the tolerance the limit is violated, within it not.
// Scale 0 stands for a limit of -1e9, which every rate would break if it were tested.
struct TLimitCase {
  TWellKind kind;
  TControlKind control;
  double target;
  TControlKind limit;
  double scale;
  bool violated;
};

const TLimitCase kLimitCases[] = {
    {kProducer, kOpr, 300.0, kBhp, 1.01, true},     // BHP falls below its minimum
    {kProducer, kOpr, 300.0, kBhp, 0.99, false},
    {kProducer, kOpr, 300.0, kBhp, 1.0005, false},  // within the tolerance
    {kProducer, kOpr, 300.0, kLpr, 0.99, true},     // the water on top breaks a liquid maximum
    {kProducer, kOpr, 300.0, kLpr, 1.01, false},
    {kProducer, kLpr, 700.0, kOpr, 0.99, true},
    {kProducer, kLpr, 700.0, kBhp, 1.01, true},
    {kProducer, kBhp, 1000.0, kOpr, 0.99, true},
    {kProducer, kBhp, 1000.0, kOpr, 0.9995, false},
    {kProducer, kBhp, 1000.0, kLpr, 0.99, true},
    {kProducer, kBhp, 1000.0, kLpr, 1.01, false},
    {kProducer, kBhp, 1000.0, kWir, 0.0, false},    // not a producer's limit: never acted upon
    {kInjector, kWir, 600.0, kBhp, 0.99, true},     // BHP rises above its maximum
    {kInjector, kWir, 600.0, kBhp, 1.01, false},
    {kInjector, kBhp, 5000.0, kWir, 0.99, true},
    {kInjector, kBhp, 5000.0, kWir, 1.01, false},
    {kInjector, kBhp, 5000.0, kOpr, 0.0, false},    // not an injector's limit
    {kInjector, kBhp, 5000.0, kLpr, 0.0, false},
};

// The value of the quantity a limit of this keyword is tested on.
double LimitedValue(TControlKind limit, const TWellRates& r) {
  if (limit == kOpr) return r.Oil;
  if (limit == kLpr) return r.Liquid;
  if (limit == kWir) return -r.Water;
  return r.Bhp;
}

TEST(WellModel, ASecondaryLimitBindsBeyondItsToleranceAndTheSwitchedWellHoldsItsOldTarget) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  const double sw = 0.45, p = 2500.0;
  for (const TLimitCase& c : kLimitCases) {
    const std::string where = Words(c.kind, c.control) + " limit " + ControlWord(c.limit) + " x" +
                              std::to_string(c.scale);
    TWell well = WellOf(c.kind);
    const double value = LimitedValue(c.limit, RatesAt(m.c, well, c.control, sw, p, c.target));
    if (c.scale > 0.0) {
      ASSERT_GT(value, 0.0) << where;
    }
    well.Control2 = c.limit;
    well.Target2 = c.scale > 0.0 ? c.scale * value : -1e9;
    const TWellRates r = RatesAt(m.c, well, c.control, sw, p, c.target);
    EXPECT_EQ(r.LimitViolated, c.violated) << where;
    EXPECT_EQ(r.Control, c.control) << where;  // the rates stay those of the primary control
    if (!c.violated) continue;
    // Switched onto its limit, the well honours it, its old target (now the limit) holds, and the
    // derivatives of the rates under the limit are those of their differences.
    TWell switched = well;
    switched.Control2 = c.control;
    switched.Target2 = c.target;
    const TWellRates onLimit = RatesAt(m.c, switched, c.limit, sw, p, well.Target2);
    EXPECT_NEAR(LimitedValue(c.limit, onLimit), well.Target2, 1e-9 * well.Target2) << where;
    EXPECT_FALSE(onLimit.LimitViolated) << where;
    ExpectDerivativesMatchDifferences(m.c, switched, c.limit, well.Target2, sw, p,
                                      where + " on its limit");
  }
}

TEST(WellModel, RatesHonourTheTargetOfTheirControl) {
  test::TWellTestModel m;
  SetWellTestModel(m);
  const TWellBlock b = WellBlockAt(m.c, 0.45, 2500.0);
  TWell producer;
  producer.Kind = TWellKind::kProducer;
  producer.WI = 1.5;
  TWell injector = producer;
  injector.Kind = TWellKind::kInjector;
  EXPECT_EQ(WellRatesAt(m.c, producer, TControlKind::kOpr, 500.0, b).Oil, 500.0);
  const TWellRates liquid = WellRatesAt(m.c, producer, TControlKind::kLpr, 700.0, b);
  EXPECT_NEAR(liquid.Oil + liquid.Water, 700.0, 1e-9);
  EXPECT_EQ(WellRatesAt(m.c, injector, TControlKind::kWir, 600.0, b).Water, -600.0);
  // A rate control's BHP, applied as a "BHP" control, gives the same rates back.
  for (const TControlKind control : {kOpr, kLpr}) {
    const TWellRates onRate = WellRatesAt(m.c, producer, control, 500.0, b);
    const TWellRates onBhp = WellRatesAt(m.c, producer, TControlKind::kBhp, onRate.Bhp, b);
    EXPECT_NEAR(onBhp.Oil, onRate.Oil, 1e-9) << ControlWord(control);
    EXPECT_NEAR(onBhp.Water, onRate.Water, 1e-9) << ControlWord(control);
  }
  const TWellRates onRate = WellRatesAt(m.c, injector, TControlKind::kWir, 600.0, b);
  EXPECT_NEAR(WellRatesAt(m.c, injector, TControlKind::kBhp, onRate.Bhp, b).Water, -600.0, 1e-9);
  // Mobility and drawdown at different pressures: the rate follows the drawdown pressure only.
  const TWellBlock split = WellBlockAt(m.c, 0.45, 2500.0, 2600.0);
  const TWellRates r = WellRatesAt(m.c, producer, TControlKind::kBhp, 1000.0, split);
  EXPECT_NEAR(r.Oil, 1.5 * b.lo * 1600.0, 1e-9);
}

}  // namespace
}  // namespace palvane
