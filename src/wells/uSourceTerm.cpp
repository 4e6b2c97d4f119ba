#include "wells/uSourceTerm.h"

#include "core/uGlobalVariables.h"

namespace palvane {

namespace {
// Grows a per-step history to entries 0..n; existing entries keep their values.
template <class V>
void Extend(V& history, int n) {
  if (static_cast<int>(history.size()) < n + 1) history.resize(static_cast<std::size_t>(n) + 1);
}
}  // namespace

void SizeStepHistories(int n) {
  Extend(StepTimes, n);
  for (std::size_t w = 1; w < Wells.size(); ++w) {
    TWell& well = Wells[w];
    for (TStrVector* h : {&well.Control, &well.Status}) Extend(*h, n);
    for (TVector* h : {&well.LprHist, &well.OprHist, &well.WprHist, &well.WirHist, &well.BhpHist})
      Extend(*h, n);
  }
  for (std::size_t m = 1; m < Monitors.size(); ++m) Extend(Monitors[m].Values, n);
}

// Stand-ins until the well source terms are built.

double OilRate(int /*i*/, int /*j*/, double /*Sw*/, double /*p*/) { return 0.0; }
double WaterRate(int /*i*/, int /*j*/, double /*Sw*/, double /*p*/) { return 0.0; }
double OilRateDP(int /*i*/, int /*j*/, int /*s*/, double /*Sw*/, double /*p*/) { return 0.0; }
double WaterRateDP(int /*i*/, int /*j*/, int /*s*/, double /*Sw*/, double /*p*/) { return 0.0; }
double OilRateDSw(int /*i*/, int /*j*/, int /*s*/, double /*Sw*/, double /*p*/) { return 0.0; }
double WaterRateDSw(int /*i*/, int /*j*/, int /*s*/, double /*Sw*/, double /*p*/) { return 0.0; }
double OilRateDPerm(int /*i*/, int /*j*/, int /*s*/, double /*Sw*/, double /*p*/, int /*dir*/) { return 0.0; }
double WaterRateDPerm(int /*i*/, int /*j*/, int /*s*/, double /*Sw*/, double /*p*/, int /*dir*/) { return 0.0; }
double WellIndexDPermX(int /*i*/, int /*j*/, int /*w*/) { return 0.0; }
double WellIndexDPermY(int /*i*/, int /*j*/, int /*w*/) { return 0.0; }
double WellIndexDPerm(int /*w*/) { return 0.0; }

}  // namespace palvane
