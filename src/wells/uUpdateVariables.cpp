#include "wells/uUpdateVariables.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "wells/WellModel.h"

namespace palvane {

namespace {

std::string BackflowWarning(const std::string& name, const std::string& rateLine) {
  return "WARNING: Backflow detected for " + name + "\n" + rateLine + "\n\n";
}

// The rates of one well under its control of the step, at one block state. An injector's results
// take any control but "WIR" as a bottom-hole pressure.
TWellRates StepRates(const TCase& c, const TWell& well, TControlKind control, double target,
                     const TWellBlock& b) {
  const bool asGiven = well.Kind == TWellKind::kProducer || control == TControlKind::kWir;
  return WellRatesAt(c, well, asGiven ? control : TControlKind::kBhp, target, b);
}

TWellRates StepRates(const TCase& c, const TWell& well, TControlKind control, const TWellBlock& b) {
  return StepRates(c, well, control, well.Target, b);
}

// Stores the rates of step n, of length dt, in the histories (positive for production and injection
// alike), writes their warnings, advances the cumulatives.
void RecordResult(TRunFiles& files, TWell& well, int n, double dt, const TWellRates& r) {
  if (well.Kind == TWellKind::kProducer) {
    if (r.ImmobileOil) {
      WriteWarning(files, "WARNING: Oil rate specified for well " + well.Name + " but,\n" +
                   "         oil mobility is zero.\n" +
                   "         Well control was changed to Liquid rate.\n\n");
      well.Control[n] = TControlKind::kLpr;  // Target is now read as a liquid rate; later steps inherit it
    }
    if (well.Control[n] != TControlKind::kNone && well.Control[n] != TControlKind::kWir) {
      well.OprHist[n] = r.Oil;
      well.WprHist[n] = r.Water;
      well.LprHist[n] = r.Liquid;
      well.BhpHist[n] = r.Bhp;
    }
    if (r.Backflow) WriteWarning(files, BackflowWarning(well.Name, "         The well rate was set to zero"));
    well.CumOil = well.CumOil + well.OprHist[n] * dt;
    well.CumWater = well.CumWater + well.WprHist[n] * dt;
    return;
  }
  well.WirHist[n] = 0.0 - r.Water;  // no rate stays +0
  well.BhpHist[n] = r.Bhp;
  // The console line carries a doubled T; the report file has the plain text.
  if (r.Backflow)
    WriteWarning(files, BackflowWarning(well.Name, "         The well rate was set to zero"),
                 BackflowWarning(well.Name, "         TThe well rate was set to zero"));
  well.CumInj = well.CumInj + well.WirHist[n] * dt;
}

bool IsOpen(const TWell& well, int n) {
  return n < static_cast<int>(well.Status.size()) && well.Status[n] == "OPEN";
}

// The violated limit becomes the primary control of step n and the old primary control the limit.
void SwitchToLimit(const TCase& c, TState& st, TRunFiles& files, TWell& well, int n) {
  const TControlKind violated = well.Control2;
  well.Control2 = well.Control[n];
  std::swap(well.Target, well.Target2);
  well.Control[n] = violated;
  ++well.LimitSwitches;
  WriteWarning(files, "WARNING: Primary control of well " + well.Name + "\n" +
               "         has changed for " + ControlWord(well.Control[n]) + " = " +
               FormatFixed(well.Target, 0, 2) + "\n\n");
  st.NextTStep = c.InitTStep;  // the following steps grow again from the initial size
}

}  // namespace

TWellBlockStates CurrentWellBlockStates(const TCase& c, const TState& st) {
  TWellBlockStates states(static_cast<std::size_t>(c.NWells) + 1);
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = st.Wells[w];
    const double p = st.Pressure[well.I][well.J], sw = st.WaterSat[well.I][well.J];
    states[static_cast<std::size_t>(w)] = WellBlockAt(c, sw, p);
  }
  return states;
}

TWellRates BindingControlRates(const TCase& c, const TWell& well, int n, const TWellBlock& b) {
  const TWellRates primary = StepRates(c, well, well.Control[static_cast<std::size_t>(n)], b);
  if (!primary.LimitViolated) return primary;
  return StepRates(c, well, well.Control2, well.Target2, b);
}

void ComputeWellResults(const TCase& c, TState& st, TRunFiles& files, const TWellBlockStates& states) {
  const int n = st.NSteps;
  for (int w = 1; w <= c.NWells; ++w) {
    TWell& well = st.Wells[w];
    if (!IsOpen(well, n)) continue;
    RecordResult(files, well, n, st.Dt, StepRates(c, well, well.Control[n], states[static_cast<std::size_t>(w)]));
    // A limit found violated afterwards rewrites Control[n] for the steps to come; the adjoint
    // differentiates the control the step was solved with.
    if (static_cast<int>(well.SolvedControl.size()) <= n) well.SolvedControl.resize(static_cast<std::size_t>(n) + 1);
    well.SolvedControl[n] = well.Control[n];
  }
}

void ComputeWellResults(const TCase& c, TState& st, TRunFiles& files) { ComputeWellResults(c, st, files, CurrentWellBlockStates(c, st)); }

bool SwitchBindingControls(const TCase& c, TState& st, TRunFiles& files, const TWellBlockStates& states) {
  const int n = st.NSteps;
  bool switched = false;
  for (int w = 1; w <= c.NWells; ++w) {
    TWell& well = st.Wells[w];
    if (!IsOpen(well, n)) continue;
    if (!StepRates(c, well, well.Control[n], states[static_cast<std::size_t>(w)]).LimitViolated) continue;
    SwitchToLimit(c, st, files, well, n);
    switched = true;
  }
  return switched;
}

void CheckWellConstraints(const TCase& c, TState& st, TRunFiles& files) {
  const int n = st.NSteps;
  for (int w = 1; w <= c.NWells; ++w) {
    TWell& well = st.Wells[w];
    if (!IsOpen(well, n)) continue;
    const TLimitedQuantities results{well.OprHist[n], well.LprHist[n], well.WirHist[n], well.BhpHist[n]};
    // It acts from the next step, which copies Control[n].
    if (SecondaryLimitViolated(well, results)) SwitchToLimit(c, st, files, well, n);
  }
}

void UnpackStateVec(const TCase& c, TState& st) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      st.Pressure[i][j] = st.StateVec[2 * n - 1];
      st.WaterSat[i][j] = st.StateVec[2 * n];
    }
}

void ApplyImpesUpdate(const TCase& c, TState& st, const TVector& newPressure, const TVector& dS) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      st.Pressure[i][j] = newPressure[n];
      st.WaterSat[i][j] = st.WaterSat[i][j] + dS[n];
    }
}

namespace {

// An accepted step that leaves a pressure or saturation that is not a finite number would go on to
// write NaN figures everywhere; the run stops here instead, naming the step and the block.
void CheckStateIsFinite(const TCase& c, const TState& st) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      if (std::isfinite(st.Pressure[i][j]) && std::isfinite(st.WaterSat[i][j])) continue;
      throw TRunError("time step " + std::to_string(st.NSteps) + " left block (" + std::to_string(i) +
                      "," + std::to_string(j) + ") with pressure " + std::to_string(st.Pressure[i][j]) +
                      " and water saturation " + std::to_string(st.WaterSat[i][j]) +
                      "; the run cannot go on");
    }
}

// Porosity and b at the new pressures; an array whose compressibility is not positive keeps the
// values the initial state gave it.
void RefreshPressureDependentArrays(const TCase& c, TState& st) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const double p = st.Pressure[i][j];
      if (c.RockComp > 0) st.Poro[i][j] = (1.0 - c.RockComp * (c.PRefRock - p)) * c.PoroRef[i][j];
      if (c.OilComp > 0) st.BOil[i][j] = ((p - c.PStd) * c.OilComp + 1.0) * c.OilBStd;
      if (c.WaterComp > 0) st.BWater[i][j] = (c.WaterComp * (p - c.PStd) + 1.0) * c.WaterBStd;
    }
}

}  // namespace

void UpdateAfterStep(const TCase& c, TState& st, TRunFiles& files, const TWellBlockStates& wellStates) {
  CheckStateIsFinite(c, st);
  RefreshPressureDependentArrays(c, st);
  ComputeWellResults(c, st, files, wellStates);
  RecordMonitors(c, st);
  CheckWellConstraints(c, st, files);
  files.Control.PassAcceptedTimeStep();
}

void UpdateAfterStep(const TCase& c, TState& st, TRunFiles& files) { UpdateAfterStep(c, st, files, CurrentWellBlockStates(c, st)); }

void RecordMonitors(const TCase& c, TState& st) {
  for (int m = 1; m <= c.NMonitors; ++m) {
    TMonitor& monitor = st.Monitors[m];
    monitor.Values[st.NSteps] =
        monitor.Kind == "SW" ? st.WaterSat[monitor.I][monitor.J] : st.Pressure[monitor.I][monitor.J];
  }
}

}  // namespace palvane
