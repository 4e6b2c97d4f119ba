// IMPES formulation: implicit pressure, explicit saturation.
#pragma once

#include "core/matrices.h"

namespace palvane {

// Advances the model by ReportStepSize.
void RunImpesReportStep();
// Upstream phase transmissibilities from Pressure and WaterSat.
void ComputePhaseTrans();
// Explicit water-saturation changes of every block from the new pressures: each block's water
// balance solved for its new saturation, with pore volume and b at the new pressure, so that the
// water in place changes by exactly what the faces and the wells moved. Saturations are not
// clipped.
void UpdateSaturations(const TVector& newPressure, TVector& dS);

}  // namespace palvane
