// Initial state: pressures, saturations, StateVec, porosity and b arrays, and the initial
// oil and water in place.
#pragma once

namespace palvane {

// Moves PInit and SwInit into Pressure, WaterSat and StateVec and fills Poro, BOil, BWater and the
// in-place totals.
void InitializeState();

}  // namespace palvane
