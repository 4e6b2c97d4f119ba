#include "solvers/uBandSolver.h"

// Stand-in until this unit is built.

namespace palvane {

void SolveNewtonBand() {}
void SolveAdjointBand(TVector& /*b*/, TVector& /*x*/) {}

}  // namespace palvane
