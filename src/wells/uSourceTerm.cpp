#include "wells/uSourceTerm.h"

#include <cmath>
#include <string>
#include <vector>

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
std::vector<int> OpenWellsOf(const TCase& c, const TState& st, int i, int j, int s) {
  std::vector<int> wells;
  for (int w = 1; w <= c.NWells; ++w)
    if (IsOpenAt(st.Wells[w], i, j, s)) wells.push_back(w);
  return wells;
}

// The open "BHP" wells of block (i, j) at step s, producers only when asked.
std::vector<int> OpenBhpWellsOf(const TCase& c, const TState& st, int i, int j, int s, bool producersOnly) {
  std::vector<int> wells;
  for (const int w : OpenWellsOf(c, st, i, j, s)) {
    const TWell& well = st.Wells[w];
    if (ControlAt(well.Control, s) != TControlKind::kBhp) continue;
    if (producersOnly && well.Kind != TWellKind::kProducer) continue;
    wells.push_back(w);
  }
  return wells;
}

// The rates of an open well at step s, under the control of that step.
TWellRates OpenWellRates(const TCase& c, const TWell& well, int s, const TWellBlock& block) {
  return WellRatesAt(c, well, ControlAt(well.Control, s), well.Target, block);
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
TWellRates BlockRates(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p) {
  TWellRates sum;
  const TWellBlock block = WellBlockAt(c, Sw, p);
  for (const int w : OpenWellsOf(c, st, i, j, s)) AddBlockRates(sum, OpenWellRates(c, st.Wells[w], s, block));
  return sum;
}

// The rates of one open well as linear functions of its block's new pressure (see
// ImpesWellRates).
TLinearRates ImpesRatesOf(const TCase& c, const TWell& well, int s, double Sw, double p, double pNew) {
  const TControlKind control = ControlAt(well.Control, s);
  TLinearRates r;
  if (control != TControlKind::kBhp) {  // a rate control: the rates do not depend on the new pressure
    const TWellRates fixed = WellRatesAt(c, well, control, well.Target, WellBlockAt(c, Sw, p));
    r.Oil = fixed.Oil;
    r.Water = fixed.Water;
    return r;
  }
  // rate = slope * (pNew - T): the drawdown at the new pressure, the mobility of the old state.
  const TWellRates onBhp = WellRatesAt(c, well, control, well.Target, WellBlockAt(c, Sw, p, pNew));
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
TBlockWellRates::TBlockWellRates(const TCase& c, const TState& st, int s, const TVector& state)
    : slots_(static_cast<std::size_t>(c.NBlocks) + 1, -1) {
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = st.Wells[w];
    if (!IsOpenAt(well, well.I, well.J, s)) continue;
    const int n = BlockNumber(c, well.I, well.J);
    const std::size_t k = 2 * static_cast<std::size_t>(n);
    int& slot = slots_[static_cast<std::size_t>(n)];
    if (slot < 0) {
      slot = static_cast<int>(sums_.size());
      sums_.emplace_back();
    }
    AddBlockRates(sums_[static_cast<std::size_t>(slot)],
                  OpenWellRates(c, well, s, WellBlockAt(c, state[k], state[k - 1])));
  }
}

const TWellRates* TBlockWellRates::Of(int block) const {
  const int slot = slots_[static_cast<std::size_t>(block)];
  return slot < 0 ? nullptr : &sums_[static_cast<std::size_t>(slot)];
}

TLinearRates ImpesWellRates(const TCase& c, const TState& st, int i, int j, double Sw, double p, double pNew) {
  TLinearRates sum;
  for (const int w : OpenWellsOf(c, st, i, j, st.NSteps)) {
    const TLinearRates r = ImpesRatesOf(c, st.Wells[w], st.NSteps, Sw, p, pNew);
    sum.OilSlope += r.OilSlope;
    sum.Oil += r.Oil;
    sum.WaterSlope += r.WaterSlope;
    sum.Water += r.Water;
  }
  return sum;
}

namespace {

// dWI/dk in direction dir (1 = x, otherwise y) of well w in block (i, j).
double WellIndexDPermDir(const TCase& c, const TState& st, int i, int j, int w, int dir) {
  return dir == 1 ? WellIndexDPermX(c, st, i, j, w) : WellIndexDPermY(c, st, i, j, w);
}

// The rates of "BHP" well w at the bottom-hole pressure its results of step s record (none on
// backflow), and their derivatives.
TWellRates RecordedBhpRates(const TCase& c, const TState& st, int w, int s, double Sw, double p) {
  return WellRatesAt(c, st.Wells[w], TControlKind::kBhp, st.Wells[w].BhpHist[s], WellBlockAt(c, Sw, p));
}

// ln(ro/Rw) + Skin of well w in a block with permeabilities kx, ky.
double RadiusLog(const TCase& c, const TWell& well, double kx, double ky) {
  return std::log(EquivalentRadius(c, well, kx, ky) / well.Rw) + well.Skin;
}

}  // namespace

double OilRate(const TCase& c, const TState& st, int i, int j, double Sw, double p) {
  return BlockRates(c, st, i, j, st.NSteps, Sw, p).Oil;
}
double WaterRate(const TCase& c, const TState& st, int i, int j, double Sw, double p) {
  return BlockRates(c, st, i, j, st.NSteps, Sw, p).Water;
}

double OilRateDP(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p) {
  return BlockRates(c, st, i, j, s, Sw, p).OilDp;
}
double WaterRateDP(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p) {
  return BlockRates(c, st, i, j, s, Sw, p).WaterDp;
}
double OilRateDSw(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p) {
  return BlockRates(c, st, i, j, s, Sw, p).OilDSw;
}
double WaterRateDSw(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p) {
  return BlockRates(c, st, i, j, s, Sw, p).WaterDSw;
}

double OilRateDPerm(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p, int dir) {
  double sum = 0.0;
  for (const int w : OpenBhpWellsOf(c, st, i, j, s, true))
    sum += WellIndexDPermDir(c, st, i, j, w, dir) * RecordedBhpRates(c, st, w, s, Sw, p).OilDWI;
  return sum;
}

double WaterRateDPerm(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p, int dir) {
  double sum = 0.0;
  for (const int w : OpenBhpWellsOf(c, st, i, j, s, false))
    sum += WellIndexDPermDir(c, st, i, j, w, dir) * RecordedBhpRates(c, st, w, s, Sw, p).WaterDWI;
  return sum;
}

// The two partial derivatives below are exact for WellIndexOf, including the dependence of
// Peaceman's radius on kx/ky. Where WellIndexOf holds WI at 0 (a permeability <= 0) they are 0, and
// so they are for a well index that the deck gives (GivenWI), which no permeability changes.

double WellIndexDPermX(const TCase& c, const TState& st, int i, int j, int w) {
  const TWell& well = st.Wells[w];
  const double kx = c.PermX[i][j], ky = c.PermY[i][j];
  if (kx <= 0.0 || ky <= 0.0 || well.GivenWI > 0.0) return 0.0;
  const double h = c.Thickness, C = c.WellConst, L = RadiusLog(c, well, kx, ky);
  if (well.RoFactor > 0) return std::sqrt(ky / kx) * (h / (2.0 * C)) * (1.0 / L);
  const double A = c.Dy * c.Dy;
  return (std::sqrt(ky / kx) - (std::sqrt(ky * kx) * A / (ky * c.Dx * c.Dx + kx * A) -
                                std::sqrt(ky) / (std::sqrt(kx) + std::sqrt(ky))) /
                                   L) /
         L * h / (2.0 * C);
}

double WellIndexDPermY(const TCase& c, const TState& st, int i, int j, int w) {
  const TWell& well = st.Wells[w];
  const double kx = c.PermX[i][j], ky = c.PermY[i][j];
  if (kx <= 0.0 || ky <= 0.0 || well.GivenWI > 0.0) return 0.0;
  const double h = c.Thickness, C = c.WellConst, L = RadiusLog(c, well, kx, ky);
  if (well.RoFactor > 0) return std::sqrt(kx / ky) * (h / (2.0 * C)) * (1.0 / L);
  return (std::sqrt(kx / ky) + (std::sqrt(kx) * kx * c.Dy * c.Dy /
                                    (std::sqrt(ky) * ky * c.Dx * c.Dx + std::sqrt(ky) * kx * c.Dy * c.Dy) -
                                kx / (ky + std::sqrt(kx * ky))) /
                                   L) /
         L * h / (2.0 * C);
}

double WellIndexDPerm(const TCase& c, const TState& st, int w) {
  const TWell& well = st.Wells[w];
  // Peaceman's radius for kx = ky is 0.140365*sqrt(Dx^2 + Dy^2); WI/k is then independent of k.
  const double ro = well.RoFactor > 0 ? well.RoFactor * std::sqrt(c.Dx * c.Dy / kWellPi)
                                      : 0.140365 * c.Dx * std::sqrt(c.Dy * c.Dy / (c.Dx * c.Dx) + 1.0);
  return (1.0 / (std::log(ro / well.Rw) + well.Skin)) * c.Thickness / c.WellConst;
}

}  // namespace palvane
