// The derivative matrices of the adjoint computation at a stored time step n: the transposed
// Jacobian, the coupling of step n + 1 to the state of step n, and the derivatives of the residual
// with respect to the parameters.
//
// R^n(X^n, X^(n-1), m) is the fully implicit residual of step n (flux - well rate - accumulation, in
// standard volumes per day) as a function of the state X^n (pressure of block k at 2k - 1, water
// saturation at 2k), the state of the previous step and the parameters m. The parameters come in
// kind blocks of NBlocks entries each, in the fixed order POR (PoroRef), PERMX (PermX), PERMY
// (PermY), PERMH (PermX and PermY of a block moved together), a block only for each kind selected.
// Every matrix here is stored already transposed: rows are unknowns or parameters, columns
// equations, so that multiplying it by a vector of equation weights (the adjoint vector) gives a
// vector over unknowns or parameters.
//
// On entry the state's StateVec holds X^n and the phase transmissibilities have been recomputed from it. The
// matrices are sparse: B has only its 2 x 2 diagonal blocks, and a row of D only the entries of the
// parameter's block and of its four neighbours.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/State.h"
#include "core/Matrices.h"
#include "history/MatrixOperations.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/BandLU.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

// The control well `well` was solved with at step n: the one its results of that step were
// computed with, which a limit violated at the end of the step does not change. Control[n] for a
// step without that record.
TControlKind SolvedControlAt(const TWell& well, int n);

// While it lives, every well of the state carries the control and the target of step n as that
// step was solved (the target is the control's history entry of step n), so that the well terms of
// the forward model give the derivatives of step n; the values in force at the end of the run come
// back when it ends.
class TStepWellControls {
 public:
  TStepWellControls(const TCase& c, TState& st, int n);
  ~TStepWellControls();
  TStepWellControls(const TStepWellControls&) = delete;
  TStepWellControls& operator=(const TStepWellControls&) = delete;

 private:
  std::vector<TWell>& wells_;
  int nwells_;
  int step_;
  TControlVector controls_;
  std::vector<double> targets_;
};

// Allocates the state's Jacobian (2*NBlocks rows of the fully implicit band) and fills it with (dR^n/dX^n)
// transposed: the entries of the forward Jacobian, with the time-step size and the well controls
// of step n; `arrays` are the assembly's scratch arrays.
void BuildAdjointJacobian(const TCase& c, TState& st, TAssemblyArrays& arrays, int n);

// The adjoint system (dR^n/dX^n)^T lambda = rhs of one step after another, with the solver the run
// chose (the case's LinSolver): for "CPR" and "SPARSELU" the forward block matrix of the grid
// pattern, analysed once and solved with the transposed factors or the transposed iteration; for
// "SPARLIN" the transposed band loaded into the sparse direct solver; for any other word the band
// solver.
class TAdjointSystem {
 public:
  // The arrays the phase transmissibilities and the Jacobian of each step are built from, kept
  // from one step of the sweep to the next.
  TAssemblyArrays Assembly;

  // Its assembly and sparse solver run their loops on `pool` (null: the caller's thread alone).
  explicit TAdjointSystem(const TCase& c, TThreadPool* pool = nullptr);
  TThreadPool* Pool() const { return pool_; }
  // The Jacobian of step n at the state's StateVec, with the step's size and well controls.
  void Assemble(const TCase& c, TState& st, int n);
  // lambda[1..2 NBlocks] := the solution for rhs[1..2 NBlocks] with the last assembly. A sparse
  // solver that fails raises TRunError naming the step, so that a solve that returns has succeeded.
  void Solve(const TCase& c, TState& st, const TVector& rhs, TVector& lambda);

 private:
  TThreadPool* pool_;
  int step_ = 0;
  bool sparse_ = false;
  TBlockCsrMatrix jacobian_;
  std::unique_ptr<TBlockSolver> solver_;
  std::vector<double> b_, x_;
  TBandWorkspace band_;
};
// B := (dR^(n+1)/dX^n) transposed over the 2*NBlocks unknowns; only the accumulation of step n + 1
// depends on X^n, so only the 2 x 2 diagonal block of each grid block is nonzero. 1 <= n < NSteps.
void BuildAccumulationCoupling(const TCase& c, const TState& st, int n, TBlockDiagonal& B);
// D := dR^n/dm, NParams x 2*NBlocks, row = parameter; XOld holds X^(n-1).
void BuildResidualParamDerivs(const TCase& c, TState& st, int n, const TVector& XOld, TSparseMatrix& D);

// The block indices (i, j) of block number k = (j - 1)*Nx + i.
void BlockCoords(const TCase& c, int k, int& i, int& j);
// phi(p)/PoroRef = 1 - (PRefRock - p)*RockComp, dimensionless.
double PoroMultiplier(const TCase& c, double p);
// d ln(TransX of the face between (i, j) and (i + d, j)) / d PermX[i][j], 1/md; d = -1 or +1.
// 0 for a block without x permeability (a null block), whose faces do not conduct.
double DLogTransXDPermX(const TCase& c, int i, int j, int d);
// d ln(TransY of the face between (i, j) and (i, j + d)) / d PermY[i][j], 1/md; 0 likewise.
double DLogTransYDPermY(const TCase& c, int i, int j, int d);

}  // namespace palvane
