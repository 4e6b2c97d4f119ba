// Fully implicit formulation: upstream-weighted residuals, their analytic Jacobian and the
// Newton-Raphson report-step loop.
#pragma once

#include <vector>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "core/Threads.h"
#include "core/Matrices.h"
#include "solvers/CrossBand.h"
#include "solvers/SparseMatrix.h"
#include "wells/uSourceTerm.h"

namespace palvane {

class TNewtonWorkspace;

// The four mobility derivatives of one block, taken once per assembly: every face of the block
// and of its neighbours uses them, and each costs a few powers.
struct TMobilityDerivatives {
  double OilDp = 0.0, OilDSw = 0.0, WaterDp = 0.0, WaterDSw = 0.0;
};

// The per-block arrays the phase transmissibilities and the Jacobian are built from, kept by the
// caller from one Newton iteration to the next so that they are not allocated again: the oil and
// water mobilities by StateVec index of the block's pressure (entry 2n - 1 for block n), the
// mobility derivatives by block number (entry 0 unused). Every use rewrites them.
struct TAssemblyArrays {
  std::vector<double> OilMobility, WaterMobility;
  std::vector<TMobilityDerivatives> Derivatives;
};

// Upstream phase transmissibilities of every face at the iterate in st.StateVec, the grid rows on
// the threads of `pool` (null: the caller's alone; the results are the same).
void ComputeImplicitPhaseTrans(const TCase& c, TState& st, TAssemblyArrays& arrays, TThreadPool* pool = nullptr);
// The open wells of step wellStep at the iterate in st.StateVec, each evaluated once.
TBlockWellRates WellRatesAtState(const TCase& c, const TState& st, int wellStep);
// st.NewtonRhs := -(oil and water residuals) of every block at st.StateVec, the wells' rates from
// `wells` (which must be those of StateVec); the grid rows on the threads of `pool`.
void ComputeResidual(const TCase& c, TState& st, const TBlockWellRates& wells, TThreadPool* pool = nullptr);
// The same with the wells of step NSteps at StateVec.
void ComputeResidual(const TCase& c, TState& st);
// The analytic Jacobian of the residual in the band storage st.Jacobian, which must be
// zero-filled.
void AssembleJacobian(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt);
// The same entries with time-step size dt and the well controls of step wellStep; with `transposed`
// entry (r, c) is stored at row c (the adjoint system). AssembleJacobian(dt) is
// AssembleJacobianAt(dt, NSteps, false).
void AssembleJacobianAt(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt, int wellStep,
                        bool transposed);
// The same with the wells' rate derivatives from `wells`.
void AssembleJacobianAt(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt,
                        const TBlockWellRates& wells, bool transposed);
// The same entries in `a`, a block matrix of the pattern GridBlockPattern(Nx, Ny): its values are
// cleared, then written (transposed: entry (r, c) at (c, r)). Block b holds unknowns 2b and 2b + 1,
// which are StateVec[2b + 1] and StateVec[2b + 2]. Raises TRunError when `a` does not fit the grid.
void AssembleBlockJacobianAt(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt, int wellStep,
                             bool transposed, TBlockCsrMatrix& a, TThreadPool* pool = nullptr);
// With `pool`, the grid rows are written on its threads.
void AssembleBlockJacobianAt(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt,
                             const TBlockWellRates& wells, bool transposed, TBlockCsrMatrix& a,
                             TThreadPool* pool = nullptr);
// The same entries at step NSteps in `band`, numbered across the shorter side; its values are
// cleared first. Raises TRunError when `band` is not of this grid.
void AssembleCrossBandJacobian(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt,
                               TCrossBand& band);
void AssembleCrossBandJacobian(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt,
                               const TBlockWellRates& wells, TCrossBand& band);
// d(oil mobility)/dp of the block whose pressure is st.StateVec[k], 0 when it is not upstream.
double DOilMobDp(const TCase& c, const TState& st, int offset, int k);
// d(oil mobility)/dSw, 0 when not upstream.
double DOilMobDSw(const TCase& c, const TState& st, int offset, int k);
// d(water mobility)/dp, 0 when not upstream.
double DWaterMobDp(const TCase& c, const TState& st, int offset, int k);
// True when the last update is within NRTolP and NRTolSw relative to st.StateVec everywhere.
bool NewtonConverged(const TCase& c, const TState& st, const TVector& newIterate);
// Advances the state by its ReportStepSize with Newton-Raphson time steps; the debug file of
// `files` takes a line per time step when the case asks for it. The assembly arrays and the linear
// system come from `workspace`, which keeps them from one iteration and report step to the next.
void RunImplicitReportStep(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& workspace);

}  // namespace palvane
