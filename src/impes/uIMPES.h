// IMPES formulation: implicit pressure, explicit saturation.
#pragma once

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "core/Threads.h"
#include "core/Matrices.h"
#include "impes/PressureLinearSystem.h"

namespace palvane {

// Advances the state by its ReportStepSize; the debug file of `files` takes a line per time step
// when the case asks for it. A sparse solver word takes its pressure system from `workspace`,
// which keeps it from one report step to the next.
void RunImpesReportStep(const TCase& c, TState& st, TRunFiles& files, TPressureWorkspace& workspace);
// Upstream phase transmissibilities from the state's Pressure and WaterSat, the grid rows on the
// threads of `pool` (null: the caller's alone; the results are the same).
void ComputePhaseTrans(const TCase& c, TState& st, TThreadPool* pool = nullptr);
// Explicit water-saturation changes of every block from the new pressures: each block's water
// balance solved for its new saturation, with pore volume and b at the new pressure, so that the
// water in place changes by exactly what the faces and the wells moved. Saturations are not
// clipped. The grid rows go to the threads of `pool`.
void UpdateSaturations(const TCase& c, const TState& st, const TVector& newPressure, TVector& dS,
                       TThreadPool* pool = nullptr);

}  // namespace palvane
