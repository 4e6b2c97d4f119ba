// The sparse linear solvers of the solver words, so that a run chooses its solver in one call.
#pragma once

#include <memory>
#include <string>

#include "core/SolverWords.h"
#include "solvers/Krylov.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

// The Newton-system solver of "CPR" (with `settings` for its iteration) or "SPARSELU"; nullptr
// for any other word, which keeps its band or SPARLIN meaning.
std::unique_ptr<TBlockSolver> MakeBlockSolver(const std::string& word, const TKrylovSettings& settings = {});

// The IMPES pressure-system solver of the same words: AMG-preconditioned BiCGStab for "CPR", the
// scalar sparse LU for "SPARSELU"; nullptr for any other word.
std::unique_ptr<TScalarSolver> MakeScalarSolver(const std::string& word, const TKrylovSettings& settings = {});

}  // namespace palvane
