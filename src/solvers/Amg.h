// Aggregation algebraic multigrid for a scalar matrix of the pressure kind (a diagonal of one sign,
// couplings mostly of the other), used as one V-cycle per preconditioner application.
//
// Each level groups every node with its strongly coupled neighbours into aggregates; the
// prolongation is constant on an aggregate, so the coarse matrix is the sum of the fine entries
// between two aggregates. Levels are smoothed by one Gauss-Seidel sweep before (forward) and
// after (backward) the coarse correction; the coarsest level is solved by sparse LU.
#pragma once

#include <vector>

#include "solvers/SparseLu.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

class TAggregationAmg {
 public:
  // Aggregates every level of a from its values and builds the coarse matrices. Returns false when
  // the hierarchy cannot be used (a zero or non-finite diagonal entry).
  bool Build(const TCsrMatrix& a);
  // New values of the pattern Build saw: recomputes the coarse matrices and the coarsest factors,
  // keeping the aggregates. Returns false as Build does.
  bool Refresh(const TCsrMatrix& a);
  bool Built() const { return !levels_.empty(); }
  int Levels() const { return static_cast<int>(levels_.size()); }
  // x := one V-cycle for a x = b from x = 0.
  void VCycle(const std::vector<double>& b, std::vector<double>& x);

 private:
  struct TLevel {
    TCsrMatrix A;
    std::vector<int> Diagonal;         // position of a(i,i)
    std::vector<double> InverseDiagonal;
    std::vector<int> Aggregate;        // coarse node of each node, -1 when left to the smoother
    std::vector<int> ToCoarse;         // coarse entry each entry is added to, -1 for none
    std::vector<double> X, B;          // work vectors of the cycle
  };

  bool RefreshFrom(std::size_t level);
  void Cycle(std::size_t level);

  std::vector<TLevel> levels_;
  TSparseLuFactors<1> coarsest_;
  bool coarsestFactored_ = false;
};

}  // namespace palvane
