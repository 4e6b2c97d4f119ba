// The IMPES pressure system in the scalar matrix of the grid pattern, for the sparse solver words
// ("CPR", "SPARSELU"): pattern and solver analysis once per run, values rewritten at every step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Case.h"
#include "core/RunKinds.h"
#include "core/State.h"
#include "core/Threads.h"
#include "core/Matrices.h"
#include "solvers/BandLU.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

class TPressureLinearSystem {
 public:
  // For the grid of the case and a sparse solver kind, whose solver comes from MakeScalarSolver
  // unless one is given. Raises TRunError for any other kind.
  // Its solver runs its loops on `pool` (on the caller alone when null).
  TPressureLinearSystem(const TCase& c, TSolverKind kind, std::unique_ptr<TScalarSolver> solver = nullptr,
                        TThreadPool* pool = nullptr);

  bool Fits(int nx, int ny, TSolverKind kind) const;
  // Zeroes every coefficient.
  void Clear();
  // Adds `value` to the coefficient of block `col` in the equation of block `row` (block numbers
  // from 1); the two must be the same block or face neighbours. Rows may be filled side by side,
  // one thread per row.
  void Add(int row, int col, double value);
  // Solves for rhs[1..NBlocks], overwritten by the pressures; counts the solve into the tallies of
  // `st`. Raises TRunError when the solver fails, fallback included.
  void Solve(TState& st, TVector& rhs);

 private:
  TSolverKind kind_;
  TThreadPool* pool_;
  int nx_, ny_;
  TCsrMatrix matrix_;
  std::unique_ptr<TScalarSolver> solver_;
  std::vector<double> b_, x_;
};

// What an IMPES run keeps from one time step to the next: its sparse pressure system, or the work
// arrays of the band factorisation. The caller owns it, one per run, so that a run that failed
// leaves nothing to the next.
class TPressureWorkspace {
 public:
  // The systems it makes run their loops on `pool`, which outlives the workspace (null: on the
  // caller's thread).
  explicit TPressureWorkspace(TThreadPool* pool = nullptr) : pool_(pool) {}

  TBandWorkspace Band;
  TThreadPool* Pool() const { return pool_; }

  // The system for the grid and the solver word of `c`: made on first use, and made afresh when
  // either has changed since.
  TPressureLinearSystem& SystemFor(const TCase& c);
  // Frees the system and the band work arrays (at the end of a run).
  void Release();

 private:
  TThreadPool* pool_;
  std::unique_ptr<TPressureLinearSystem> system_;
};

}  // namespace palvane
