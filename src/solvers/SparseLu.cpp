/*
 * Solves sparse systems directly, with one template serving both 2 x 2 blocks and scalars. Analyse
 * fixes the elimination order, the factor pattern and a map from matrix entries to factor entries;
 * every later Solve copies the new values through that map, factorises them in place and
 * substitutes. The two public classes only forward to AnalyseWith and SolveWith, which add the
 * checks and turn numerical failure into a status, while misuse throws.
 */
#include "solvers/SparseLu.h"

#include <algorithm>
#include <string>

#include "core/Errors.h"
#include "solvers/SparseOrdering.h"
#include "solvers/SparseTools.h"

namespace palvane {

template <int B>
void TSparseLuFactors<B>::Analyse(int n, const std::vector<int>& rowStart, const std::vector<int>& col) {
  n_ = n;
  const TGraph graph = SymmetricGraphOf(n, rowStart, col);
  order_ = NestedDissectionOrder(graph);
  pattern_ = SymbolicFactor(graph, order_);
  // The inverse of order_: an order of {2, 0, 1} gives positions {1, 2, 0}.
  std::vector<int> position(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) position[order_[k]] = k;
  toFactor_.resize(col.size());
  for (int i = 0; i < n; ++i) {
    const int row = position[i];
    const auto first = pattern_.Col.begin() + pattern_.RowStart[row];
    const auto last = pattern_.Col.begin() + pattern_.RowStart[row + 1];
    // The search finds an exact match, because the factor pattern holds the diagonal and both
    // directions of every stored coupling.
    for (int p = rowStart[i]; p < rowStart[i + 1]; ++p)
      toFactor_[p] = static_cast<int>(std::lower_bound(first, last, position[col[p]]) - pattern_.Col.begin());
  }
  factors_.Values.assign(pattern_.Col.size() * B * B, 0.0);
  work_.resize(static_cast<std::size_t>(n) * B);
}

template <int B>
int TSparseLuFactors<B>::Factorise(const std::vector<double>& values) {
  // The last factorisation overwrote these values, and fill entries, which no matrix entry maps
  // to, have to start from zero.
  std::fill(factors_.Values.begin(), factors_.Values.end(), 0.0);
  for (std::size_t p = 0; p < toFactor_.size(); ++p)
    std::copy_n(&values[p * B * B], B * B, &factors_.Values[static_cast<std::size_t>(toFactor_[p]) * B * B]);
  const int failed = FactorInPlace<B>(pattern_, factors_);
  return failed < 0 ? -1 : order_[failed];
}

template <int B>
void TSparseLuFactors<B>::Solve(const std::vector<double>& b, std::vector<double>& x, bool transposed) const {
  // Rows and columns share one permutation, so the same reordering serves the transposed system.
  // work_ is shared scratch, so one object can run only one solve at a time.
  for (int k = 0; k < n_; ++k) std::copy_n(&b[static_cast<std::size_t>(order_[k]) * B], B, &work_[k * B]);
  SolveWithFactors<B>(pattern_, factors_, work_, transposed);
  x.resize(static_cast<std::size_t>(n_) * B);
  for (int k = 0; k < n_; ++k) std::copy_n(&work_[k * B], B, &x[static_cast<std::size_t>(order_[k]) * B]);
}

// The member bodies are in this file, so another block size needs its own instantiation here.
template class TSparseLuFactors<1>;
template class TSparseLuFactors<2>;

namespace {

// Analyse and Solve of both solvers: a the block or scalar matrix, b and x of B entries per row.
template <int B, class Matrix>
void AnalyseWith(TSparseLuFactors<B>& lu, const Matrix& a, int rows, bool& analysed) {
  CheckWellFormed(a);
  lu.Analyse(rows, a.RowStart, a.Col);
  // Set last, so that a first matrix that fails the check leaves Solve refusing to run.
  analysed = true;
}

template <int B, class Matrix>
TLinearSolveStatus SolveWith(TSparseLuFactors<B>& lu, bool analysed, const Matrix& a, const std::vector<double>& b,
                             std::vector<double>& x, bool transposed) {
  if (!analysed) throw TRunError("SPARSELU: solve before the pattern was analysed");
  CheckFits(a, lu.Rows(), lu.Entries(), b.size(), "SPARSELU");
  const int failed = lu.Factorise(a.Values);
  // x is cleared before b is read, so the two must be different vectors; after a singular pivot x
  // stays zero.
  x.assign(b.size(), 0.0);
  TLinearSolveStatus status;
  if (failed >= 0) {
    status.Reason = "singular pivot block at block " + std::to_string(failed + 1);
    return status;
  }
  lu.Solve(b, x, transposed);
  // A tiny pivot can pass the factorisation and still overflow here.
  if (!AllFinite(x)) {
    status.Reason = "the solution is not finite";
  } else {
    status.Converged = true;
  }
  return status;
}

}  // namespace

void TSparseLuBlockSolver::Analyse(const TBlockCsrMatrix& a) { AnalyseWith(lu_, a, a.NBlockRows, analysed_); }

TLinearSolveStatus TSparseLuBlockSolver::Solve(const TBlockCsrMatrix& a, const std::vector<double>& b,
                                               std::vector<double>& x, bool transposed) {
  return SolveWith(lu_, analysed_, a, b, x, transposed);
}

void TSparseLuScalarSolver::Analyse(const TCsrMatrix& a) { AnalyseWith(lu_, a, a.NRows, analysed_); }

TLinearSolveStatus TSparseLuScalarSolver::Solve(const TCsrMatrix& a, const std::vector<double>& b,
                                                std::vector<double>& x, bool transposed) {
  return SolveWith(lu_, analysed_, a, b, x, transposed);
}

}  // namespace palvane
