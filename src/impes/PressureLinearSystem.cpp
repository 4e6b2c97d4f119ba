#include "impes/PressureLinearSystem.h"

#include <algorithm>
#include <string>

#include "core/Errors.h"
#include "solvers/GridPattern.h"
#include "solvers/Krylov.h"
#include "solvers/SolverFactory.h"
#include "stepping/LinearSolveTally.h"

namespace palvane {

namespace {

// The residual reduction asked of an iterative pressure solve. IMPES takes the pressure as solved
// and moves the saturations with it, over thousands of steps with no Newton iteration to correct
// it: at 1e-6 the cumulative oil drifts some 1e-6 relative from a direct solve's on the five-spot
// (4e-6 at 50 x 50), at 1e-10 it agrees to the digits the well file shows, for a quarter more
// time in the run (half again the Krylov iterations).
constexpr double kPressureLinearTolerance = 1e-10;

TKrylovSettings PressureKrylovSettings() {
  TKrylovSettings settings;
  settings.RelativeTolerance = kPressureLinearTolerance;
  return settings;
}

}  // namespace

TPressureLinearSystem::TPressureLinearSystem(const TCase& c, TSolverKind kind, std::unique_ptr<TScalarSolver> solver,
                                             TThreadPool* pool)
    : kind_(kind), pool_(pool), nx_(c.Nx), ny_(c.Ny), matrix_(GridScalarPattern(c.Nx, c.Ny)) {
  solver_ = solver ? std::move(solver) : MakeScalarSolver(kind, PressureKrylovSettings(), pool);
  if (!solver_) throw TRunError("the solver word " + SolverWord(kind) + " has no sparse pressure solver");
  solver_->Analyse(matrix_);
  b_.assign(static_cast<std::size_t>(matrix_.NRows), 0.0);
  x_ = b_;
}

bool TPressureLinearSystem::Fits(int nx, int ny, TSolverKind kind) const {
  return nx == nx_ && ny == ny_ && kind == kind_;
}

void TPressureLinearSystem::Clear() { ParallelFill(pool_, matrix_.Values, 0.0); }

void TPressureLinearSystem::Add(int row, int col, double value) {
  matrix_.Values[static_cast<std::size_t>(EntryPosition(matrix_, row - 1, col - 1))] += value;
}

void TPressureLinearSystem::Solve(TState& st, TVector& rhs) {
  if (static_cast<int>(rhs.size()) != matrix_.NRows + 1)
    throw TRunError("the pressure right-hand side has " + std::to_string(rhs.size()) + " entries for " +
                    std::to_string(matrix_.NRows) + " blocks");
  std::copy(rhs.begin() + 1, rhs.end(), b_.begin());
  std::fill(x_.begin(), x_.end(), 0.0);
  const TLinearSolveStatus status = solver_->Solve(matrix_, b_, x_, false);
  CountLinearSolve(st, status);
  if (!status.Converged) throw TRunError("the pressure system could not be solved: " + status.Reason);
  std::copy(x_.begin(), x_.end(), rhs.begin() + 1);
}

TPressureLinearSystem& TPressureWorkspace::SystemFor(const TCase& c) {
  if (!system_ || !system_->Fits(c.Nx, c.Ny, c.LinSolver)) {
    system_.reset();  // the old system's memory goes before the new one is made
    system_ = std::make_unique<TPressureLinearSystem>(c, c.LinSolver, nullptr, pool_);
  }
  return *system_;
}

void TPressureWorkspace::Release() {
  system_.reset();
  Band = TBandWorkspace{};
}

}  // namespace palvane
