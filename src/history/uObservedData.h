// Observed data of history matching, their perturbation and the objective function.
#pragma once

#include <string>

namespace palvane {

// Reads the observed-data file and perturbs the observations when asked.
void ReadObservedData(const std::string& fileName);
// The first well named like series j, or 0.
int ObsWellWellIndex(int j);
// The smallest step n with |StepTimes[n] - t| < 0.01, or 0.
int StepOfTime(double t);
// The smallest record i with |ObsData[i].Time - StepTimes[n]| < 0.01, or 0.
int ObsTimeOfStep(int n);
// The simulated value of series j at step n.
double SimulatedValue(int j, int n);
// The weighted least-squares misfit in its three variants and the count of active data.
void ComputeObjectiveFunction(double& ObjDamp, double& ObjNoDamp, double& ObjTrue, int& NData);

}  // namespace palvane
