/*
 * Maps a solver kind to a new solver that the caller owns, once for block and once for scalar
 * systems. The caller tests for null before calling Analyse and then Solve.
 */
#include "solvers/SolverFactory.h"

#include "solvers/Cpr.h"
#include "solvers/SparseLu.h"

namespace palvane {

std::unique_ptr<TBlockSolver> MakeBlockSolver(TSolverKind kind, const TKrylovSettings& settings,
                                              TThreadPool* pool) {
  if (kind == TSolverKind::kCpr) return std::make_unique<TCprBlockSolver>(settings, pool);
  // The direct solver does not iterate, so `settings` and `pool` go unused.
  if (kind == TSolverKind::kSparseLu) return std::make_unique<TSparseLuBlockSolver>();
  return nullptr;
}

std::unique_ptr<TScalarSolver> MakeScalarSolver(TSolverKind kind, const TKrylovSettings& settings,
                                                TThreadPool* pool) {
  if (kind == TSolverKind::kCpr) return std::make_unique<TAmgScalarSolver>(settings, pool);
  if (kind == TSolverKind::kSparseLu) return std::make_unique<TSparseLuScalarSolver>();
  return nullptr;
}

}  // namespace palvane
