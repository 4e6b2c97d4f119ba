// Well results after a time step, control checks, and the state update both formulations share.
#pragma once

#include <vector>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "core/Matrices.h"
#include "wells/WellModel.h"

namespace palvane {

// The block state that each well's rates of a time step are taken at (see TWellBlock): the fully
// implicit formulation takes mobilities and drawdown from the new state; IMPES, whose well terms
// keep the mobilities of the start of the step, takes the drawdown at the new pressure, so that
// the well results are the rates the step applied.
using TWellBlockStates = std::vector<TWellBlock>;  // by well number, entry 0 unused

// The block state of every well at the current Pressure and WaterSat.
TWellBlockStates CurrentWellBlockStates(const TCase& c, const TState& st);
// The rates of `well` under its control of step n at block state b, or under its secondary limit
// when those rates break it, as the step loop would switch the well onto the limit. An injector
// takes any control but "WIR" as a bottom-hole pressure. Changes nothing.
TWellRates BindingControlRates(const TCase& c, const TWell& well, int n, const TWellBlock& b);
// Rates, bottom-hole pressures and cumulatives of step NSteps for every open well at the given
// block states, with the zero-oil-mobility switch and the backflow handling.
void ComputeWellResults(const TCase& c, TState& st, TRunFiles& files, const TWellBlockStates& states);
// The same at the current state.
void ComputeWellResults(const TCase& c, TState& st, TRunFiles& files);
// Within a time step, before it is accepted: every open well whose secondary limit the given block
// states violate by more than a small tolerance runs on that limit from now on (the constraint that
// binds). True when a well switched, so that the step must be solved again.
bool SwitchBindingControls(const TCase& c, TState& st, TRunFiles& files, const TWellBlockStates& states);
// After a step: exchanges primary and secondary controls of every open well whose secondary limit
// the step's results violate by more than a small tolerance; the change acts from the next step.
void CheckWellConstraints(const TCase& c, TState& st, TRunFiles& files);
// Pressure and WaterSat from StateVec.
void UnpackStateVec(const TCase& c, TState& st);
// Pressure := new pressures, WaterSat += dS (both by block number).
void ApplyImpesUpdate(const TCase& c, TState& st, const TVector& newPressure, const TVector& dS);
// After an accepted time step: porosity and b arrays, well results at the given block states,
// monitors, control checks, then the pass of the accepted step (the summary files write their
// row).
void UpdateAfterStep(const TCase& c, TState& st, TRunFiles& files, const TWellBlockStates& wellStates);
// The same with the well results at the new state.
void UpdateAfterStep(const TCase& c, TState& st, TRunFiles& files);
// Values[NSteps] of every monitor: its block's saturation ("SW") or pressure.
void RecordMonitors(const TCase& c, TState& st);

}  // namespace palvane
