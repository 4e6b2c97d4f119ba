// The state of a run: what its time steps change (pressures, saturations and what depends on
// them, the wells and monitors as the schedule drives them, the per-step histories, the counters).
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/Matrices.h"

namespace palvane {

struct TState {
  // Per-block maps, (Nx+1) x (Ny+1), indexed [i][j]
  TMatrix Pressure, WaterSat, Poro, BOil, BWater;
  TMatrix TransOilX, TransWaterX, TransOilY, TransWaterY;

  // Vectors of the implicit and adjoint computations
  TVector StateVec;   // 2n-1: pressure, 2n: water saturation of block n
  TVector NewtonRhs;  // Newton right-hand side, overwritten by the update
  TMatrix Jacobian;   // band storage, 2*NBlocks rows of the fully implicit band (core/BandLayout.h)
  TVector StepTimes;  // time at the end of each step, days; entry 0 is 0

  // The case's wells and monitors with their controls, statuses and per-step histories as the
  // schedule and the time steps have made them.
  std::vector<TWell> Wells;        // 0..NWells, element 0 unused
  std::vector<TMonitor> Monitors;  // 0..NMonitors, element 0 unused

  // Time, counters and results
  int ReportStep = 0, NSteps = 0;
  double ReportStepSize = 0.0, CumTime = 0.0, Dt = 0.0;
  double CurrentDate = 0.0;  // day number
  bool LastReportStep = false;
  double MaxTStep = 30.0;      // the largest time step, as the schedule last set it
  double NextTStep = 0.1;      // the time step to try next
  double SolverTime = 0.0;  // milliseconds in linear solves
  int LinearSolves = 0, LinearIterations = 0;  // linear solves of the run and their iterations
  int LinearFallbacks = 0;  // solves that the iterative solver left to the sparse LU
  double AvgPressure = 0.0;
  double OilInPlace = 0.0, WaterInPlace = 0.0, OilInPlaceInit = 0.0, WaterInPlaceInit = 0.0;
  double OilMassBalance = 0.0, WaterMassBalance = 0.0;
  double CumOilProd = 0.0, CumWaterProd = 0.0, CumWaterInj = 0.0;
  double MaxDSw = 0.0, MaxDP = 0.0;
};

// Allocates the state's per-block maps, each (Nx+1) x (Ny+1) of the case and zero-filled.
void AllocateStateMaps(const TCase& c, TState& s);

// Begins a run's state from its case: the state's per-block maps allocated, its own copies of the
// case's wells and monitors (whose histories the case sized), the largest time step of the deck
// and the first one to try, and StepTimes holding entries 0 and 1.
void BeginState(const TCase& c, TState& st);

// Makes the per-step histories of one well (controls, statuses, rates) hold entries 0..n, keeping
// old entries; new ones are kNone, empty or 0.
void SizeWellHistories(TWell& well, int n);

// Makes every per-step history (StepTimes, well controls, statuses, rates, monitor values) hold
// entries 0..n, keeping old entries; new ones are 0 or empty.
void SizeStepHistories(TState& s, int n);

}  // namespace palvane
