// The linear system of the Newton iterations, in the storage the run's solver needs: the band
// Jacobian for the band and SPARLIN solvers (numbered across the shorter side for the band solver
// when the grid is wider than tall), the block matrix of the grid pattern for CPR and SPARSELU.
// Storage, pattern and solver analysis are made once per run; each iteration rewrites the values.
#pragma once

#include <memory>
#include <vector>

#include "solvers/CrossBand.h"
#include "solvers/LinearSolverChoice.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

class TNewtonLinearSystem {
 public:
  // For the grid of the model and the kind of solver, which a sparse kind gets from
  // MakeNewtonSolver unless one is given.
  explicit TNewtonLinearSystem(TLinearSolverKind kind, std::unique_ptr<TBlockSolver> solver = nullptr);

  // True when it was made for this grid and solver kind.
  bool Fits(int nx, int ny, TLinearSolverKind kind) const;
  // Assembles the Jacobian at StateVec for step size dt and solves Jacobian delta = NewtonRhs,
  // leaving delta in NewtonRhs[1..2*NBlocks].
  TLinearSolveStatus AssembleAndSolve(double dt);

 private:
  TLinearSolveStatus SolveSparse();

  TLinearSolverKind kind_;
  int nx_, ny_;
  std::unique_ptr<TCrossBand> crossBand_;
  TBlockCsrMatrix jacobian_;
  std::unique_ptr<TBlockSolver> solver_;
  std::vector<double> rhs_, delta_;
};

// The system of the current run, made on first use and again when the grid or the solver word
// changed since; ReleaseNewtonSystem frees it at the end of a run.
TNewtonLinearSystem& NewtonSystemOfRun();
void ReleaseNewtonSystem();

}  // namespace palvane
