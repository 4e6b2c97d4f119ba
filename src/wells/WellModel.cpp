/*
 * Turns the state of one block into a well's phase rates, bottom-hole pressure and analytic
 * derivatives. WellBlockAt first gathers the mobilities; WellRatesAt then picks one control
 * routine to fill a zero-initialised TWellRates and finally tests the result against the secondary
 * limit. A routine either fixes a rate and solves WI * mobility * drawdown for the pressure, or
 * fixes the pressure and solves for the rates. Derivatives a routine does not assign keep their 0.
 */
#include "wells/WellModel.h"

#include <cmath>

#include "model/uFluid.h"
#include "model/uRock.h"

namespace palvane {

TWellBlock WellBlockAt(const TCase& c, double sw, double mobilityP, double pressure) {
  TWellBlock m;
  m.Sw = sw;
  m.MobilityP = mobilityP;
  m.Pressure = pressure;
  m.kro = OilRelPerm(c, sw);
  m.krw = WaterRelPerm(c, sw);
  m.dkro = OilRelPermDeriv(c, sw);
  m.dkrw = WaterRelPermDeriv(c, sw);
  m.ko = m.kro / c.OilVisc;
  m.kw = m.krw / c.WaterVisc;
  m.bo = OilB(c, mobilityP);
  m.bw = WaterB(c, mobilityP);
  // The b derivatives are constants of the case, so they do not vary with the pressure passed in.
  m.dbo = c.OilBDeriv;
  m.dbw = c.WaterBDeriv;
  m.lo = m.ko * m.bo;
  m.lw = m.kw * m.bw;
  m.lt = m.lo + m.lw;
  return m;
}

namespace {

// "OPR": the oil rate is the target, water follows in the ratio of the mobilities; the BHP is the
// one that gives the oil rate.
void OilRateControl(const TCase& c, const TWell& well, double T, const TWellBlock& m, TWellRates& r) {
  r.Oil = T;
  // Divides by lo, which WellRatesAt guarantees by sending blocks with lo <= kImmobileOil to the
  // liquid rate instead.
  r.Water = (m.lw / m.lo) * T;
  r.OilDTarget = 1.0;
  r.WaterDTarget = m.lw / m.lo;
  // Quotient rule on bw/bo, since kw/ko does not depend on pressure. OilDp and OilDSw stay 0
  // because the oil rate is pinned to T.
  r.WaterDp = (m.kw / m.ko) * T * (m.dbw * m.bo - m.dbo * m.bw) / (m.bo * m.bo);
  const double oilFactor = m.bo / c.OilVisc, waterFactor = m.bw / c.WaterVisc;  // d(l)/d(kr)
  r.WaterDSw = T * waterFactor / oilFactor * (m.dkrw * m.kro - m.dkro * m.krw) / (m.kro * m.kro);
  r.Bhp = m.Pressure - T / (well.WI * m.lo);
  if (well.WI <= 0.0) return;
  r.BhpDp = 1.0 + m.dbo * T / (well.WI * m.ko * m.bo * m.bo);
  r.BhpDSw = (m.dkro / c.OilVisc) * T / (well.WI * m.bo * m.ko * m.ko);
  r.BhpDWI = T / (well.WI * well.WI * m.lo);
}

// "LPR": the phases share the liquid rate in the ratio of their mobilities.
void LiquidRateControl(const TCase& c, const TWell& well, double T, const TWellBlock& m, TWellRates& r) {
  r.Bhp = m.Pressure - T / (m.lt * well.WI);
  // Without a mobile phase there is nothing to share out: both rates and their derivatives stay 0.
  if (m.lt <= 0.0) return;
  const double oilFactor = m.bo / c.OilVisc, waterFactor = m.bw / c.WaterVisc;  // d(l)/d(kr)
  const double lt2 = m.lt * m.lt;
  // With lo = 0.3, lw = 0.1 and T = 100, oil gets 75 and water 25.
  r.Oil = m.lo / (m.lo + m.lw) * T;
  r.Water = m.lw / (m.lw + m.lo) * T;
  r.OilDTarget = m.lo / m.lt;
  r.WaterDTarget = m.lw / m.lt;
  const double dltDp = m.ko * m.dbo + m.kw * m.dbw;
  // Quotient rule on lo/lt. The two rates always add up to T, so OilDp and WaterDp cancel, as do
  // OilDSw and WaterDSw; keep that when changing either.
  r.OilDp = (m.ko * m.lt * m.dbo - m.ko * m.bo * dltDp) * T / lt2;
  r.WaterDp = (m.kw * m.lt * m.dbw - m.kw * m.bw * dltDp) * T / lt2;
  const double dltDSw = oilFactor * m.dkro + waterFactor * m.dkrw;
  r.OilDSw = (oilFactor * m.lt * m.dkro - m.lo * dltDSw) * T / lt2;
  r.WaterDSw = (waterFactor * m.lt * m.dkrw - m.lw * dltDSw) * T / lt2;
  if (well.WI <= 0.0) return;
  r.BhpDp = 1.0 + dltDp * T / (well.WI * lt2);
  r.BhpDSw = dltDSw * T / (well.WI * lt2);
  r.BhpDWI = T / (well.WI * well.WI * m.lt);
}

// A producer on "BHP": WI * mobility * (p - BHP) per phase, nothing below the target.
void ProducerBhpControl(const TCase& c, const TWell& well, double T, const TWellBlock& m, TWellRates& r) {
  const double p = m.Pressure;
  r.Bhp = T;
  // The test is strict: at p equal to T the rates are 0 but the derivatives are still filled in.
  r.Backflow = p < T;
  if (r.Backflow) return;
  r.Oil = well.WI * m.lo * (p - T);
  r.Water = well.WI * m.lw * (p - T);
  // Product rule: pressure moves both the drawdown (p - T) and b, hence the two terms.
  r.OilDp = well.WI * m.ko * ((p - T) * m.dbo + m.bo);
  r.WaterDp = well.WI * m.kw * ((p - T) * m.dbw + m.bw);
  r.OilDSw = m.bo / c.OilVisc * well.WI * (p - T) * m.dkro;
  r.WaterDSw = m.bw / c.WaterVisc * well.WI * (p - T) * m.dkrw;
  // The target of this control is the bottom-hole pressure itself, so both derivatives are the
  // same number.
  r.OilDBhp = r.OilDTarget = -well.WI * m.lo;
  r.WaterDBhp = r.WaterDTarget = -well.WI * m.lw;
  r.OilDWI = m.lo * (p - T);
  r.WaterDWI = m.lw * (p - T);
}

// An injector on "BHP": the injected water displaces both phases, so it enters with the total
// mobility of the block; nothing above the target.
void InjectorBhpControl(const TCase& c, const TWell& well, double T, const TWellBlock& m, TWellRates& r) {
  const double p = m.Pressure;
  r.Bhp = T;
  r.Backflow = T < p;
  if (r.Backflow) return;
  r.Water = m.bw * (-(m.ko + m.kw) * well.WI) * (T - p);
  // Raising p shrinks T - p, which weakens the negative rate; that is the + bw part once the
  // leading minus is applied.
  r.WaterDp = -(m.ko + m.kw) * well.WI * ((T - p) * m.dbw - m.bw);
  r.WaterDSw = -(T - p) * well.WI * m.bw * (m.dkro / c.OilVisc + m.dkrw / c.WaterVisc);
  r.WaterDBhp = r.WaterDTarget = -m.bw * (m.ko + m.kw) * well.WI;
  r.WaterDWI = -m.bw * (m.ko + m.kw) * (T - p);
}

// "WIR": the injection rate is the target; the BHP is the one that injects it.
void InjectionRateControl(const TCase& c, const TWell& well, double T, const TWellBlock& m, TWellRates& r) {
  const double tt = m.kw + m.ko;  // total mobility without b, 1/cp
  r.Water = -T;
  r.WaterDTarget = -1.0;
  // With bw = 1, WI = 2, tt = 0.5, T = 100 and a block at 3000, the pressure is 3100.
  r.Bhp = T / (m.bw * well.WI * tt) + m.Pressure;
  if (well.WI <= 0.0 || tt <= 0.0) return;
  const double dttDSw = m.dkro / c.OilVisc + m.dkrw / c.WaterVisc;
  r.BhpDp = 1.0 - m.dbw * T / (well.WI * tt * m.bw * m.bw);
  r.BhpDSw = -dttDSw * T / (well.WI * tt * tt * m.bw);
  r.BhpDWI = -T / (well.WI * well.WI * m.bw * tt);
}

// The margin uses the absolute value so that it loosens the limit even when the caller passes a
// negated one. A limit of 200 is broken only above 200.2.
bool Exceeds(double value, double limit) { return value > limit + kLimitTolerance * std::fabs(limit); }

}  // namespace

bool SecondaryLimitViolated(const TWell& well, const TLimitedQuantities& q) {
  const TControlKind limit = well.Control2;
  if (well.Kind == TWellKind::kProducer) {
    if (limit == TControlKind::kOpr) return Exceeds(q.Oil, well.Target2);
    if (limit == TControlKind::kLpr) return Exceeds(q.Liquid, well.Target2);
    // Negating both sides turns the minimum into a maximum: with Target2 = 1000 the limit is
    // broken only below 999.
    if (limit == TControlKind::kBhp) return Exceeds(-q.Bhp, -well.Target2);
    return false;
  }
  if (limit == TControlKind::kWir) return Exceeds(q.Injected, well.Target2);
  if (limit == TControlKind::kBhp) return Exceeds(q.Bhp, well.Target2);
  return false;
}

TWellRates WellRatesAt(const TCase& c, const TWell& well, TControlKind control, double target,
                       const TWellBlock& b) {
  TWellRates r;
  r.Control = control;
  if (well.Kind == TWellKind::kProducer) {
    // The target keeps its number but is now read as a liquid rate; r.Control tells the caller
    // about the change, and the branches below test it rather than the argument.
    if (control == TControlKind::kOpr && b.lo <= kImmobileOil) {
      r.ImmobileOil = true;
      r.Control = TControlKind::kLpr;
    }
    if (r.Control == TControlKind::kOpr)
      OilRateControl(c, well, target, b, r);
    else if (r.Control == TControlKind::kLpr)
      LiquidRateControl(c, well, target, b, r);
    else if (r.Control == TControlKind::kBhp)
      ProducerBhpControl(c, well, target, b, r);
    // On the liquid rate this is the target even where no phase is mobile and Oil and Water are
    // both 0, so a liquid limit is still tested against the demanded rate.
    r.Liquid = r.Control == TControlKind::kLpr ? target : r.Oil + r.Water;
  } else if (control == TControlKind::kWir) {
    InjectionRateControl(c, well, target, b, r);
  } else if (control == TControlKind::kBhp) {
    InjectorBhpControl(c, well, target, b, r);
  }
  // Injection is negative in r.Water, so the sign is flipped to give the positive rate the limit
  // test expects.
  r.LimitViolated = SecondaryLimitViolated(well, {r.Oil, r.Liquid, 0.0 - r.Water, r.Bhp});
  return r;
}

}  // namespace palvane
