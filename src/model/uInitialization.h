// Initial state: pressures, saturations, StateVec, porosity and b arrays, and the initial
// oil and water in place.
#pragma once

#include "core/Case.h"
#include "core/State.h"

namespace palvane {

// Oil and water in place, standard volumes.
struct TInPlace {
  double Oil = 0.0, Water = 0.0;
};

// Begins the run's state from the case (BeginState: its maps, wells, monitors and time steps),
// copies PInit and SwInit into Pressure, WaterSat and StateVec and fills Poro, BOil, BWater and
// the in-place totals. The case's fluid derivatives (ComputeFluidDerivatives) are known before.
void InitializeState(const TCase& c, TState& st);
// Releases PInit and SwInit, which no state needs once it has begun.
void ReleaseInitialMaps(TCase& c);
// The oil and water in place now: sums of b * phi * S * BulkVolume over all blocks (null blocks
// take part with their tiny porosity), with the arrays BOil, BWater, Poro and WaterSat as they are.
TInPlace InPlaceVolumes(const TCase& c, const TState& st);

}  // namespace palvane
