/*
 * Sizes the arrays of a run's state and fills in its starting values from the case. BeginState
 * replaces the wells and monitors, so it has to come before the Size functions, which lengthen the
 * histories for later steps.
 */
#include "core/State.h"

namespace palvane {

namespace {
// Grows a per-step history to entries 0..n; existing entries keep their values.
template <class V>
void Extend(V& history, int n) {
  // Grows only: with n = 3 a history of 2 entries gets 4, and one of 10 stays as it is.
  if (static_cast<int>(history.size()) < n + 1) history.resize(static_cast<std::size_t>(n) + 1);
}
}  // namespace

void AllocateStateMaps(const TCase& c, TState& s) {
  for (TMatrix* map : {&s.Poro, &s.BOil, &s.BWater, &s.Pressure, &s.WaterSat, &s.TransOilX,
                       &s.TransWaterX, &s.TransOilY, &s.TransWaterY})
    DimMatrix(*map, c.Nx, c.Ny);
}

void BeginState(const TCase& c, TState& st) {
  AllocateStateMaps(c, st);
  st.Wells = c.Wells;
  st.Monitors = c.Monitors;
  st.MaxTStep = c.MaxTStep;
  st.NextTStep = c.InitTStep;
  Extend(st.StepTimes, 1);
}

void SizeWellHistories(TWell& well, int n) {
  for (TControlVector* h : {&well.Control, &well.SolvedControl}) Extend(*h, n);
  Extend(well.Status, n);
  for (TVector* h : {&well.LprHist, &well.OprHist, &well.WprHist, &well.WirHist, &well.BhpHist})
    Extend(*h, n);
}

void SizeStepHistories(TState& s, int n) {
  Extend(s.StepTimes, n);
  // Starts at 1 because element 0 is unused; an empty vector is passed over.
  for (std::size_t w = 1; w < s.Wells.size(); ++w) SizeWellHistories(s.Wells[w], n);
  for (std::size_t m = 1; m < s.Monitors.size(); ++m) Extend(s.Monitors[m].Values, n);
}

}  // namespace palvane
