// Fully implicit formulation: upstream-weighted residuals, their analytic Jacobian and the
// Newton-Raphson report-step loop.
#pragma once

#include "core/matrices.h"
#include "solvers/CrossBand.h"
#include "solvers/SparseMatrix.h"
#include "wells/uSourceTerm.h"

namespace palvane {

// Upstream phase transmissibilities of every face at the iterate in StateVec.
void ComputeImplicitPhaseTrans();
// The open wells of step wellStep at the iterate in StateVec, each evaluated once.
TBlockWellRates WellRatesAtState(int wellStep);
// NewtonRhs := -(oil and water residuals) of every block at StateVec, the wells' rates from
// `wells` (which must be those of StateVec).
void ComputeResidual(const TBlockWellRates& wells);
// The same with the wells of step NSteps at StateVec.
void ComputeResidual();
// The analytic Jacobian of the residual in band storage; Jacobian must be zero-filled.
void AssembleJacobian(double dt);
// The same entries with time-step size dt and the well controls of step wellStep; with `transposed`
// entry (r, c) is stored at row c (the adjoint system). AssembleJacobian(dt) is
// AssembleJacobianAt(dt, NSteps, false).
void AssembleJacobianAt(double dt, int wellStep, bool transposed);
// The same with the wells' rate derivatives from `wells`.
void AssembleJacobianAt(double dt, const TBlockWellRates& wells, bool transposed);
// The same entries in `a`, a block matrix of the pattern GridBlockPattern(Nx, Ny): its values are
// cleared, then written (transposed: entry (r, c) at (c, r)). Block b holds unknowns 2b and 2b + 1,
// which are StateVec[2b + 1] and StateVec[2b + 2]. Raises TRunError when `a` does not fit the grid.
void AssembleBlockJacobianAt(double dt, int wellStep, bool transposed, TBlockCsrMatrix& a);
void AssembleBlockJacobianAt(double dt, const TBlockWellRates& wells, bool transposed, TBlockCsrMatrix& a);
// The same entries at step NSteps in `band`, numbered across the shorter side; its values are
// cleared first. Raises TRunError when `band` is not of this grid.
void AssembleCrossBandJacobian(double dt, TCrossBand& band);
void AssembleCrossBandJacobian(double dt, const TBlockWellRates& wells, TCrossBand& band);
// d(oil mobility)/dp of the block whose pressure is StateVec[k], 0 when it is not upstream.
double DOilMobDp(int offset, int k);
// d(oil mobility)/dSw, 0 when not upstream.
double DOilMobDSw(int offset, int k);
// d(water mobility)/dp, 0 when not upstream.
double DWaterMobDp(int offset, int k);
// True when the last update is within NRTolP and NRTolSw relative to StateVec everywhere.
bool NewtonConverged(const TVector& newIterate);
// Advances the model by ReportStepSize with Newton-Raphson time steps.
void RunImplicitReportStep();

}  // namespace palvane
