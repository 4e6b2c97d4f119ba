#include "wells/uUpdateVariables.h"

#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/uGlobalVariables.h"

namespace palvane {

// Stand-ins until the well results are built.

void ComputeWellResults() {}
void CheckWellConstraints() {}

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
}

void RecordMonitors() {
  for (int m = 1; m <= NMonitors; ++m) {
    TMonitor& monitor = Monitors[m];
    monitor.Values[NSteps] =
        monitor.Kind == "SW" ? WaterSat[monitor.I][monitor.J] : Pressure[monitor.I][monitor.J];
  }
}

}  // namespace palvane
