// Well source terms: oil and water rates of the open wells of a block and their derivatives in
// block pressure, block saturation and permeability. Every open well of a block enters it: its
// rates and derivatives are the sums over those wells. Production is positive, injection
// negative; rates are standard volumes per day.
#pragma once

#include <vector>

#include "core/Case.h"
#include "core/State.h"
#include "core/Matrices.h"
#include "wells/WellModel.h"

namespace palvane {

// The rates and their derivatives in block pressure and saturation of the open wells of every
// block at one step, summed block by block, each open well evaluated once: what one Newton
// iteration's residual and Jacobian both take.
class TBlockWellRates {
 public:
  // The open wells of step s among the wells of `st`, at the blocks' states in `state`: the
  // pressure of block n at state[2n - 1], its water saturation at state[2n].
  TBlockWellRates(const TCase& c, const TState& st, int s, const TVector& state);
  // The sums of block n (Oil, Water and their Dp, DSw derivatives); null where no well is open.
  const TWellRates* Of(int block) const;

 private:
  std::vector<int> slots_;  // by block number: the entry of sums_, or -1
  std::vector<TWellRates> sums_;
};

// Oil rate of the open wells in block (i, j) at step NSteps. A "BHP" well whose block pressure is
// on the wrong side of its target has no rate and no derivatives (no crossflow).
double OilRate(const TCase& c, const TState& st, int i, int j, double Sw, double p);
// Water rate of the open wells in block (i, j) at step NSteps.
double WaterRate(const TCase& c, const TState& st, int i, int j, double Sw, double p);
// The rates of a well as linear functions of the new pressure p* of its block, std vol/day:
// oil = OilSlope * p* + Oil, water = WaterSlope * p* + Water.
struct TLinearRates {
  double OilSlope = 0.0, Oil = 0.0, WaterSlope = 0.0, Water = 0.0;
  double OilAt(double pNew) const { return OilSlope * pNew + Oil; }
  double WaterAt(double pNew) const { return WaterSlope * pNew + Water; }
};
// The rates an IMPES step applies in block (i, j): those of its open wells at step NSteps,
// with relative permeability and b at the start-of-step state (Sw, p). A "BHP" well's drawdown is
// taken at the new block pressure, which keeps the pressure equation stable for any step size; a
// "BHP" well whose block would be on the wrong side of its target at pNew has no rate.
TLinearRates ImpesWellRates(const TCase& c, const TState& st, int i, int j, double Sw, double p, double pNew);
// d(oil rate)/dp of the open wells in block (i, j) at step s.
double OilRateDP(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p);
// d(water rate)/dp.
double WaterRateDP(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p);
// d(oil rate)/dSw.
double OilRateDSw(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p);
// d(water rate)/dSw.
double WaterRateDSw(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p);
// d(oil rate)/d(permeability), dir = 1 for x, otherwise y: of the open "BHP" producers of block
// (i, j) at step s, through their well indices, at the bottom-hole pressures their results record.
double OilRateDPerm(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p, int dir);
// d(water rate)/d(permeability), of the open "BHP" wells (producers and injectors).
double WaterRateDPerm(const TCase& c, const TState& st, int i, int j, int s, double Sw, double p, int dir);
// dWI/dkx of well w in block (i, j).
double WellIndexDPermX(const TCase& c, const TState& st, int i, int j, int w);
// dWI/dky of well w in block (i, j).
double WellIndexDPermY(const TCase& c, const TState& st, int i, int j, int w);
// dWI/dk of well w for kx = ky = k.
double WellIndexDPerm(const TCase& c, const TState& st, int w);

}  // namespace palvane
