// The adjoint gradient of the history-matching objective and its output, and the derivatives of
// the observed data that drive it.
//
// For the residuals R^n(X^n, X^(n-1), m) = 0 of the time steps n = 1..N and O = ObjDamp, the
// adjoint vectors solve, from n = N down to 1,
//   (dR^n/dX^n)^T lambda^n = -dO/dX^n - (dR^(n+1)/dX^n)^T lambda^(n+1),   lambda^(N+1) = 0,
// and dO/dm = sum over n of (dO/dm at step n + (dR^n/dm)^T lambda^n). The states come back from
// the state files of the forward run; nothing is simulated again.
#pragma once

#include <ostream>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"
#include "core/Matrices.h"

namespace palvane {

class TNewtonWorkspace;

// The objective of a run and its gradient, as ComputeAdjointGradient leaves them for a caller that
// runs the case again and again in one process (the history match).
struct TAdjointResult {
  double ObjDamp = 0.0, ObjNoDamp = 0.0, ObjTrue = 0.0;
  int NData = 0;
  TVector Grad;  // dObjDamp/dm, entries 1..NParams; empty when GradientOn is off
};

// Evaluates the objective of the state's run and, when GradientOn, the gradient (with its lines on
// the run's console and its report); writes the .grad file when its output switch is on. Returns
// both. The state's StateVec and Jacobian are released, and so is the forward run's Newton
// workspace `forward` before the sweep makes its own system.
TAdjointResult ComputeAdjointGradient(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward);
// The backward sweep alone: Grad := dObjDamp/dm (entries 1..NParams), writing one "  TIMESTEP # "
// line per step to the run's console and report; adds the adjoint solves to the state's SolverTime.
// `forward` (the forward run's Newton workspace) is released first, so that its matrices and
// factors go before the sweep's are made.
void ComputeGradientBySweep(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward,
                            TVector& Grad);

// The target of the control the well was solved with at step n, as its results record it (rates
// in std vol/day, the bottom-hole pressure in psi or kgf/cm2).
double SolvedTarget(const TWell& well, TControlKind control, int n);

// What one objective adds to the backward sweep at each step n (from N down to 1). The state's
// StateVec holds X^n and the phase transmissibilities are those of X^n when either is called.
class TSweepTerms {
 public:
  virtual ~TSweepTerms() = default;
  // Adds dO/dX^n (over the 2*NBlocks unknowns) to dOdX.
  virtual void AddStateDerivs(const TCase& c, const TState& st, int n, TVector& dOdX) = 0;
  // Takes the adjoint vector lambda^n of step n; XOld holds X^(n-1).
  virtual void TakeAdjoint(const TCase& c, TState& st, int n, const TVector& XOld, const TVector& lambda) = 0;
};
// The backward sweep of the Newton equations with the right-hand sides of `terms`, which gets each
// step's adjoint vector: one "  TIMESTEP # " line per step on the run's console and report, the
// adjoint solves added to the state's SolverTime. `forward` is released first. The states come
// back from the state files of the forward run.
void SweepBackward(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& forward, TSweepTerms& terms);

// At step n matched by observation record m: mismatch[j] := (simulated - data)/(DampFactor
// sigma)^2 for the active data of record m (else 0), and dOdX := G mismatch with G the derivative
// of the simulated values with respect to the state of step n (the state's StateVec).
void BuildDataStateDerivs(const TCase& c, const TState& st, int m, int n, TVector& mismatch, TVector& dOdX);
// dOdm := M mismatch with M the direct derivative of the simulated values with respect to the
// permeability parameters through the well indices of the observed wells.
void BuildDataParamDerivs(const TCase& c, const TState& st, int n, const TVector& mismatch, TVector& dOdm);
// d(simulated value of well series j)/d(well index) times dWI, well w in block k at step n, with
// the well's control of step n held.
double DataWellIndexDeriv(const TCase& c, const TState& st, int j, int w, int k, double dWI, int n);

}  // namespace palvane
