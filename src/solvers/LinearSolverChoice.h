// The linear solver of a run, chosen once from the solver word of the input data file, and the
// solver objects of the sparse paths.
#pragma once

#include <memory>
#include <string>

#include "solvers/SparseMatrix.h"

namespace palvane {

enum class TLinearSolverKind {
  kBand,      // any word not below: the band LU of the band Jacobian
  kSparlin,   // "SPARLIN": Markowitz sparse LU of the band Jacobian
  kCpr,       // "CPR": CPR-preconditioned Krylov iteration, falling back to the sparse LU
  kSparseLu,  // "SPARSELU": sparse LU in nested-dissection order
};

// The kind a solver word selects; the comparison is exact and case-sensitive.
TLinearSolverKind LinearSolverKindOf(const std::string& word);
// True for the kinds that solve the block and scalar sparse matrices (CPR and SPARSELU).
bool SolvesSparseMatrices(TLinearSolverKind kind);
// A fresh solver of the Newton system (CPR with its fallback, or the sparse LU); raises TRunError
// for a kind that works on the band Jacobian.
std::unique_ptr<TBlockSolver> MakeNewtonSolver(TLinearSolverKind kind);
// A fresh solver of the IMPES pressure system (AMG-preconditioned Krylov with its fallback, or the
// sparse LU); raises TRunError for a band kind.
std::unique_ptr<TScalarSolver> MakePressureSolver(TLinearSolverKind kind);

}  // namespace palvane
