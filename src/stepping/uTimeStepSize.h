// Time-step size control of both formulations, and the IMPES change limits.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "core/Matrices.h"

namespace palvane {

// Sets Dt for the next time step and advances the growing ceiling NextTStep.
void NextTimeStep(const TCase& c, TState& st);
// Stretches or cuts Dt so that a step starting `elapsed` days into the report step ends exactly on
// the report time whenever it would otherwise leave a remainder shorter than MinTStep.
void EndStepOnReportTime(const TCase& c, TState& st, double elapsed);
// Shortens (or stretches by less than MinTStep) Dt so that the step ends on the next observation
// time of history matching, as on a report time; an observation within MinTStep of the report
// time, or of the last step's end, is left to those.
void EndStepOnObservationTime(const TCase& c, TState& st, double elapsed);

// The pattern both formulations follow for every time step of a report step; `elapsed` is the time
// since the start of the report step, days.
//
// Starts a time step: passes the time-step boundary (where a requested stop ends the run), chooses
// Dt, advances `elapsed`, NSteps and StepTimes, makes room in every per-step history and carries
// each well's status and control over from the previous step, unless the schedule has set them
// for this step.
void BeginTimeStep(const TCase& c, TState& st, TRunFiles& files, double& elapsed);
// True when a failed attempt may be halved: a step at or below MinTStep (the remainder of a report
// step may be shorter) is not cut, since raising its half to MinTStep would lengthen it.
bool CanCutTimeStep(const TCase& c, const TState& st);
// Halves Dt (not below MinTStep) and moves `elapsed` and StepTimes[NSteps] with it.
void CutTimeStep(const TCase& c, TState& st, double& elapsed);
// True when the report step is complete after an accepted step. A step that was not cut ended on
// the report time whenever less than MinTStep would have been left; after a cut step any remainder
// is taken by further steps, so that the report step still ends exactly on its time.
bool ReportStepComplete(const TCase& c, const TState& st, double elapsed, bool wasCut);
// True when a block may hold this state: a finite pressure above 0 and a water saturation within
// [0, 1] up to rounding.
bool IsPossibleState(double pressure, double waterSat);
// Ends the run (TRunError) for a time step whose result leaves block (i, j) at an impossible state
// and that cannot be cut further; the message names the time, the step and the block.
[[noreturn]] void StopOnImpossibleState(const TCase& c, const TState& st, int i, int j, double pressure,
                                       double waterSat);
// Ends the run (TRunError) for a Newton time step whose last of `attempts` attempts at Dt failed
// for `why` ("it did not converge in 10 iterations"): its state is not a solution, and accepting
// it would report volumes that no reservoir gives. The message names the time, the step, the step
// size and why it could not be cut further (the smallest time step, or the attempts item).
[[noreturn]] void StopOnUnconvergedStep(const TCase& c, const TState& st, int attempts, const std::string& why);
// Time-step bound of the open injectors' throughput, days.
double ImpesStepLimit(const TCase& c, const TState& st);
// Sets MaxDP and MaxDSw; true when either exceeds DPMax or DSMax.
bool ImpesChangeTooLarge(const TCase& c, TState& st, const TVector& newPressure, const TVector& dS);

}  // namespace palvane
