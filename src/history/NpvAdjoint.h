// The net present value of a run and its gradient with respect to the targets of well controls,
// by one backward sweep of the Newton equations with the NPV's own right-hand side.
//
// NPV = sum over time steps n of f_n (oil price x oil produced - water cost x water produced -
// injection cost x water injected), f_n = dt_n (1 + d)^(-t_n/365), t_n the end of step n in days,
// the rates those of the step's well results. A target enters step n through the rates of its
// well (directly, and through the residual's well term, which the adjoint vector weighs) only when
// the well was solved with that control at step n: on its limit the target has no effect.
#pragma once

#include <vector>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"

namespace palvane {

class TNewtonWorkspace;

struct TNpvPrices {
  double OilPrice = 0.0, WaterProductionCost = 0.0, WaterInjectionCost = 0.0;
  double DiscountRate = 0.0;  // per year
};

// One target of the plan: the control `Quantity` of well `Well` over the time steps that start in
// [StartDay, EndDay).
struct TNpvTarget {
  int Well = 0;
  TControlKind Quantity = TControlKind::kNone;
  double StartDay = 0.0, EndDay = 0.0;
};

// (1 + rate)^(-days/365).
double DiscountFactor(double rate, double days);
// The discounted cash flow of each time step 1..NSteps (entry 0 is 0), from the well results.
std::vector<double> StepCashFlows(const TCase& c, const TState& st, const TNpvPrices& prices);
// Their sum: the NPV of the run.
double RunNpv(const TCase& c, const TState& st, const TNpvPrices& prices);
// dNPV/d(target) for each of `targets`, by one backward sweep over the forward run's state files
// (see SweepBackward); `forward` is released first.
std::vector<double> NpvGradient(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward,
                                const TNpvPrices& prices, const std::vector<TNpvTarget>& targets);

}  // namespace palvane
