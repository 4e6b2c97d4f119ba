#include "history/NpvAdjoint.h"

#include <cmath>

#include "history/uAdjoint.h"
#include "history/uAdjointMatrix.h"
#include "implicit/NewtonLinearSystem.h"
#include "wells/WellModel.h"

namespace palvane {

namespace {

double StepLength(const TState& st, int n) { return st.StepTimes[n] - st.StepTimes[n - 1]; }

bool OpenAt(const TWell& well, int n) {
  return n < static_cast<int>(well.Status.size()) && well.Status[n] == "OPEN";
}

// The cash rate of a well from its oil and water rates (production positive, injection negative)
// or from their derivatives in one variable.
double CashRate(const TNpvPrices& prices, const TWell& well, double oil, double water) {
  if (well.Kind == TWellKind::kProducer) return prices.OilPrice * oil - prices.WaterProductionCost * water;
  return prices.WaterInjectionCost * water;  // water < 0: the cost of what is injected
}

// The well model at the well's block at step n with the control and target it was solved with.
TWellRates SolvedRates(const TCase& c, const TState& st, const TWell& well, int n, int& block) {
  block = BlockNumber(c, well.I, well.J);
  const TControlKind control = SolvedControlAt(well, n);
  const TWellBlock b = WellBlockAt(c, st.StateVec[2 * block], st.StateVec[2 * block - 1]);
  return WellRatesAt(c, well, control, SolvedTarget(well, control, n), b);
}

class TNpvSweepTerms : public TSweepTerms {
 public:
  TNpvSweepTerms(const TNpvPrices& prices, const std::vector<TNpvTarget>& targets)
      : prices_(prices), targets_(targets), gradient_(targets.size(), 0.0) {}

  void AddStateDerivs(const TCase& c, const TState& st, int n, TVector& dOdX) override {
    const double f = Weight(st, n);
    for (int w = 1; w <= c.NWells; ++w) {
      const TWell& well = st.Wells[w];
      if (!OpenAt(well, n)) continue;
      int k = 0;
      const TWellRates r = SolvedRates(c, st, well, n, k);
      dOdX[2 * k - 1] += f * CashRate(prices_, well, r.OilDp, r.WaterDp);
      dOdX[2 * k] += f * CashRate(prices_, well, r.OilDSw, r.WaterDSw);
    }
  }

  void TakeAdjoint(const TCase& c, TState& st, int n, const TVector&, const TVector& lambda) override {
    const double f = Weight(st, n);
    const double start = st.StepTimes[n - 1];
    for (std::size_t t = 0; t < targets_.size(); ++t) {
      const TNpvTarget& target = targets_[t];
      const TWell& well = st.Wells[target.Well];
      if (!InSpan(target, start) || !OpenAt(well, n) || SolvedControlAt(well, n) != target.Quantity) continue;
      int k = 0;
      const TWellRates r = SolvedRates(c, st, well, n, k);
      // The residual holds -rate in the block's oil (2k - 1) and water (2k) equations.
      gradient_[t] += f * CashRate(prices_, well, r.OilDTarget, r.WaterDTarget) -
                      (lambda[2 * k - 1] * r.OilDTarget + lambda[2 * k] * r.WaterDTarget);
    }
  }

  const std::vector<double>& Gradient() const { return gradient_; }

 private:
  double Weight(const TState& st, int n) const {
    return StepLength(st, n) * DiscountFactor(prices_.DiscountRate, st.StepTimes[n]);
  }
  // Whether a step that starts at day `start` lies in the target's interval; the steps end on the
  // report steps at which the intervals begin, so a small tolerance places every step.
  static bool InSpan(const TNpvTarget& target, double start) {
    const double tolerance = 1e-6 * std::max(1.0, target.StartDay);
    return start >= target.StartDay - tolerance && start < target.EndDay - tolerance;
  }

  const TNpvPrices& prices_;
  const std::vector<TNpvTarget>& targets_;
  std::vector<double> gradient_;
};

}  // namespace

double DiscountFactor(double rate, double days) { return std::pow(1.0 + rate, -days / 365.0); }

std::vector<double> StepCashFlows(const TCase& c, const TState& st, const TNpvPrices& prices) {
  std::vector<double> flows(static_cast<std::size_t>(st.NSteps) + 1, 0.0);
  for (int n = 1; n <= st.NSteps; ++n) {
    double rate = 0.0;
    for (int w = 1; w <= c.NWells; ++w) {
      const TWell& well = st.Wells[w];
      if (!OpenAt(well, n)) continue;
      if (well.Kind == TWellKind::kProducer)
        rate += prices.OilPrice * well.OprHist[n] - prices.WaterProductionCost * well.WprHist[n];
      else
        rate -= prices.WaterInjectionCost * well.WirHist[n];
    }
    flows[static_cast<std::size_t>(n)] = rate * StepLength(st, n) * DiscountFactor(prices.DiscountRate, st.StepTimes[n]);
  }
  return flows;
}

double RunNpv(const TCase& c, const TState& st, const TNpvPrices& prices) {
  double npv = 0.0;
  for (const double flow : StepCashFlows(c, st, prices)) npv += flow;
  return npv;
}

std::vector<double> NpvGradient(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward,
                                const TNpvPrices& prices, const std::vector<TNpvTarget>& targets) {
  TNpvSweepTerms terms(prices, targets);
  SweepBackward(c, st, files, forward, terms);
  return terms.Gradient();
}

}  // namespace palvane
