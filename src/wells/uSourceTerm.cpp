#include "wells/uSourceTerm.h"

#include <cmath>
#include <string>

#include "core/uGlobalVariables.h"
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

// The rates of the first open well of block (i, j) at step NSteps.
TWellRates BlockRates(int i, int j, double Sw, double p) {
  const TWell* well = FirstOpenWell(i, j, NSteps);
  if (well == nullptr) return {};
  return WellRatesAt(*well, EntryAt(well->Control, NSteps), well->Target, WellBlockAt(Sw, p));
}

// The rates and derivatives of the last open well of block (i, j) at step s.
TWellRates LastWellRates(int i, int j, int s, double Sw, double p) {
  const TWell* well = LastOpenWell(i, j, s);
  if (well == nullptr) return {};
  return WellRatesAt(*well, EntryAt(well->Control, s), well->Target, WellBlockAt(Sw, p));
}

}  // namespace

TLinearRates ImpesWellRates(int i, int j, double Sw, double p, double pNew) {
  const TWell* well = FirstOpenWell(i, j, NSteps);
  if (well == nullptr) return {};
  const std::string& control = EntryAt(well->Control, NSteps);
  TLinearRates r;
  if (control != "BHP") {  // a rate control: the rates do not depend on the new pressure
    const TWellRates fixed = WellRatesAt(*well, control, well->Target, WellBlockAt(Sw, p));
    r.Oil = fixed.Oil;
    r.Water = fixed.Water;
    return r;
  }
  // rate = slope * (pNew - T): the drawdown at the new pressure, the mobility of the old state.
  const TWellRates onBhp = WellRatesAt(*well, control, well->Target, WellBlockAt(Sw, p, pNew));
  if (onBhp.Backflow) return r;
  r.OilSlope = -onBhp.OilDBhp;
  r.WaterSlope = -onBhp.WaterDBhp;
  r.Oil = -r.OilSlope * well->Target;
  r.Water = -r.WaterSlope * well->Target;
  return r;
}

namespace {

// dWI/dk in direction dir (1 = x, otherwise y) of well w in block (i, j).
double WellIndexDPermDir(int i, int j, int w, int dir) {
  return dir == 1 ? WellIndexDPermX(i, j, w) : WellIndexDPermY(i, j, w);
}

// The rates of "BHP" well w at the bottom-hole pressure its results of step s record (none on
// backflow), and their derivatives.
TWellRates RecordedBhpRates(int w, int s, double Sw, double p) {
  return WellRatesAt(Wells[w], "BHP", Wells[w].BhpHist[s], WellBlockAt(Sw, p));
}

// ln(ro/Rw) + Skin of well w in a block with permeabilities kx, ky.
double RadiusLog(const TWell& well, double kx, double ky) {
  return std::log(EquivalentRadius(well, kx, ky) / well.Rw) + well.Skin;
}

}  // namespace

double OilRate(int i, int j, double Sw, double p) { return BlockRates(i, j, Sw, p).Oil; }
double WaterRate(int i, int j, double Sw, double p) { return BlockRates(i, j, Sw, p).Water; }

double OilRateDP(int i, int j, int s, double Sw, double p) {
  return LastWellRates(i, j, s, Sw, p).OilDp;
}
double WaterRateDP(int i, int j, int s, double Sw, double p) {
  return LastWellRates(i, j, s, Sw, p).WaterDp;
}
double OilRateDSw(int i, int j, int s, double Sw, double p) {
  return LastWellRates(i, j, s, Sw, p).OilDSw;
}
double WaterRateDSw(int i, int j, int s, double Sw, double p) {
  return LastWellRates(i, j, s, Sw, p).WaterDSw;
}

double OilRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  const int w = LastOpenBhpWell(i, j, s, true);
  if (w == 0) return 0.0;
  return WellIndexDPermDir(i, j, w, dir) * RecordedBhpRates(w, s, Sw, p).OilDWI;
}

double WaterRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  const int w = LastOpenBhpWell(i, j, s, false);
  if (w == 0) return 0.0;
  return WellIndexDPermDir(i, j, w, dir) * RecordedBhpRates(w, s, Sw, p).WaterDWI;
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
