// Right-preconditioned Krylov methods (BiCGStab, restarted GMRES) for a linear system given by its
// operator and preconditioner.
#pragma once

#include <functional>
#include <vector>

#include "core/Threads.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

// out := op(in); in and out have the size of the system and are distinct.
using TLinearOperator = std::function<void(const std::vector<double>& in, std::vector<double>& out)>;

enum class TKrylovMethod { kBiCgStab, kGmres };

struct TKrylovSettings {
  double RelativeTolerance = 1e-6;  // stop when ||b - a x||_2 <= RelativeTolerance * ||b||_2
  int MaxIterations = 100;          // preconditioned products with a, over all restarts
  TKrylovMethod Method = TKrylovMethod::kBiCgStab;
  int Restart = 30;                 // GMRES: Krylov vectors kept before a restart
};

// The work vectors of the methods, which a solver that solves many systems keeps between them:
// allocating them afresh for each solve costs more than the arithmetic of a short solve (at a few
// hundred kilobytes each, the allocator maps and zero-fills new pages every time).
struct TKrylovWorkspace {
  std::vector<double> R, RHat, P, V, PHat, S, SHat, T, Check;  // BiCGStab
  std::vector<std::vector<double>> Basis;                      // GMRES: V, grown as needed
  std::vector<double> W, Z, Combination;                       // GMRES
};

// Solves a x = b by BiCGStab on a M^-1 (x = M^-1 y), from x = 0. The true residual is checked
// before convergence is reported; when the recursive one has drifted from it, or (r0, r) vanishes
// after the first iteration, the iteration starts again from the true residual. A breakdown (a
// zero or non-finite inner product in any other place), or no convergence within MaxIterations,
// is reported as not converged; x then holds the last iterate. `workspace`, when given, holds the
// work vectors (otherwise they are made for this solve). The vector updates and inner products run
// on the threads of `pool` (on the caller alone when null), the inner products summed in a fixed
// order, so that the iterates are the same for any number of threads.
TLinearSolveStatus BiCgStab(const TLinearOperator& a, const TLinearOperator& precondition,
                            const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings,
                            TKrylovWorkspace* workspace = nullptr, TThreadPool* pool = nullptr);

// The same by GMRES on a M^-1, restarted after settings.Restart vectors; one preconditioner
// application per iteration and one more per restart (x = M^-1 V y keeps only the Krylov basis V).
TLinearSolveStatus Gmres(const TLinearOperator& a, const TLinearOperator& precondition,
                         const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings,
                         TKrylovWorkspace* workspace = nullptr, TThreadPool* pool = nullptr);

// The method settings.Method names.
TLinearSolveStatus KrylovSolve(const TLinearOperator& a, const TLinearOperator& precondition,
                               const std::vector<double>& b, std::vector<double>& x, const TKrylovSettings& settings,
                               TKrylovWorkspace* workspace = nullptr, TThreadPool* pool = nullptr);

}  // namespace palvane
