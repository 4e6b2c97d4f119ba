// Direct sparse LU solves of the Newton system (2 x 2 blocks) and of the IMPES pressure system.
//
// Analyse orders the unknowns by nested dissection of the block graph and computes the pattern of
// the factors once; each Solve refactorises the values on that pattern, pivoting inside the 2 x 2
// diagonal blocks, and solves with the factors or, for the adjoint, with their transposes.
#pragma once

#include <cstddef>
#include <vector>

#include "solvers/BlockFactor.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

// The analysis and the factors of one pattern of B x B blocks; the common part of both solvers.
template <int B>
class TSparseLuFactors {
 public:
  // Orders and analyses the pattern of a matrix with n block rows.
  void Analyse(int n, const std::vector<int>& rowStart, const std::vector<int>& col);
  // Factorises the values (B*B per stored entry of the analysed pattern); returns -1 or the first
  // block row (original numbering) whose pivot block is singular.
  int Factorise(const std::vector<double>& values);
  // x := a^-1 b, or a^-T b when `transposed`, with the last factors.
  void Solve(const std::vector<double>& b, std::vector<double>& x, bool transposed) const;

  int Rows() const { return n_; }
  std::size_t Entries() const { return toFactor_.size(); }
  // Stored blocks of L and U together (diagonal included): the size of the factors.
  std::size_t FactorEntries() const { return pattern_.Col.size(); }

 private:
  int n_ = 0;
  std::vector<int> order_;     // order_[k]: original block row eliminated k-th
  std::vector<int> toFactor_;  // stored entry of the matrix -> entry of the factor pattern
  TFactorPattern pattern_;
  TBlockFactorValues<B> factors_;
  mutable std::vector<double> work_;
};

// SPARSELU for the Newton system.
class TSparseLuBlockSolver : public TBlockSolver {
 public:
  void Analyse(const TBlockCsrMatrix& a) override;
  TLinearSolveStatus Solve(const TBlockCsrMatrix& a, const std::vector<double>& b, std::vector<double>& x,
                           bool transposed) override;
  const TSparseLuFactors<2>& Factors() const { return lu_; }

 private:
  bool analysed_ = false;
  TSparseLuFactors<2> lu_;
};

// SPARSELU for the IMPES pressure system.
class TSparseLuScalarSolver : public TScalarSolver {
 public:
  void Analyse(const TCsrMatrix& a) override;
  TLinearSolveStatus Solve(const TCsrMatrix& a, const std::vector<double>& b, std::vector<double>& x,
                           bool transposed) override;

 private:
  bool analysed_ = false;
  TSparseLuFactors<1> lu_;
};

}  // namespace palvane
