// IMPES formulation: implicit pressure, explicit saturation.
#pragma once

#include "core/matrices.h"

namespace palvane {

// Advances the model by ReportStepSize.
void RunImpesReportStep();
// Upstream phase transmissibilities from Pressure and WaterSat.
void ComputePhaseTrans();
// Explicit water-saturation changes of every block from the new pressures.
void UpdateSaturations(const TVector& newPressure, TVector& dS);

}  // namespace palvane
