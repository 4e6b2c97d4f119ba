// The well model: the rates of one well at the state of its block, the control actually applied,
// whether its secondary limit binds, the bottom-hole pressure, and their derivatives in the block's
// pressure and saturation (and in the bottom-hole pressure where that is the control, and in the
// well index). Every user of well rates (the IMPES source terms, the Newton Jacobian, the well
// results, the control switches and the adjoint) goes through WellRatesAt.
#pragma once

#include <string>

#include "core/Case.h"

namespace palvane {

// Below this oil mobility (std vol/(res vol cp)) an "OPR" producer cannot be honoured, since its
// water rate divides by the oil mobility: the well runs on the liquid rate ("LPR") instead.
inline constexpr double kImmobileOil = 1e-10;

// A secondary limit counts as violated only when it is exceeded by more than this fraction of its
// value, so that a well that has just switched onto a limit does not switch back on rounding.
inline constexpr double kLimitTolerance = 1e-3;

// The state of a well's block: relative permeability and b at (Sw, MobilityP), the drawdown at
// Pressure. The fully implicit formulation takes both pressures from the same state; IMPES keeps
// the mobilities of the start of the step and takes the drawdown at the new pressure.
struct TWellBlock {
  double Sw = 0.0, MobilityP = 0.0, Pressure = 0.0;
  double kro = 0.0, krw = 0.0, dkro = 0.0, dkrw = 0.0;  // relative permeabilities, d/dSw
  double ko = 0.0, kw = 0.0;                            // kr/viscosity, 1/cp
  double bo = 0.0, bw = 0.0, dbo = 0.0, dbw = 0.0;      // reciprocal FVFs and their p derivatives
  double lo = 0.0, lw = 0.0, lt = 0.0;  // ko*bo, kw*bw and their sum: standard-volume mobilities
};

// The block state with mobilities at (sw, mobilityP) and the drawdown at pressure, in the fluid of
// case c.
TWellBlock WellBlockAt(const TCase& c, double sw, double mobilityP, double pressure);
// The block state with mobilities and drawdown at the same pressure p.
inline TWellBlock WellBlockAt(const TCase& c, double sw, double p) { return WellBlockAt(c, sw, p, p); }

// The rates of one well, std vol/day, production positive and injection negative, with the
// bottom-hole pressure (psi or kgf/cm2) and the derivatives. Derivatives in p move the mobility
// pressure and the drawdown pressure together (they are exact where the two are the same).
struct TWellRates {
  // The control applied: the given one, or "LPR" for immobile oil.
  TControlKind Control = TControlKind::kNone;
  bool Backflow = false;       // a "BHP" well whose block is on the wrong side of its target
  bool ImmobileOil = false;    // an "OPR" producer without mobile oil, run on the liquid rate
  bool LimitViolated = false;  // the rates break the well's secondary limit: it binds instead
  double Oil = 0.0, Water = 0.0, Bhp = 0.0;
  double Liquid = 0.0;  // a producer's oil + water; on "LPR" the target itself
  double OilDp = 0.0, OilDSw = 0.0, WaterDp = 0.0, WaterDSw = 0.0;
  double BhpDp = 0.0, BhpDSw = 0.0;       // of a rate-controlled well's bottom-hole pressure
  double OilDBhp = 0.0, WaterDBhp = 0.0;  // of the rates of a "BHP" well in its target
  double OilDWI = 0.0, WaterDWI = 0.0, BhpDWI = 0.0;  // in the well index
  double OilDTarget = 0.0, WaterDTarget = 0.0;        // of the rates in the control's target
};

// What a secondary limit is tested on: rates positive for production and injection alike,
// std vol/day, and the bottom-hole pressure.
struct TLimitedQuantities {
  double Oil = 0.0, Liquid = 0.0, Injected = 0.0, Bhp = 0.0;
};

// Whether q breaks the secondary limit of `well` (Control2, Target2) by more than kLimitTolerance.
// A producer's limit is a maximum "OPR" or "LPR" or a minimum "BHP", an injector's a maximum "WIR"
// or a maximum "BHP"; only the test that matches Control2 is made, and any other keyword holds.
bool SecondaryLimitViolated(const TWell& well, const TLimitedQuantities& q);

// The rates of `well` (its Kind and WI) under `control` with `target` (a rate, std vol/day, or a
// bottom-hole pressure) at block state b, with the viscosities of case c. A producer follows "OPR", "LPR" or "BHP", an injector
// "WIR" or "BHP"; any other control (kNone, or one of the other kind) gives no rate. A "BHP" well
// on the wrong side of its target has no rate (no crossflow); a block without any mobile phase
// cannot share a liquid rate out.
// LimitViolated tells whether these rates break the well's secondary limit, so that the caller
// switches the well onto it (the rates stay those of the control applied).
TWellRates WellRatesAt(const TCase& c, const TWell& well, TControlKind control, double target,
                       const TWellBlock& b);

}  // namespace palvane
