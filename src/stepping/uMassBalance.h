// Average pressure and material balance of a report step and of the whole run.
#pragma once

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"

namespace palvane {

// A report step whose oil or water balance misses by more than this fraction of the volume of
// that phase the wells moved ends the run.
inline constexpr double kBalanceTolerance = 1e-3;

// Volumes that the wells move below this fraction of the phase's volume in place are within what
// the solution resolves of the in-place volume, so that no balance can be measured on them.
inline constexpr double kResolvedInPlaceFraction = 1e-6;

// One phase's volumes over a report step, standard volumes: the change of its volume in place,
// the net volume the wells brought in (injected less produced), the volume they moved (injected
// plus produced) and the volume in place at the end of the step.
struct TPhaseVolumes {
  double Change = 0.0, NetIn = 0.0, Moved = 0.0, InPlace = 0.0;
};
struct TStepVolumes {
  TPhaseVolumes Oil, Water;
};

// Pore-volume-weighted average reservoir pressure.
double AveragePressure(const TCase& c, const TState& st);
// OilMassBalance and WaterMassBalance of the report step; updates the field cumulatives. Returns
// the volumes the figures were formed from.
TStepVolumes StepMaterialBalance(const TCase& c, TState& st);
// The fraction of the volume the wells moved by which the change in place misses the net volume
// they brought in: |Change - NetIn| / Moved, 0 when they moved nothing (no figure is formed). Where
// water only goes in or only comes out this is the figure's distance from 1. A volume moved below
// kResolvedInPlaceFraction of the volume in place is measured against that fraction instead.
double BalanceMiss(const TPhaseVolumes& phase);
// Ends the run (TRunError) when either phase of the report step misses by more than
// kBalanceTolerance; the message names the phase, the report step and time, its figure and the
// volumes. A report step that conserves to within the tolerance passes, also with figures of 0.
void CheckStepBalance(const TCase& c, const TState& st, const TStepVolumes& volumes);
// The material-balance figures of the whole run.
void GlobalMaterialBalance(const TCase& c, TState& st);
// The end of a report step in both formulations: AvgPressure, the step's material balance, and
// these figures in the debug file when it is on; then the balance check.
void FinishReportStep(const TCase& c, TState& st, TRunFiles& files);

}  // namespace palvane
