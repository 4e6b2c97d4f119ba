/*
 * Turns the solver word into a kind and separates the kinds that work on sparse matrices from
 * those that work on the band. The factory functions test that split first and refuse a band kind
 * with a TRunError.
 */
#include "solvers/LinearSolverChoice.h"

#include "core/Errors.h"

namespace palvane {

TLinearSolverKind LinearSolverKindOf(const std::string& word) {
  if (word == "SPARLIN") return TLinearSolverKind::kSparlin;
  if (word == "CPR") return TLinearSolverKind::kCpr;
  if (word == "SPARSELU") return TLinearSolverKind::kSparseLu;
  // An empty or misspelt word raises no error: "cpr" in lower case selects the band solver.
  return TLinearSolverKind::kBand;
}

bool SolvesSparseMatrices(TLinearSolverKind kind) {
  return kind == TLinearSolverKind::kCpr || kind == TLinearSolverKind::kSparseLu;
}

std::unique_ptr<TBlockSolver> MakeNewtonSolver(TLinearSolverKind kind) {
  if (!SolvesSparseMatrices(kind)) throw TRunError("the band solvers take no sparse Newton matrix");
  throw TRunError("the sparse solvers are not built yet");
}

std::unique_ptr<TScalarSolver> MakePressureSolver(TLinearSolverKind kind) {
  if (!SolvesSparseMatrices(kind)) throw TRunError("the band solvers take no sparse pressure matrix");
  throw TRunError("the sparse solvers are not built yet");
}

}  // namespace palvane
