// Average pressure and material balance of a report step and of the whole run.
#pragma once

namespace palvane {

// Pore-volume-weighted average reservoir pressure.
double AveragePressure();
// OilMassBalance and WaterMassBalance of the report step; updates the field cumulatives.
void StepMaterialBalance();
// The material-balance figures of the whole run.
void GlobalMaterialBalance();
// The end of a report step in both formulations: AvgPressure, the step's material balance, and
// these figures in the debug file when it is on.
void FinishReportStep();

}  // namespace palvane
