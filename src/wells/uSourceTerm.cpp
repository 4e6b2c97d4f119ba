#include "wells/uSourceTerm.h"

#include <cmath>
#include <string>

#include "core/uGlobalVariables.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/uPeaceman.h"

namespace palvane {

namespace {

// Entry s of a per-step string history; empty where the history does not reach s.
const std::string& EntryAt(const TStrVector& history, int s) {
  static const std::string kNone;
  return s >= 0 && s < static_cast<int>(history.size()) ? history[static_cast<std::size_t>(s)]
                                                        : kNone;
}

bool IsOpenAt(const TWell& well, int i, int j, int s) {
  return well.I == i && well.J == j && EntryAt(well.Status, s) == "OPEN";
}

// The first open well of block (i, j) at step s (the one whose rates count), or nullptr.
const TWell* FirstOpenWell(int i, int j, int s) {
  for (int w = 1; w <= NWells; ++w)
    if (IsOpenAt(Wells[w], i, j, s)) return &Wells[w];
  return nullptr;
}

// The last open well of block (i, j) at step s (the one whose derivatives count), or nullptr.
const TWell* LastOpenWell(int i, int j, int s) {
  const TWell* found = nullptr;
  for (int w = 1; w <= NWells; ++w)
    if (IsOpenAt(Wells[w], i, j, s)) found = &Wells[w];
  return found;
}

// Well number of the last open "BHP" well of block (i, j) at step s, producers only when asked;
// 0 when there is none.
int LastOpenBhpWell(int i, int j, int s, bool producersOnly) {
  int found = 0;
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    if (!IsOpenAt(well, i, j, s) || EntryAt(well.Control, s) != "BHP") continue;
    if (producersOnly && well.Kind != "Producer") continue;
    found = w;
  }
  return found;
}

// The mobilities of a block with water saturation Sw and pressure p.
struct TBlockMobility {
  double kro, krw, dkro, dkrw;  // relative permeabilities and their Sw derivatives
  double ko, kw;                // kr/viscosity, 1/cp
  double bo, bw, dbo, dbw;      // reciprocal formation volume factors and their p derivatives
  double lo, lw, lt;            // ko*bo, kw*bw and their sum: standard-volume mobilities
};

TBlockMobility MobilityAt(double Sw, double p) {
  TBlockMobility m{};
  m.kro = OilRelPerm(Sw);
  m.krw = WaterRelPerm(Sw);
  m.dkro = OilRelPermDeriv(Sw);
  m.dkrw = WaterRelPermDeriv(Sw);
  m.ko = m.kro / OilVisc;
  m.kw = m.krw / WaterVisc;
  m.bo = OilB(p);
  m.bw = WaterB(p);
  m.dbo = OilBDeriv;
  m.dbw = WaterBDeriv;
  m.lo = m.ko * m.bo;
  m.lw = m.kw * m.bw;
  m.lt = m.lo + m.lw;
  return m;
}

bool IsProducer(const TWell& well) { return well.Kind == "Producer"; }

// The control a producer's rates follow: "OPR" in a block without mobile oil behaves as "LPR".
const std::string& ProducerControl(const std::string& control, const TBlockMobility& m) {
  static const std::string kLiquidRate = "LPR";
  return control == "OPR" && m.lo <= kImmobileOil ? kLiquidRate : control;
}

// Oil and water rates of one well, std vol/day (production positive).
struct TRates {
  double oil = 0.0, water = 0.0;
};

// True when a "BHP" well's block pressure p lies on the wrong side of its target: a producer's
// below it, an injector's above it. The well then has no rate (there is no crossflow), so that the
// flow equations move exactly what the well results count.
bool BackflowAt(const TWell& well, const std::string& control, double p) {
  if (control != "BHP") return false;
  return IsProducer(well) ? p < well.Target : p > well.Target;
}

// The rates of `well` under `control` and target T. A block without any mobile phase (lt = 0)
// cannot share a liquid rate out and produces nothing.
TRates RatesOf(const TWell& well, const std::string& control, const TBlockMobility& m, double p) {
  const double T = well.Target;
  TRates r;
  if (BackflowAt(well, control, p)) return r;
  if (IsProducer(well)) {
    const std::string& c = ProducerControl(control, m);
    if (c == "OPR") {
      r.oil = T;
      r.water = (m.lw / m.lo) * T;
    } else if (c == "LPR") {
      if (m.lt <= 0.0) return r;
      r.oil = m.lo / (m.lo + m.lw) * T;
      r.water = m.lw / (m.lw + m.lo) * T;
    } else if (c == "BHP") {
      r.oil = well.WI * m.lo * (p - T);
      r.water = well.WI * m.lw * (p - T);
    }
  } else if (control == "WIR") {
    r.water = -T;
  } else if (control == "BHP") {
    r.water = m.bw * (-(m.ko + m.kw) * well.WI) * (T - p);
  }
  return r;
}

// d(rates)/dp of `well` under `control`.
TRates RatesDP(const TWell& well, const std::string& control, const TBlockMobility& m, double p) {
  const double T = well.Target;
  TRates d;
  if (BackflowAt(well, control, p)) return d;
  if (IsProducer(well)) {
    const std::string& c = ProducerControl(control, m);
    if (c == "OPR") {
      d.water = (m.kw / m.ko) * T * (m.dbw * m.bo - m.dbo * m.bw) / (m.bo * m.bo);
    } else if (c == "LPR") {
      if (m.lt <= 0.0) return d;
      const double dlt = m.ko * m.dbo + m.kw * m.dbw;  // d(lt)/dp
      d.oil = (m.ko * m.lt * m.dbo - m.ko * m.bo * dlt) * T / (m.lt * m.lt);
      d.water = (m.kw * m.lt * m.dbw - m.kw * m.bw * dlt) * T / (m.lt * m.lt);
    } else if (c == "BHP") {
      d.oil = well.WI * m.ko * ((p - T) * m.dbo + m.bo);
      d.water = well.WI * m.kw * ((p - T) * m.dbw + m.bw);
    }
  } else if (control == "BHP") {
    d.water = -(m.ko + m.kw) * well.WI * ((T - p) * m.dbw - m.bw);
  }
  return d;
}

// d(rates)/dSw of `well` under `control`.
TRates RatesDSw(const TWell& well, const std::string& control, const TBlockMobility& m, double p) {
  const double T = well.Target;
  const double oilFactor = m.bo / OilVisc, waterFactor = m.bw / WaterVisc;  // d(l)/d(kr)
  TRates d;
  if (BackflowAt(well, control, p)) return d;
  if (IsProducer(well)) {
    const std::string& c = ProducerControl(control, m);
    if (c == "OPR") {
      d.water = T * waterFactor / oilFactor * (m.dkrw * m.kro - m.dkro * m.krw) / (m.kro * m.kro);
    } else if (c == "LPR") {
      if (m.lt <= 0.0) return d;
      const double dlt = oilFactor * m.dkro + waterFactor * m.dkrw;  // d(lt)/dSw
      d.oil = (oilFactor * m.lt * m.dkro - m.lo * dlt) * T / (m.lt * m.lt);
      d.water = (waterFactor * m.lt * m.dkrw - m.lw * dlt) * T / (m.lt * m.lt);
    } else if (c == "BHP") {
      d.oil = oilFactor * well.WI * (p - T) * m.dkro;
      d.water = waterFactor * well.WI * (p - T) * m.dkrw;
    }
  } else if (control == "BHP") {
    d.water = -(T - p) * well.WI * m.bw * (m.dkro / OilVisc + m.dkrw / WaterVisc);
  }
  return d;
}

// The rates of the first open well of block (i, j) at step NSteps.
TRates BlockRates(int i, int j, double Sw, double p) {
  const TWell* well = FirstOpenWell(i, j, NSteps);
  if (well == nullptr) return {};
  return RatesOf(*well, EntryAt(well->Control, NSteps), MobilityAt(Sw, p), p);
}

}  // namespace

TLinearRates ImpesWellRates(int i, int j, double Sw, double p, double pNew) {
  const TWell* well = FirstOpenWell(i, j, NSteps);
  if (well == nullptr) return {};
  const std::string& control = EntryAt(well->Control, NSteps);
  const TBlockMobility m = MobilityAt(Sw, p);
  TLinearRates r;
  if (control != "BHP") {  // a rate control: the rates do not depend on the new pressure
    const TRates fixed = RatesOf(*well, control, m, p);
    r.Oil = fixed.oil;
    r.Water = fixed.water;
    return r;
  }
  if (BackflowAt(*well, control, pNew)) return r;
  // rate = slope * (pNew - T): the drawdown at the new pressure, the mobility of the old state.
  if (IsProducer(*well)) {
    r.OilSlope = well->WI * m.lo;
    r.WaterSlope = well->WI * m.lw;
  } else {
    r.WaterSlope = m.bw * (m.ko + m.kw) * well->WI;
  }
  r.Oil = -r.OilSlope * well->Target;
  r.Water = -r.WaterSlope * well->Target;
  return r;
}

namespace {

using TDerivative = TRates (*)(const TWell&, const std::string&, const TBlockMobility&, double);

// A derivative of the rates of the last open well of block (i, j) at step s.
TRates BlockDerivative(TDerivative derivative, int i, int j, int s, double Sw, double p) {
  const TWell* well = LastOpenWell(i, j, s);
  if (well == nullptr) return {};
  return derivative(*well, EntryAt(well->Control, s), MobilityAt(Sw, p), p);
}

// dWI/dk in direction dir (1 = x, otherwise y) of well w in block (i, j).
double WellIndexDPermDir(int i, int j, int w, int dir) {
  return dir == 1 ? WellIndexDPermX(i, j, w) : WellIndexDPermY(i, j, w);
}

// ln(ro/Rw) + Skin of well w in a block with permeabilities kx, ky.
double RadiusLog(const TWell& well, double kx, double ky) {
  return std::log(EquivalentRadius(well, kx, ky) / well.Rw) + well.Skin;
}

}  // namespace

double OilRate(int i, int j, double Sw, double p) { return BlockRates(i, j, Sw, p).oil; }
double WaterRate(int i, int j, double Sw, double p) { return BlockRates(i, j, Sw, p).water; }

double OilRateDP(int i, int j, int s, double Sw, double p) {
  return BlockDerivative(RatesDP, i, j, s, Sw, p).oil;
}
double WaterRateDP(int i, int j, int s, double Sw, double p) {
  return BlockDerivative(RatesDP, i, j, s, Sw, p).water;
}
double OilRateDSw(int i, int j, int s, double Sw, double p) {
  return BlockDerivative(RatesDSw, i, j, s, Sw, p).oil;
}
double WaterRateDSw(int i, int j, int s, double Sw, double p) {
  return BlockDerivative(RatesDSw, i, j, s, Sw, p).water;
}

double OilRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  const int w = LastOpenBhpWell(i, j, s, true);
  if (w == 0 || p < Wells[w].BhpHist[s]) return 0.0;  // no backflow: no rate, no derivative
  const double ko = OilRelPerm(Sw) / OilVisc;
  return WellIndexDPermDir(i, j, w, dir) * OilB(p) * ko * (p - Wells[w].BhpHist[s]);
}

double WaterRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  const int w = LastOpenBhpWell(i, j, s, false);
  if (w == 0) return 0.0;
  const double drawdown = p - Wells[w].BhpHist[s];
  if (IsProducer(Wells[w]) ? drawdown < 0.0 : drawdown > 0.0) return 0.0;  // no backflow
  // An injector injects with the total mobility of its block.
  double mobility = WaterRelPerm(Sw) / WaterVisc;
  if (!IsProducer(Wells[w])) mobility += OilRelPerm(Sw) / OilVisc;
  return WellIndexDPermDir(i, j, w, dir) * WaterB(p) * mobility * drawdown;
}

// The two partial derivatives below are exact for WellIndexOf, including the dependence of
// Peaceman's radius on kx/ky. Where WellIndexOf holds WI at 0 (a permeability <= 0) they are 0.

double WellIndexDPermX(int i, int j, int w) {
  const TWell& well = Wells[w];
  const double kx = PermX[i][j], ky = PermY[i][j];
  if (kx <= 0.0 || ky <= 0.0) return 0.0;
  const double h = Thickness, C = WellConst, L = RadiusLog(well, kx, ky);
  if (well.RoFactor > 0) return std::sqrt(ky / kx) * (h / (2.0 * C)) * (1.0 / L);
  const double A = Dy * Dy;
  return (std::sqrt(ky / kx) - (std::sqrt(ky * kx) * A / (ky * Dx * Dx + kx * A) -
                                std::sqrt(ky) / (std::sqrt(kx) + std::sqrt(ky))) /
                                   L) /
         L * h / (2.0 * C);
}

double WellIndexDPermY(int i, int j, int w) {
  const TWell& well = Wells[w];
  const double kx = PermX[i][j], ky = PermY[i][j];
  if (kx <= 0.0 || ky <= 0.0) return 0.0;
  const double h = Thickness, C = WellConst, L = RadiusLog(well, kx, ky);
  if (well.RoFactor > 0) return std::sqrt(kx / ky) * (h / (2.0 * C)) * (1.0 / L);
  return (std::sqrt(kx / ky) + (std::sqrt(kx) * kx * Dy * Dy /
                                    (std::sqrt(ky) * ky * Dx * Dx + std::sqrt(ky) * kx * Dy * Dy) -
                                kx / (ky + std::sqrt(kx * ky))) /
                                   L) /
         L * h / (2.0 * C);
}

double WellIndexDPerm(int w) {
  const TWell& well = Wells[w];
  // Peaceman's radius for kx = ky is 0.140365*sqrt(Dx^2 + Dy^2); WI/k is then independent of k.
  const double ro = well.RoFactor > 0 ? well.RoFactor * std::sqrt(Dx * Dy / kWellPi)
                                      : 0.140365 * Dx * std::sqrt(Dy * Dy / (Dx * Dx) + 1.0);
  return (1.0 / (std::log(ro / well.Rw) + well.Skin)) * Thickness / WellConst;
}

}  // namespace palvane
