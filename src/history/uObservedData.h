// Observed data of history matching, their perturbation and the objective function.
//
// The observed-data file names the observed series (well rates and bottom-hole pressures, and
// monitored block pressures and saturations) and gives, at each observation time, an active flag,
// the observed value and its standard deviation for every series. The objective is the weighted
// least-squares misfit 1/2 sum ((simulated - data) / (DampFactor * sigma))^2 over the active data.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/InputFile.h"
#include "core/RunFiles.h"
#include "core/State.h"

namespace palvane {

// Reads the observed-data file `fileName` (already prefixed with WorkDir) into the case's
// ObsWells and ObsData (with NObsWells, NObsTimes, DampFactor, PerturbObs and the seeds), and
// perturbs the observations when the file asks for it. A well series takes the block of the first
// of `wells` with its name. A file that cannot be opened is an input error of the deck's line
// that names it; malformed input raises an input error naming the observed-data file and its line.
void ReadObservedData(TCase& c, const std::vector<TWell>& wells, const std::string& fileName);
// The first well of the state named like series j, or 0.
int ObsWellWellIndex(const TCase& c, const TState& st, int j);
// The first monitor of the state whose label Kind[I,J] equals the name of monitor series j, or 0
// (also for a well series).
int ObsWellMonitorIndex(const TCase& c, const TState& st, int j);
// The smallest step n in 1..NSteps with |StepTimes[n] - t| < 0.01, or 0.
int StepOfTime(const TState& st, double t);
// The smallest record i in 1..NObsTimes with |ObsData[i].Time - StepTimes[n]| < 0.01, or 0.
int ObsTimeOfStep(const TCase& c, const TState& st, int n);
// The simulated value of series j at the end of time step n, from the state's well histories and
// monitor values (0 when nothing matches the series).
double SimulatedValue(const TCase& c, const TState& st, int j, int n);
// The weighted least-squares misfit in its three variants (with the damp factor, without it, and
// against the unperturbed observations) and the count of active data.
void ComputeObjectiveFunction(const TCase& c, const TState& st, TRunFiles& files, double& ObjDamp, double& ObjNoDamp,
                              double& ObjTrue, int& NData);

}  // namespace palvane
