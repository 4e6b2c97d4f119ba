#include "wells/uUpdateVariables.h"

#include <cmath>
#include <iostream>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/uSourceTerm.h"

namespace palvane {

namespace {

// A warning goes to the report file first, then to the console; `lines` include the empty line
// that ends it.
void WriteWarning(const std::string& reportLines, const std::string& consoleLines) {
  OutFile << reportLines;
  std::cout << consoleLines;
}

void WriteWarning(const std::string& lines) { WriteWarning(lines, lines); }

std::string BackflowWarning(const std::string& name, const std::string& rateLine) {
  return "WARNING: Backflow detected for " + name + "\n" + rateLine + "\n\n";
}

// Rates (std vol/day) and bottom-hole pressure of an open producer at step n, from the state of
// its block at the new time level; then its cumulatives.
void ProducerResults(TWell& well, int n) {
  const double p = Pressure[well.I][well.J], Sw = WaterSat[well.I][well.J];
  const double T = well.Target, WI = well.WI;
  const double lo = OilRelPerm(Sw) * OilB(p) / OilVisc;
  const double lw = WaterRelPerm(Sw) * WaterB(p) / WaterVisc;
  const std::string& control = well.Control[n];
  if (control == "OPR" && lo <= kImmobileOil) {
    WriteWarning("WARNING: Oil rate specified for well " + well.Name + " but,\n" +
                 "         oil mobility is zero.\n" +
                 "         Well control was changed to Liquid rate.\n\n");
    well.OprHist[n] = 0.0;
    well.WprHist[n] = T;
    well.Control[n] = "LPR";  // Target is now read as a liquid rate; later steps inherit it
    well.LprHist[n] = T;
    well.BhpHist[n] = p - well.WprHist[n] / (WI * lw);
  } else if (control == "OPR") {
    well.OprHist[n] = T;
    well.WprHist[n] = (lw / lo) * T;
    well.LprHist[n] = well.OprHist[n] + well.WprHist[n];
    well.BhpHist[n] = p - well.OprHist[n] / (WI * lo);
  } else if (control == "LPR") {
    well.LprHist[n] = T;
    // A block without any mobile phase cannot share the liquid rate out (0/0): it gives nothing,
    // as in the source terms of the step.
    const bool mobile = lo + lw > 0.0;
    well.OprHist[n] = mobile ? lo * T / (lo + lw) : 0.0;
    well.WprHist[n] = mobile ? lw * T / (lo + lw) : 0.0;
    well.BhpHist[n] = p - T / ((lo + lw) * WI);
  } else if (control == "BHP") {
    well.BhpHist[n] = T;
    if (p >= T) {
      well.OprHist[n] = lo * WI * (p - T);
      well.WprHist[n] = lw * WI * (p - T);
      well.LprHist[n] = well.OprHist[n] + well.WprHist[n];
    } else {
      well.OprHist[n] = well.WprHist[n] = well.LprHist[n] = 0.0;
      WriteWarning(BackflowWarning(well.Name, "         The well rate was set to zero"));
    }
  }
  well.CumOil = well.CumOil + well.OprHist[n] * Dt;
  well.CumWater = well.CumWater + well.WprHist[n] * Dt;
}

// Injection rate (std vol/day, positive) and bottom-hole pressure of an open injector at step n;
// any control but "WIR" is a bottom-hole pressure. Then its cumulative injection.
void InjectorResults(TWell& well, int n) {
  const double p = Pressure[well.I][well.J], Sw = WaterSat[well.I][well.J];
  const double T = well.Target, WI = well.WI;
  // Total mobility of the block without b, 1/cp: the injected water displaces both phases.
  const double lt = WaterRelPerm(Sw) / WaterVisc + OilRelPerm(Sw) / OilVisc;
  const double bw = WaterB(p);
  if (well.Control[n] == "WIR") {
    well.WirHist[n] = T;
    well.BhpHist[n] = T / (bw * WI * lt) + p;
  } else {
    well.BhpHist[n] = T;
    if (T >= p) {
      well.WirHist[n] = bw * WI * lt * (T - p);
    } else {
      well.WirHist[n] = 0.0;
      // The console line carries a doubled T; the report file has the plain text.
      WriteWarning(BackflowWarning(well.Name, "         The well rate was set to zero"),
                   BackflowWarning(well.Name, "         TThe well rate was set to zero"));
    }
  }
  well.CumInj = well.CumInj + well.WirHist[n] * Dt;
}

bool IsOpen(const TWell& well, int n) {
  return n < static_cast<int>(well.Status.size()) && well.Status[n] == "OPEN";
}

// Whether the secondary control of `well` is violated by the results of step n. Only the one test
// that matches Control2 is made; an unknown secondary keyword is never violated.
bool SecondaryLimitViolated(const TWell& well, int n) {
  const std::string& limit = well.Control2;
  if (well.Kind == "Producer") {
    if (limit == "OPR") return well.OprHist[n] > well.Target2;
    if (limit == "LPR") return well.LprHist[n] > well.Target2;
    if (limit == "BHP") return well.BhpHist[n] < well.Target2;
    return false;
  }
  if (limit == "WIR") return well.WirHist[n] > well.Target2;
  if (limit == "BHP") return well.BhpHist[n] > well.Target2;
  return false;
}

}  // namespace

void ComputeWellResults() {
  const int n = NSteps;
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    if (!IsOpen(well, n)) continue;
    if (well.Kind == "Producer")
      ProducerResults(well, n);
    else
      InjectorResults(well, n);
  }
}

void CheckWellConstraints() {
  const int n = NSteps;
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    if (!IsOpen(well, n) || !SecondaryLimitViolated(well, n)) continue;
    // The violated limit becomes the primary control and the old primary control the limit. It
    // acts from the next step, which copies Control[n].
    const std::string violated = well.Control2;
    well.Control2 = well.Control[n];
    std::swap(well.Target, well.Target2);
    well.Control[n] = violated;
    WriteWarning("WARNING: Primary control of well " + well.Name + "\n" +
                 "         has changed for " + well.Control[n] + " = " +
                 FormatFixed(well.Target, 0, 2) + "\n\n");
    NextTStep = InitTStep;  // the following steps grow again from the initial size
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

void UpdateAfterStep() {
  CheckStateIsFinite();
  RefreshPressureDependentArrays();
  ComputeWellResults();
  RecordMonitors();
  CheckWellConstraints();
  PassAcceptedTimeStep();
}

void RecordMonitors() {
  for (int m = 1; m <= NMonitors; ++m) {
    TMonitor& monitor = Monitors[m];
    monitor.Values[NSteps] =
        monitor.Kind == "SW" ? WaterSat[monitor.I][monitor.J] : Pressure[monitor.I][monitor.J];
  }
}

}  // namespace palvane
