// Average pressure and material balance of a report step and of the whole run.
#pragma once

namespace palvane {

// Pore-volume-weighted average reservoir pressure.
double AveragePressure();
// OilMassBalance and WaterMassBalance of the report step; updates the field cumulatives.
void StepMaterialBalance();
// The material-balance figures of the whole run.
void GlobalMaterialBalance();

}  // namespace palvane
