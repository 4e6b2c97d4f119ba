// The linear system of the Newton iterations, in the storage the run's solver needs: the band
// Jacobian for the band and SPARLIN solvers (numbered across the shorter side for the band solver
// when the grid is wider than tall), the block matrix of the grid pattern for CPR and SPARSELU.
// Storage, pattern and solver analysis are made once per run; each iteration rewrites the values.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/RunKinds.h"
#include "core/State.h"
#include "core/Threads.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/BandLU.h"
#include "solvers/CrossBand.h"
#include "solvers/SparseMatrix.h"
#include "wells/uSourceTerm.h"

namespace palvane {

class TNewtonLinearSystem {
 public:
  // For the grid of the case and the solver kind, whose solver a sparse kind gets from
  // MakeBlockSolver unless one is given; assembly and solver run their loops on `pool` (on the
  // caller alone when null).
  TNewtonLinearSystem(const TCase& c, TSolverKind kind, std::unique_ptr<TBlockSolver> solver = nullptr,
                      TThreadPool* pool = nullptr);

  // True when it was made for this grid and solver kind.
  bool Fits(int nx, int ny, TSolverKind kind) const;
  // Assembles the Jacobian at st.StateVec for step size dt, the wells' rate derivatives from
  // `wells`; the band storage is st.Jacobian.
  void Assemble(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt, const TBlockWellRates& wells);
  // Solves Jacobian delta = NewtonRhs with the last assembly, leaving delta in
  // st.NewtonRhs[1..2*NBlocks]; the band solvers consume the assembly.
  TLinearSolveStatus Solve(const TCase& c, TState& st);

 private:
  void RequireFits(const TCase& c, const TState& st) const;

  TSolverKind kind_;
  TThreadPool* pool_;
  bool sparse_;
  int nx_, ny_;
  std::unique_ptr<TCrossBand> crossBand_;
  TBlockCsrMatrix jacobian_;
  std::unique_ptr<TBlockSolver> solver_;
  std::vector<double> rhs_, delta_;
  TBandWorkspace bandWork_;  // the band factorisation's work arrays, kept from one solve to the next
};

// What a fully implicit run keeps from one Newton iteration to the next: the assembly arrays and
// the linear system with its pattern and solver analysis. The caller owns it, one per run, so that
// a run that failed leaves nothing to the next and two runs can go on side by side.
class TNewtonWorkspace {
 public:
  // The systems it makes run their loops on `pool`, which outlives the workspace (null: on the
  // caller's thread).
  explicit TNewtonWorkspace(TThreadPool* pool = nullptr) : pool_(pool) {}

  TAssemblyArrays Assembly;
  TThreadPool* Pool() const { return pool_; }

  // The system for the grid and the solver word of `c`: made on first use, and made afresh when
  // either has changed since.
  TNewtonLinearSystem& SystemFor(const TCase& c);
  // Makes `system` the workspace's, for as long as it fits the grid and the solver word (a solver
  // other than the word's, for instance).
  void Use(std::unique_ptr<TNewtonLinearSystem> system);
  // Frees the system and the arrays (at the end of a run).
  void Release();

 private:
  TThreadPool* pool_;
  std::unique_ptr<TNewtonLinearSystem> system_;
};

}  // namespace palvane
