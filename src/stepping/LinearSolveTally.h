// The run's count of linear solves, and those of one time step as both formulations show them at
// the end of the step's line in the debug file when the solver word is a sparse one ("CPR",
// "SPARSELU"); the band solvers' lines stay as they were.
#pragma once

#include <string>

#include "solvers/SparseMatrix.h"

namespace palvane {

// Adds one solve to the run's LinearSolves, LinearIterations and LinearFallbacks.
void CountLinearSolve(const TLinearSolveStatus& status);

// "\tLin_It\tFallbacks" for a sparse solver word, else empty: the end of the debug header line.
std::string LinearSolveHeader();

// Taken at the start of a time step; afterwards Columns() gives "\t<iterations>\t<fallbacks>" of
// the solves since (all attempts of the step), or empty for a band solver word.
class TStepLinearSolves {
 public:
  TStepLinearSolves();
  int Iterations() const;
  int Fallbacks() const;
  std::string Columns() const;

 private:
  int iterationsBefore_, fallbacksBefore_;
};

}  // namespace palvane
