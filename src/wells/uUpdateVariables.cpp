#include "wells/uUpdateVariables.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "core/uGlobalVariables.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/uSourceTerm.h"

namespace palvane {

namespace {

std::string BackflowWarning(const std::string& name, const std::string& rateLine) {
  return "WARNING: Backflow detected for " + name + "\n" + rateLine + "\n\n";
}

// A limit counts as violated only when it is exceeded by more than this fraction of its value, so
// that a well that has just switched onto a limit does not switch back on rounding.
constexpr double kLimitTolerance = 1e-3;

// The rates (std vol/day, positive for production and injection alike) and the bottom-hole
// pressure of one well under one control, at one block state.
struct TWellResult {
  double Opr = 0.0, Wpr = 0.0, Lpr = 0.0, Wir = 0.0, Bhp = 0.0;
  bool Backflow = false;      // a "BHP" well whose block is on the wrong side of its target
  bool ImmobileOil = false;   // an "OPR" producer without mobile oil: it runs on the liquid rate
};

TWellResult ProducerResult(const TWell& well, const std::string& control, const TWellBlockState& s) {
  const double p = s.Pressure, T = well.Target, WI = well.WI;
  const double lo = OilRelPerm(s.MobilitySw) * OilB(s.MobilityP) / OilVisc;
  const double lw = WaterRelPerm(s.MobilitySw) * WaterB(s.MobilityP) / WaterVisc;
  TWellResult r;
  if (control == "OPR" && lo <= kImmobileOil) {
    r.ImmobileOil = true;
    r.Wpr = T;
    r.Lpr = T;
    r.Bhp = p - r.Wpr / (WI * lw);
  } else if (control == "OPR") {
    r.Opr = T;
    r.Wpr = (lw / lo) * T;
    r.Lpr = r.Opr + r.Wpr;
    r.Bhp = p - r.Opr / (WI * lo);
  } else if (control == "LPR") {
    r.Lpr = T;
    // A block without any mobile phase cannot share the liquid rate out (0/0): it gives nothing,
    // as in the source terms of the step.
    const bool mobile = lo + lw > 0.0;
    r.Opr = mobile ? lo * T / (lo + lw) : 0.0;
    r.Wpr = mobile ? lw * T / (lo + lw) : 0.0;
    r.Bhp = p - T / ((lo + lw) * WI);
  } else if (control == "BHP") {
    r.Bhp = T;
    r.Backflow = p < T;
    if (!r.Backflow) {
      r.Opr = lo * WI * (p - T);
      r.Wpr = lw * WI * (p - T);
      r.Lpr = r.Opr + r.Wpr;
    }
  }
  return r;
}

// Any control but "WIR" is a bottom-hole pressure.
TWellResult InjectorResult(const TWell& well, const std::string& control, const TWellBlockState& s) {
  const double p = s.Pressure, T = well.Target, WI = well.WI;
  // Total mobility of the block without b, 1/cp: the injected water displaces both phases.
  const double lt = WaterRelPerm(s.MobilitySw) / WaterVisc + OilRelPerm(s.MobilitySw) / OilVisc;
  const double bw = WaterB(s.MobilityP);
  TWellResult r;
  if (control == "WIR") {
    r.Wir = T;
    r.Bhp = T / (bw * WI * lt) + p;
  } else {
    r.Bhp = T;
    r.Backflow = T < p;
    if (!r.Backflow) r.Wir = bw * WI * lt * (T - p);
  }
  return r;
}

TWellResult ResultOf(const TWell& well, const std::string& control, const TWellBlockState& s) {
  return well.Kind == "Producer" ? ProducerResult(well, control, s) : InjectorResult(well, control, s);
}

// Stores the result of step n in the histories, writes its warnings, advances the cumulatives.
void RecordResult(TWell& well, int n, const TWellResult& r) {
  if (well.Kind == "Producer") {
    if (r.ImmobileOil) {
      WriteWarning("WARNING: Oil rate specified for well " + well.Name + " but,\n" +
                   "         oil mobility is zero.\n" +
                   "         Well control was changed to Liquid rate.\n\n");
      well.Control[n] = "LPR";  // Target is now read as a liquid rate; later steps inherit it
    }
    if (well.Control[n] == "OPR" || well.Control[n] == "LPR" || well.Control[n] == "BHP") {
      well.OprHist[n] = r.Opr;
      well.WprHist[n] = r.Wpr;
      well.LprHist[n] = r.Lpr;
      well.BhpHist[n] = r.Bhp;
    }
    if (r.Backflow) WriteWarning(BackflowWarning(well.Name, "         The well rate was set to zero"));
    well.CumOil = well.CumOil + well.OprHist[n] * Dt;
    well.CumWater = well.CumWater + well.WprHist[n] * Dt;
    return;
  }
  well.WirHist[n] = r.Wir;
  well.BhpHist[n] = r.Bhp;
  // The console line carries a doubled T; the report file has the plain text.
  if (r.Backflow)
    WriteWarning(BackflowWarning(well.Name, "         The well rate was set to zero"),
                 BackflowWarning(well.Name, "         TThe well rate was set to zero"));
  well.CumInj = well.CumInj + well.WirHist[n] * Dt;
}

bool IsOpen(const TWell& well, int n) {
  return n < static_cast<int>(well.Status.size()) && well.Status[n] == "OPEN";
}

bool Exceeds(double value, double limit) { return value > limit + kLimitTolerance * std::fabs(limit); }

// Whether the secondary control of `well` is violated, beyond the tolerance, by result r. Only the
// one test that matches Control2 is made; an unknown secondary keyword is never violated.
bool SecondaryLimitViolated(const TWell& well, const TWellResult& r) {
  const std::string& limit = well.Control2;
  if (well.Kind == "Producer") {
    if (limit == "OPR") return Exceeds(r.Opr, well.Target2);
    if (limit == "LPR") return Exceeds(r.Lpr, well.Target2);
    if (limit == "BHP") return Exceeds(-r.Bhp, -well.Target2);
    return false;
  }
  if (limit == "WIR") return Exceeds(r.Wir, well.Target2);
  if (limit == "BHP") return Exceeds(r.Bhp, well.Target2);
  return false;
}

// The violated limit becomes the primary control of step n and the old primary control the limit.
void SwitchToLimit(TWell& well, int n) {
  const std::string violated = well.Control2;
  well.Control2 = well.Control[n];
  std::swap(well.Target, well.Target2);
  well.Control[n] = violated;
  WriteWarning("WARNING: Primary control of well " + well.Name + "\n" +
               "         has changed for " + well.Control[n] + " = " +
               FormatFixed(well.Target, 0, 2) + "\n\n");
  NextTStep = InitTStep;  // the following steps grow again from the initial size
}

}  // namespace

TWellBlockStates CurrentWellBlockStates() {
  TWellBlockStates states(static_cast<std::size_t>(NWells) + 1);
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    const double p = Pressure[well.I][well.J], sw = WaterSat[well.I][well.J];
    states[static_cast<std::size_t>(w)] = {sw, p, p};
  }
  return states;
}

void ComputeWellResults(const TWellBlockStates& states) {
  const int n = NSteps;
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    if (!IsOpen(well, n)) continue;
    RecordResult(well, n, ResultOf(well, well.Control[n], states[static_cast<std::size_t>(w)]));
    // A limit found violated afterwards rewrites Control[n] for the steps to come; the adjoint
    // differentiates the control the step was solved with.
    if (static_cast<int>(well.SolvedControl.size()) <= n) well.SolvedControl.resize(static_cast<std::size_t>(n) + 1);
    well.SolvedControl[n] = well.Control[n];
  }
}

void ComputeWellResults() { ComputeWellResults(CurrentWellBlockStates()); }

bool SwitchBindingControls(const TWellBlockStates& states) {
  const int n = NSteps;
  bool switched = false;
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    if (!IsOpen(well, n)) continue;
    const TWellResult r = ResultOf(well, well.Control[n], states[static_cast<std::size_t>(w)]);
    if (!SecondaryLimitViolated(well, r)) continue;
    SwitchToLimit(well, n);
    switched = true;
  }
  return switched;
}

void CheckWellConstraints() {
  const int n = NSteps;
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    if (!IsOpen(well, n)) continue;
    TWellResult r;
    r.Opr = well.OprHist[n];
    r.Lpr = well.LprHist[n];
    r.Wir = well.WirHist[n];
    r.Bhp = well.BhpHist[n];
    // It acts from the next step, which copies Control[n].
    if (SecondaryLimitViolated(well, r)) SwitchToLimit(well, n);
  }
}

void UnpackStateVec() {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      Pressure[i][j] = StateVec[2 * n - 1];
      WaterSat[i][j] = StateVec[2 * n];
    }
}

void ApplyImpesUpdate(const TVector& newPressure, const TVector& dS) {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      Pressure[i][j] = newPressure[n];
      WaterSat[i][j] = WaterSat[i][j] + dS[n];
    }
}

namespace {

// An accepted step that leaves a pressure or saturation that is not a finite number would go on to
// write NaN figures everywhere; the run stops here instead, naming the step and the block.
void CheckStateIsFinite() {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      if (std::isfinite(Pressure[i][j]) && std::isfinite(WaterSat[i][j])) continue;
      throw TRunError("time step " + std::to_string(NSteps) + " left block (" + std::to_string(i) +
                      "," + std::to_string(j) + ") with pressure " + std::to_string(Pressure[i][j]) +
                      " and water saturation " + std::to_string(WaterSat[i][j]) +
                      "; the run cannot go on");
    }
}

// Porosity and b at the new pressures; an array whose compressibility is not positive keeps the
// values the initial state gave it.
void RefreshPressureDependentArrays() {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const double p = Pressure[i][j];
      if (RockComp > 0) Poro[i][j] = (1.0 - RockComp * (PRefRock - p)) * PoroRef[i][j];
      if (OilComp > 0) BOil[i][j] = ((p - PStd) * OilComp + 1.0) * OilBStd;
      if (WaterComp > 0) BWater[i][j] = (WaterComp * (p - PStd) + 1.0) * WaterBStd;
    }
}

}  // namespace

void UpdateAfterStep(const TWellBlockStates& wellStates) {
  CheckStateIsFinite();
  RefreshPressureDependentArrays();
  ComputeWellResults(wellStates);
  RecordMonitors();
  CheckWellConstraints();
  PassAcceptedTimeStep();
}

void UpdateAfterStep() { UpdateAfterStep(CurrentWellBlockStates()); }

void RecordMonitors() {
  for (int m = 1; m <= NMonitors; ++m) {
    TMonitor& monitor = Monitors[m];
    monitor.Values[NSteps] =
        monitor.Kind == "SW" ? WaterSat[monitor.I][monitor.J] : Pressure[monitor.I][monitor.J];
  }
}

}  // namespace palvane
