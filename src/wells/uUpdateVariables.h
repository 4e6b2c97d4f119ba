// Well results after a time step, control checks, and the state update both formulations share.
#pragma once

#include "core/matrices.h"

namespace palvane {

// Rates, bottom-hole pressures and cumulatives of step NSteps for every open well, with the
// zero-oil-mobility switch and the backflow handling.
void ComputeWellResults();
// Exchanges primary and secondary controls of every open well whose secondary limit is violated.
void CheckWellConstraints();
// Pressure and WaterSat from StateVec.
void UnpackStateVec();
// Pressure := new pressures, WaterSat += dS (both by block number).
void ApplyImpesUpdate(const TVector& newPressure, const TVector& dS);
// After an accepted time step: porosity and b arrays, well results, monitors, control checks,
// then the announcement that the step is done (the summary files write their row).
void UpdateAfterStep();
// Values[NSteps] of every monitor: its block's saturation ("SW") or pressure.
void RecordMonitors();

}  // namespace palvane
