#include "stepping/uTimeStepSize.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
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
bool IsInjectingInjector(const TWell& well, int step) {
  return well.Kind == TWellKind::kInjector && well.Status[step] == "OPEN" && well.WirHist[step] > 0.0;
}

// The time since the start of the run at which the coming time step starts, days.
double StepStartTime(const TState& st) {
  return st.NSteps >= 0 && st.NSteps < static_cast<int>(st.StepTimes.size()) ? st.StepTimes[st.NSteps] : 0.0;
}
}  // namespace

// Dt = max(MinTStep, min(1.1 * Dt, NextTStep capped at MaxTStep, IMPES limit, ReportStepSize)),
// days; the ceiling NextTStep grows by 10 % per call.
void NextTimeStep(const TCase& c, TState& st) {
  // A largest or first time step that is not positive would pin every step at MinTStep, which for
  // a small MinTStep is a run that never ends; refuse it rather than crawl.
  if (!(st.MaxTStep > 0.0) || !(st.NextTStep > 0.0))
    throw TRunError("time step " + FormatInt(st.NSteps + 1) + ": the largest time step (" +
                    FormatFixed(st.MaxTStep, 0, 6) + " days) and the first time step (" +
                    FormatFixed(st.NextTStep, 0, 6) + " days) must be positive");
  st.Dt = st.Dt * kGrowth;
  if (st.NextTStep > st.MaxTStep) st.NextTStep = st.MaxTStep;
  if (st.NextTStep < st.Dt) st.Dt = st.NextTStep;
  st.NextTStep = st.NextTStep * kGrowth;
  if (c.Method == TFormulation::kImpes) {
    const double limit = ImpesStepLimit(c, st);
    if (limit < st.Dt) st.Dt = limit;
  }
  if (st.Dt > st.ReportStepSize) st.Dt = st.ReportStepSize;
  if (st.Dt < c.MinTStep) st.Dt = c.MinTStep;
  // A step that is not positive would never advance the time: the step loops would run for ever.
  if (!(st.Dt > 0.0) || !std::isfinite(st.Dt))
    throw TRunError("time step " + FormatInt(st.NSteps + 1) + " has size " + FormatFixed(st.Dt, 0, 6) +
                    " days; the smallest, first and largest time steps must be positive");
}

void EndStepOnReportTime(const TCase& c, TState& st, double elapsed) {
  const double remaining = st.ReportStepSize - elapsed;
  if (remaining - st.Dt < c.MinTStep) st.Dt = remaining;
}

void EndStepOnObservationTime(const TCase& c, TState& st, double elapsed) {
  const double start = StepStartTime(st);
  const double remaining = st.ReportStepSize - elapsed;
  double nearest = -1.0;  // the length of a step to the nearest observation time it reaches
  for (int k = 1; k <= c.NObsTimes && k < static_cast<int>(c.ObsData.size()); ++k) {
    const double offset = c.ObsData[k].Time - start;
    // Too close to the last step's end for a step of its own (that end matches it), or close
    // enough to the report time, which ends a step anyway.
    if (offset <= kObservationTolerance || offset < c.MinTStep || offset > remaining - c.MinTStep)
      continue;
    if (offset - st.Dt < c.MinTStep && (nearest < 0.0 || offset < nearest)) nearest = offset;
  }
  if (nearest > 0.0) st.Dt = nearest;
}

void BeginTimeStep(const TCase& c, TState& st, TRunFiles& files, double& elapsed) {
  files.Control.PassTimeStepBoundary();  // a requested stop takes effect here, between whole time steps
  NextTimeStep(c, st);
  EndStepOnReportTime(c, st, elapsed);
  EndStepOnObservationTime(c, st, elapsed);
  elapsed += st.Dt;
  ++st.NSteps;
  SizeStepHistories(st, st.NSteps);
  st.StepTimes[st.NSteps] = st.StepTimes[st.NSteps - 1] + st.Dt;
  if (st.NSteps <= 1) return;
  for (int w = 1; w <= c.NWells; ++w) {
    TWell& well = st.Wells[w];
    // An entry the schedule has already set for this step keeps the change.
    if (well.Status[st.NSteps].empty()) well.Status[st.NSteps] = well.Status[st.NSteps - 1];
    if (well.Control[st.NSteps] == TControlKind::kNone) well.Control[st.NSteps] = well.Control[st.NSteps - 1];
  }
}

bool CanCutTimeStep(const TCase& c, const TState& st) { return st.Dt > c.MinTStep; }

void CutTimeStep(const TCase& c, TState& st, double& elapsed) {
  elapsed -= st.Dt;
  st.StepTimes[st.NSteps] -= st.Dt;
  st.Dt = 0.5 * st.Dt;
  if (st.Dt < c.MinTStep) st.Dt = c.MinTStep;
  elapsed += st.Dt;
  st.StepTimes[st.NSteps] += st.Dt;
}

bool ReportStepComplete(const TCase& c, const TState& st, double elapsed, bool wasCut) {
  const double remaining = st.ReportStepSize - elapsed;
  if (wasCut) return remaining <= 0.0;
  return remaining < c.MinTStep || st.Dt < c.MinTStep;
}

bool IsPossibleState(double pressure, double waterSat) {
  return std::isfinite(pressure) && pressure > 0.0 && std::isfinite(waterSat) &&
         waterSat >= -kSaturationRounding && waterSat <= 1.0 + kSaturationRounding;
}

void StopOnImpossibleState(const TCase& c, const TState& st, int i, int j, double pressure, double waterSat) {
  throw TRunError("at " + FormatFixed(st.StepTimes[st.NSteps], 0, 3) + " days (time step " +
                  FormatInt(st.NSteps) + ") block (" + FormatInt(i) + "," + FormatInt(j) +
                  ") would have water saturation " + Readable(waterSat) + " and pressure " +
                  Readable(pressure) + " " + c.PressUnit +
                  ", and the time step cannot be cut further: the run stops");
}

void StopOnUnconvergedStep(const TCase& c, const TState& st, int attempts, const std::string& why) {
  const std::string limit = CanCutTimeStep(c, st)
                                ? "after " + FormatInt(attempts) + " attempts (item 35)"
                                : "at the smallest time step (" + FormatFixed(c.MinTStep, 0, 6) + " days)";
  throw TRunError("at " + FormatFixed(st.StepTimes[st.NSteps], 0, 3) + " days (time step " +
                  FormatInt(st.NSteps) + ") the Newton iteration failed " + limit + ", with a time step of " +
                  FormatFixed(st.Dt, 0, 6) + " days: " + why + "; the run stops");
}

// The time, days, in which the water front of the open injectors of a block, moving at FwSlopeMax
// pore volumes per injected pore volume, crosses the pore volume of the block; at most
// ReportStepSize. Injectors that share a block fill it together. Uses the injection rates of the
// last completed step (WirHist[NSteps]).
double ImpesStepLimit(const TCase& c, const TState& st) {
  double limit = st.ReportStepSize;
  if (!(c.FwSlopeMax > 0.0)) return limit;  // no mobile water: the front does not move
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = st.Wells[w];
    if (!IsInjectingInjector(well, st.NSteps)) continue;
    double blockRate = 0.0;
    for (int v = 1; v <= c.NWells; ++v)
      if (st.Wells[v].I == well.I && st.Wells[v].J == well.J && IsInjectingInjector(st.Wells[v], st.NSteps))
        blockRate += st.Wells[v].WirHist[st.NSteps];
    const double crossing = c.BulkVolume * st.Poro[well.I][well.J] / (c.FwSlopeMax * blockRate);
    limit = std::min(limit, crossing);
  }
  return limit;
}

// Largest pressure change |p* - Pressure| and saturation change |dS| of the attempt, over all
// blocks, in MaxDP and MaxDSw; true when either exceeds DPMax or DSMax.
bool ImpesChangeTooLarge(const TCase& c, TState& st, const TVector& newPressure, const TVector& dS) {
  st.MaxDSw = 0.0;
  st.MaxDP = 0.0;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      st.MaxDP = std::max(st.MaxDP, std::fabs(newPressure[n] - st.Pressure[i][j]));
      st.MaxDSw = std::max(st.MaxDSw, std::fabs(dS[n]));
    }
  return st.MaxDSw > c.DSMax || st.MaxDP > c.DPMax;
}

}  // namespace palvane
