// The run's count of linear solves, and those of one time step as both formulations show them at
// the end of the step's line in the debug file when the solver word is a sparse one ("CPR",
// "SPARSELU"); the band solvers' lines stay as they were.
#pragma once

#include <string>

#include "core/Case.h"
#include "core/State.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

// Adds one solve to the run's LinearSolves, LinearIterations and LinearFallbacks.
void CountLinearSolve(TState& st, const TLinearSolveStatus& status);

// "\tLin_It\tFallbacks" for a sparse solver word, else empty: the end of the debug header line.
std::string LinearSolveHeader(const TCase& c);

// Taken at the start of a time step; afterwards Columns() gives "\t<iterations>\t<fallbacks>" of
// the solves of `st` since (all attempts of the step), or empty for a band solver word of `c`.
// Both must outlive it.
class TStepLinearSolves {
 public:
  TStepLinearSolves(const TCase& c, const TState& st);
  int Iterations() const;
  int Fallbacks() const;
  std::string Columns() const;

 private:
  const TCase* case_;
  const TState* state_;
  int iterationsBefore_, fallbacksBefore_;
};

}  // namespace palvane
