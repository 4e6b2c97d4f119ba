// The words of the deck's linear-solver item that select a sparse solver. They sit below every
// layer, since the reader sizes its checks by them and the formulations, the adjoint and the driver
// choose their systems by them; the solvers themselves are made by solvers/SolverFactory.
#pragma once

#include <string>

namespace palvane {

// Whether `word` selects one of the sparse solvers ("CPR", "SPARSELU"; exact, case-sensitive).
inline bool IsSparseSolverWord(const std::string& word) { return word == "CPR" || word == "SPARSELU"; }

}  // namespace palvane
