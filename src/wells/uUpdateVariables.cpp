#include "wells/uUpdateVariables.h"

#include <cmath>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/Warnings.h"
#include "core/uGlobalVariables.h"
#include "wells/WellModel.h"

namespace palvane {

namespace {

std::string BackflowWarning(const std::string& name, const std::string& rateLine) {
  return "WARNING: Backflow detected for " + name + "\n" + rateLine + "\n\n";
}

// The rates of one well under its control of the step, at one block state. An injector's results
// take any control but "WIR" as a bottom-hole pressure.
TWellRates StepRates(const TWell& well, TControlKind control, double target,
                     const TWellBlock& b) {
  const bool asGiven = well.Kind == TWellKind::kProducer || control == TControlKind::kWir;
  return WellRatesAt(well, asGiven ? control : TControlKind::kBhp, target, b);
}

TWellRates StepRates(const TWell& well, TControlKind control, const TWellBlock& b) {
  return StepRates(well, control, well.Target, b);
}

// Stores the rates of step n in the histories (positive for production and injection alike),
// writes their warnings, advances the cumulatives.
void RecordResult(TWell& well, int n, const TWellRates& r) {
  if (well.Kind == TWellKind::kProducer) {
    if (r.ImmobileOil) {
      WriteWarning("WARNING: Oil rate specified for well " + well.Name + " but,\n" +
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
    if (r.Backflow) WriteWarning(BackflowWarning(well.Name, "         The well rate was set to zero"));
    well.CumOil = well.CumOil + well.OprHist[n] * Dt;
    well.CumWater = well.CumWater + well.WprHist[n] * Dt;
    return;
  }
  well.WirHist[n] = 0.0 - r.Water;  // no rate stays +0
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

// The violated limit becomes the primary control of step n and the old primary control the limit.
void SwitchToLimit(TWell& well, int n) {
  const TControlKind violated = well.Control2;
  well.Control2 = well.Control[n];
  std::swap(well.Target, well.Target2);
  well.Control[n] = violated;
  ++well.LimitSwitches;
  WriteWarning("WARNING: Primary control of well " + well.Name + "\n" +
               "         has changed for " + ControlWord(well.Control[n]) + " = " +
               FormatFixed(well.Target, 0, 2) + "\n\n");
  NextTStep = InitTStep;  // the following steps grow again from the initial size
}

}  // namespace

TWellBlockStates CurrentWellBlockStates() {
  TWellBlockStates states(static_cast<std::size_t>(NWells) + 1);
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    const double p = Pressure[well.I][well.J], sw = WaterSat[well.I][well.J];
    states[static_cast<std::size_t>(w)] = WellBlockAt(sw, p);
  }
  return states;
}

TWellRates BindingControlRates(const TWell& well, int n, const TWellBlock& b) {
  const TWellRates primary = StepRates(well, well.Control[static_cast<std::size_t>(n)], b);
  if (!primary.LimitViolated) return primary;
  return StepRates(well, well.Control2, well.Target2, b);
}

void ComputeWellResults(const TWellBlockStates& states) {
  const int n = NSteps;
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    if (!IsOpen(well, n)) continue;
    RecordResult(well, n, StepRates(well, well.Control[n], states[static_cast<std::size_t>(w)]));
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
    if (!StepRates(well, well.Control[n], states[static_cast<std::size_t>(w)]).LimitViolated) continue;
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
    const TLimitedQuantities results{well.OprHist[n], well.LprHist[n], well.WirHist[n], well.BhpHist[n]};
    // It acts from the next step, which copies Control[n].
    if (SecondaryLimitViolated(well, results)) SwitchToLimit(well, n);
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
