#include "stepping/LinearSolveTally.h"

#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "solvers/SolverFactory.h"

namespace palvane {

void CountLinearSolve(const TLinearSolveStatus& status) {
  ++LinearSolves;
  LinearIterations += status.Iterations;
  if (status.FellBack) ++LinearFallbacks;
}

std::string LinearSolveHeader() { return IsSparseSolver(LinSolver) ? "\tLin_It\tFallbacks" : ""; }

TStepLinearSolves::TStepLinearSolves() : iterationsBefore_(LinearIterations), fallbacksBefore_(LinearFallbacks) {}

int TStepLinearSolves::Iterations() const { return LinearIterations - iterationsBefore_; }

int TStepLinearSolves::Fallbacks() const { return LinearFallbacks - fallbacksBefore_; }

std::string TStepLinearSolves::Columns() const {
  if (!IsSparseSolver(LinSolver)) return {};
  return "\t" + FormatInt(Iterations()) + "\t" + FormatInt(Fallbacks());
}

}  // namespace palvane
