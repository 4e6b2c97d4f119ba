/*
 * Adds a solve's status to running totals in the state and gets one step's share as the totals now
 * less those saved at its start, so resetting them in between would spoil the difference.
 */
#include "stepping/LinearSolveTally.h"

#include "core/TextFormats.h"
#include "solvers/SolverFactory.h"

namespace palvane {

void CountLinearSolve(TState& st, const TLinearSolveStatus& status) {
  ++st.LinearSolves;
  st.LinearIterations += status.Iterations;
  if (status.FellBack) ++st.LinearFallbacks;
}

std::string LinearSolveHeader(const TCase& c) { return IsSparseSolver(c.LinSolver) ? "\tLin_It\tFallbacks" : ""; }

// With 40 iterations on the state here and 52 later, Iterations() gives 12.
TStepLinearSolves::TStepLinearSolves(const TCase& c, const TState& st)
    : case_(&c), state_(&st), iterationsBefore_(st.LinearIterations), fallbacksBefore_(st.LinearFallbacks) {}

int TStepLinearSolves::Iterations() const { return state_->LinearIterations - iterationsBefore_; }

int TStepLinearSolves::Fallbacks() const { return state_->LinearFallbacks - fallbacksBefore_; }

std::string TStepLinearSolves::Columns() const {
  // The same test as in LinearSolveHeader, so values and headings appear together.
  if (!IsSparseSolver(case_->LinSolver)) return {};
  return "\t" + FormatInt(Iterations()) + "\t" + FormatInt(Fallbacks());
}

}  // namespace palvane
