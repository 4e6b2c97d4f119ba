#include "stepping/uTimeStepSize.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "wells/uSourceTerm.h"

namespace palvane {

namespace {
// Time steps grow by 10 % per step, and so does their ceiling.
constexpr double kGrowth = 1.1;
// An observation within this many days of a step's end is compared with that step's state.
constexpr double kObservationTolerance = 0.01;
// A water saturation this far outside [0, 1] is rounding, not an impossible state.
constexpr double kSaturationRounding = 1e-6;

// A value in a message: seven significant digits, and "nan" or "inf" as they are.
std::string Readable(double value) {
  std::ostringstream text;
  text << std::setprecision(7) << value;
  return text.str();
}

// An open injector that injected in the last completed step.
bool IsInjectingInjector(const TWell& well) {
  return well.Kind == TWellKind::kInjector && well.Status[NSteps] == "OPEN" &&
         well.WirHist[NSteps] > 0.0;
}

// The time since the start of the run at which the coming time step starts, days.
double StepStartTime() {
  return NSteps >= 0 && NSteps < static_cast<int>(StepTimes.size()) ? StepTimes[NSteps] : 0.0;
}
}  // namespace

// Dt = max(MinTStep, min(1.1 * Dt, NextTStep capped at MaxTStep, IMPES limit, ReportStepSize)),
// days; the ceiling NextTStep grows by 10 % per call.
void NextTimeStep() {
  // A largest or first time step that is not positive would pin every step at MinTStep, which for
  // a small MinTStep is a run that never ends; refuse it rather than crawl.
  if (!(MaxTStep > 0.0) || !(NextTStep > 0.0))
    throw TRunError("time step " + FormatInt(NSteps + 1) + ": the largest time step (" +
                    FormatFixed(MaxTStep, 0, 6) + " days) and the first time step (" +
                    FormatFixed(NextTStep, 0, 6) + " days) must be positive");
  Dt = Dt * kGrowth;
  if (NextTStep > MaxTStep) NextTStep = MaxTStep;
  if (NextTStep < Dt) Dt = NextTStep;
  NextTStep = NextTStep * kGrowth;
  if (Method == TFormulation::kImpes) {
    const double limit = ImpesStepLimit();
    if (limit < Dt) Dt = limit;
  }
  if (Dt > ReportStepSize) Dt = ReportStepSize;
  if (Dt < MinTStep) Dt = MinTStep;
  // A step that is not positive would never advance the time: the step loops would run for ever.
  if (!(Dt > 0.0) || !std::isfinite(Dt))
    throw TRunError("time step " + FormatInt(NSteps + 1) + " has size " + FormatFixed(Dt, 0, 6) +
                    " days; the smallest, first and largest time steps must be positive");
}

void EndStepOnReportTime(double elapsed) {
  const double remaining = ReportStepSize - elapsed;
  if (remaining - Dt < MinTStep) Dt = remaining;
}

void EndStepOnObservationTime(double elapsed) {
  const double start = StepStartTime();
  const double remaining = ReportStepSize - elapsed;
  double nearest = -1.0;  // the length of a step to the nearest observation time it reaches
  for (int k = 1; k <= NObsTimes && k < static_cast<int>(ObsData.size()); ++k) {
    const double offset = ObsData[k].Time - start;
    // Too close to the last step's end for a step of its own (that end matches it), or close
    // enough to the report time, which ends a step anyway.
    if (offset <= kObservationTolerance || offset < MinTStep || offset > remaining - MinTStep)
      continue;
    if (offset - Dt < MinTStep && (nearest < 0.0 || offset < nearest)) nearest = offset;
  }
  if (nearest > 0.0) Dt = nearest;
}

void BeginTimeStep(double& elapsed) {
  PassTimeStepBoundary();  // a requested stop takes effect here, between whole time steps
  NextTimeStep();
  EndStepOnReportTime(elapsed);
  EndStepOnObservationTime(elapsed);
  elapsed += Dt;
  ++NSteps;
  SizeStepHistories(NSteps);
  StepTimes[NSteps] = StepTimes[NSteps - 1] + Dt;
  if (NSteps <= 1) return;
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    // An entry the schedule has already set for this step keeps the change.
    if (well.Status[NSteps].empty()) well.Status[NSteps] = well.Status[NSteps - 1];
    if (well.Control[NSteps] == TControlKind::kNone) well.Control[NSteps] = well.Control[NSteps - 1];
  }
}

bool CanCutTimeStep() { return Dt > MinTStep; }

void CutTimeStep(double& elapsed) {
  elapsed -= Dt;
  StepTimes[NSteps] -= Dt;
  Dt = 0.5 * Dt;
  if (Dt < MinTStep) Dt = MinTStep;
  elapsed += Dt;
  StepTimes[NSteps] += Dt;
}

bool ReportStepComplete(double elapsed, bool wasCut) {
  const double remaining = ReportStepSize - elapsed;
  if (wasCut) return remaining <= 0.0;
  return remaining < MinTStep || Dt < MinTStep;
}

bool IsPossibleState(double pressure, double waterSat) {
  return std::isfinite(pressure) && pressure > 0.0 && std::isfinite(waterSat) &&
         waterSat >= -kSaturationRounding && waterSat <= 1.0 + kSaturationRounding;
}

void StopOnImpossibleState(int i, int j, double pressure, double waterSat) {
  throw TRunError("at " + FormatFixed(StepTimes[NSteps], 0, 3) + " days (time step " +
                  FormatInt(NSteps) + ") block (" + FormatInt(i) + "," + FormatInt(j) +
                  ") would have water saturation " + Readable(waterSat) + " and pressure " +
                  Readable(pressure) + " " + PressUnit +
                  ", and the time step cannot be cut further: the run stops");
}

void StopOnUnconvergedStep(int attempts, const std::string& why) {
  const std::string limit = CanCutTimeStep()
                                ? "after " + FormatInt(attempts) + " attempts (item 35)"
                                : "at the smallest time step (" + FormatFixed(MinTStep, 0, 6) + " days)";
  throw TRunError("at " + FormatFixed(StepTimes[NSteps], 0, 3) + " days (time step " +
                  FormatInt(NSteps) + ") the Newton iteration failed " + limit + ", with a time step of " +
                  FormatFixed(Dt, 0, 6) + " days: " + why + "; the run stops");
}

// The time, days, in which the water front of the open injectors of a block, moving at FwSlopeMax
// pore volumes per injected pore volume, crosses the pore volume of the block; at most
// ReportStepSize. Injectors that share a block fill it together. Uses the injection rates of the
// last completed step (WirHist[NSteps]).
double ImpesStepLimit() {
  double limit = ReportStepSize;
  if (!(FwSlopeMax > 0.0)) return limit;  // no mobile water: the front does not move
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    if (!IsInjectingInjector(well)) continue;
    double blockRate = 0.0;
    for (int v = 1; v <= NWells; ++v)
      if (Wells[v].I == well.I && Wells[v].J == well.J && IsInjectingInjector(Wells[v]))
        blockRate += Wells[v].WirHist[NSteps];
    const double crossing = BulkVolume * Poro[well.I][well.J] / (FwSlopeMax * blockRate);
    limit = std::min(limit, crossing);
  }
  return limit;
}

// Largest pressure change |p* - Pressure| and saturation change |dS| of the attempt, over all
// blocks, in MaxDP and MaxDSw; true when either exceeds DPMax or DSMax.
bool ImpesChangeTooLarge(const TVector& newPressure, const TVector& dS) {
  MaxDSw = 0.0;
  MaxDP = 0.0;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      MaxDP = std::max(MaxDP, std::fabs(newPressure[n] - Pressure[i][j]));
      MaxDSw = std::max(MaxDSw, std::fabs(dS[n]));
    }
  return MaxDSw > DSMax || MaxDP > DPMax;
}

}  // namespace palvane
