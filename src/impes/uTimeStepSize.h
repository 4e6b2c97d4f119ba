// Time-step size control of both formulations, and the IMPES change limits.
#pragma once

#include "core/matrices.h"

namespace palvane {

// Sets Dt for the next time step and advances the growing ceiling NextTStep.
void NextTimeStep();
// Stretches or cuts Dt so that a step starting `elapsed` days into the report step ends exactly on
// the report time whenever it would otherwise leave a remainder shorter than MinTStep.
void EndStepOnReportTime(double elapsed);
// Time-step bound of the open injectors' throughput, days.
double ImpesStepLimit();
// Sets MaxDP and MaxDSw; true when either exceeds DPMax or DSMax.
bool ImpesChangeTooLarge(const TVector& newPressure, const TVector& dS);

}  // namespace palvane
