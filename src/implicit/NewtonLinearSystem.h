// The linear system of the Newton iterations, in the storage the run's solver needs: the band
// Jacobian for the band and SPARLIN solvers (numbered across the shorter side for the band solver
// when the grid is wider than tall), the block matrix of the grid pattern for CPR and SPARSELU.
// Storage, pattern and solver analysis are made once per run; each iteration rewrites the values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/RunKinds.h"
#include "solvers/CrossBand.h"
#include "solvers/SparseMatrix.h"
#include "wells/uSourceTerm.h"

namespace palvane {

class TNewtonLinearSystem {
 public:
  // For the grid of the model and the solver kind, whose solver a sparse kind gets from
  // MakeBlockSolver unless one is given.
  explicit TNewtonLinearSystem(TSolverKind kind, std::unique_ptr<TBlockSolver> solver = nullptr);

  // True when it was made for this grid and solver kind.
  bool Fits(int nx, int ny, TSolverKind kind) const;
  // Assembles the Jacobian at StateVec for step size dt, the wells' rate derivatives from `wells`.
  void Assemble(double dt, const TBlockWellRates& wells);
  // Solves Jacobian delta = NewtonRhs with the last assembly, leaving delta in
  // NewtonRhs[1..2*NBlocks]; the band solvers consume the assembly.
  TLinearSolveStatus Solve();

 private:
  void RequireFitsModel() const;

  TSolverKind kind_;
  bool sparse_;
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
// Makes `system` the run's, for as long as it fits the grid and the solver word (a solver other
// than the word's, for instance).
void UseNewtonSystemForRun(std::unique_ptr<TNewtonLinearSystem> system);

}  // namespace palvane
