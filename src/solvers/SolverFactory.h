// The sparse linear solvers of the solver words, so that a run chooses its solver in one call.
#pragma once

#include <memory>
#include <string>

#include "core/RunKinds.h"
#include "core/Threads.h"
#include "solvers/Krylov.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

// The Newton-system solver of "CPR" (with `settings` for its iteration, its loops on the threads
// of `pool`, on the caller's alone when null) or "SPARSELU"; nullptr for the other solvers (band,
// SPARLIN), which are no block solver.
std::unique_ptr<TBlockSolver> MakeBlockSolver(TSolverKind kind, const TKrylovSettings& settings = {},
                                              TThreadPool* pool = nullptr);

// The IMPES pressure-system solver of the same words: AMG-preconditioned BiCGStab for "CPR", the
// scalar sparse LU for "SPARSELU"; nullptr for the other solvers.
std::unique_ptr<TScalarSolver> MakeScalarSolver(TSolverKind kind, const TKrylovSettings& settings = {},
                                                TThreadPool* pool = nullptr);

}  // namespace palvane
