// The words of the deck's linear-solver item, and those that select a sparse solver. They sit
// below every layer, since the reader checks and sizes by them and the formulations, the adjoint
// and the driver choose their systems by them; the solvers themselves are made by
// solvers/SolverFactory.
#pragma once

#include <string>
#include <vector>

namespace palvane {

// Every word of the item: "SPARLIN" selects the Markowitz sparse solver of the fully implicit
// formulation, "BAND" the band solver, which any other word selects too.
inline const std::vector<std::string> kSolverWords = {"CPR", "SPARSELU", "SPARLIN", "BAND"};

// Whether `word` selects one of the sparse solvers ("CPR", "SPARSELU"; exact, case-sensitive).
inline bool IsSparseSolverWord(const std::string& word) { return word == "CPR" || word == "SPARSELU"; }

}  // namespace palvane
