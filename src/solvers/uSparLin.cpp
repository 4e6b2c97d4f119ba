#include "solvers/uSparLin.h"

// Stand-in until this unit is built.

namespace palvane {

void SolveNewtonSparse() {}

}  // namespace palvane
