#include "wells/uSourceTerm.h"

#include <cmath>
#include <string>
#include <vector>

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

// Control s of a well's control history; kNone where the history does not reach s.
TControlKind ControlAt(const TControlVector& history, int s) {
  return s >= 0 && s < static_cast<int>(history.size()) ? history[static_cast<std::size_t>(s)]
                                                        : TControlKind::kNone;
}

bool IsOpenAt(const TWell& well, int i, int j, int s) {
  return well.I == i && well.J == j && EntryAt(well.Status, s) == "OPEN";
}

// The numbers of the open wells of block (i, j) at step s: every one of them enters the block's
// balance.
std::vector<int> OpenWellsOf(int i, int j, int s) {
  std::vector<int> wells;
  for (int w = 1; w <= NWells; ++w)
    if (IsOpenAt(Wells[w], i, j, s)) wells.push_back(w);
  return wells;
}

// The open "BHP" wells of block (i, j) at step s, producers only when asked.
std::vector<int> OpenBhpWellsOf(int i, int j, int s, bool producersOnly) {
  std::vector<int> wells;
  for (const int w : OpenWellsOf(i, j, s)) {
    const TWell& well = Wells[w];
    if (ControlAt(well.Control, s) != TControlKind::kBhp) continue;
    if (producersOnly && well.Kind != TWellKind::kProducer) continue;
    wells.push_back(w);
  }
  return wells;
}

// The rates of an open well at step s, under the control of that step.
TWellRates OpenWellRates(const TWell& well, int s, const TWellBlock& block) {
  return WellRatesAt(well, ControlAt(well.Control, s), well.Target, block);
}

// Adds the rates and their derivatives in block pressure and saturation of one well to a block's.
void AddBlockRates(TWellRates& sum, const TWellRates& r) {
  sum.Oil += r.Oil;
  sum.Water += r.Water;
  sum.OilDp += r.OilDp;
  sum.OilDSw += r.OilDSw;
  sum.WaterDp += r.WaterDp;
  sum.WaterDSw += r.WaterDSw;
}

// The rates and their derivatives in block pressure and saturation of all open wells of block
// (i, j) at step s, summed.
TWellRates BlockRates(int i, int j, int s, double Sw, double p) {
  TWellRates sum;
  const TWellBlock block = WellBlockAt(Sw, p);
  for (const int w : OpenWellsOf(i, j, s)) AddBlockRates(sum, OpenWellRates(Wells[w], s, block));
  return sum;
}

// The rates of one open well as linear functions of its block's new pressure (see
// ImpesWellRates).
TLinearRates ImpesRatesOf(const TWell& well, double Sw, double p, double pNew) {
  const TControlKind control = ControlAt(well.Control, NSteps);
  TLinearRates r;
  if (control != TControlKind::kBhp) {  // a rate control: the rates do not depend on the new pressure
    const TWellRates fixed = WellRatesAt(well, control, well.Target, WellBlockAt(Sw, p));
    r.Oil = fixed.Oil;
    r.Water = fixed.Water;
    return r;
  }
  // rate = slope * (pNew - T): the drawdown at the new pressure, the mobility of the old state.
  const TWellRates onBhp = WellRatesAt(well, control, well.Target, WellBlockAt(Sw, p, pNew));
  if (onBhp.Backflow) return r;
  r.OilSlope = -onBhp.OilDBhp;
  r.WaterSlope = -onBhp.WaterDBhp;
  r.Oil = -r.OilSlope * well.Target;
  r.Water = -r.WaterSlope * well.Target;
  return r;
}

}  // namespace

// The wells are taken in their order, so that each block's sums are those of BlockRates to the
// last bit.
TBlockWellRates::TBlockWellRates(int s, const TVector& state)
    : slots_(static_cast<std::size_t>(NBlocks) + 1, -1) {
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    if (!IsOpenAt(well, well.I, well.J, s)) continue;
    const int n = BlockNumber(well.I, well.J);
    const std::size_t k = 2 * static_cast<std::size_t>(n);
    int& slot = slots_[static_cast<std::size_t>(n)];
    if (slot < 0) {
      slot = static_cast<int>(sums_.size());
      sums_.emplace_back();
    }
    AddBlockRates(sums_[static_cast<std::size_t>(slot)], OpenWellRates(well, s, WellBlockAt(state[k], state[k - 1])));
  }
}

const TWellRates* TBlockWellRates::Of(int block) const {
  const int slot = slots_[static_cast<std::size_t>(block)];
  return slot < 0 ? nullptr : &sums_[static_cast<std::size_t>(slot)];
}

TLinearRates ImpesWellRates(int i, int j, double Sw, double p, double pNew) {
  TLinearRates sum;
  for (const int w : OpenWellsOf(i, j, NSteps)) {
    const TLinearRates r = ImpesRatesOf(Wells[w], Sw, p, pNew);
    sum.OilSlope += r.OilSlope;
    sum.Oil += r.Oil;
    sum.WaterSlope += r.WaterSlope;
    sum.Water += r.Water;
  }
  return sum;
}

namespace {

// dWI/dk in direction dir (1 = x, otherwise y) of well w in block (i, j).
double WellIndexDPermDir(int i, int j, int w, int dir) {
  return dir == 1 ? WellIndexDPermX(i, j, w) : WellIndexDPermY(i, j, w);
}

// The rates of "BHP" well w at the bottom-hole pressure its results of step s record (none on
// backflow), and their derivatives.
TWellRates RecordedBhpRates(int w, int s, double Sw, double p) {
  return WellRatesAt(Wells[w], TControlKind::kBhp, Wells[w].BhpHist[s], WellBlockAt(Sw, p));
}

// ln(ro/Rw) + Skin of well w in a block with permeabilities kx, ky.
double RadiusLog(const TWell& well, double kx, double ky) {
  return std::log(EquivalentRadius(well, kx, ky) / well.Rw) + well.Skin;
}

}  // namespace

double OilRate(int i, int j, double Sw, double p) { return BlockRates(i, j, NSteps, Sw, p).Oil; }
double WaterRate(int i, int j, double Sw, double p) { return BlockRates(i, j, NSteps, Sw, p).Water; }

double OilRateDP(int i, int j, int s, double Sw, double p) { return BlockRates(i, j, s, Sw, p).OilDp; }
double WaterRateDP(int i, int j, int s, double Sw, double p) { return BlockRates(i, j, s, Sw, p).WaterDp; }
double OilRateDSw(int i, int j, int s, double Sw, double p) { return BlockRates(i, j, s, Sw, p).OilDSw; }
double WaterRateDSw(int i, int j, int s, double Sw, double p) {
  return BlockRates(i, j, s, Sw, p).WaterDSw;
}

double OilRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  double sum = 0.0;
  for (const int w : OpenBhpWellsOf(i, j, s, true))
    sum += WellIndexDPermDir(i, j, w, dir) * RecordedBhpRates(w, s, Sw, p).OilDWI;
  return sum;
}

double WaterRateDPerm(int i, int j, int s, double Sw, double p, int dir) {
  double sum = 0.0;
  for (const int w : OpenBhpWellsOf(i, j, s, false))
    sum += WellIndexDPermDir(i, j, w, dir) * RecordedBhpRates(w, s, Sw, p).WaterDWI;
  return sum;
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
