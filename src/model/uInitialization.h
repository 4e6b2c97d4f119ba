// Initial state: pressures, saturations, StateVec, porosity and b arrays, and the initial
// oil and water in place.
#pragma once

namespace palvane {

// Oil and water in place, standard volumes.
struct TInPlace {
  double Oil = 0.0, Water = 0.0;
};

// Moves PInit and SwInit into Pressure, WaterSat and StateVec and fills Poro, BOil, BWater and the
// in-place totals.
void InitializeState();
// The oil and water in place now: sums of b * phi * S * BulkVolume over all blocks (null blocks
// take part with their tiny porosity), with the arrays BOil, BWater, Poro and WaterSat as they are.
TInPlace InPlaceVolumes();

}  // namespace palvane
