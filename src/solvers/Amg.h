// Smoothed-aggregation algebraic multigrid for a scalar matrix of the pressure kind (a diagonal of
// one sign, couplings mostly of the other), used as one V-cycle per preconditioner application.
//
// Each level groups every node with its strongly coupled neighbours into aggregates. The
// prolongation is the aggregates' indicator smoothed by one damped Jacobi step of the level's
// matrix, the restriction its transpose, and the coarse matrix the Galerkin product R A P. Levels
// are smoothed by one Gauss-Seidel sweep before (forward) and after (backward) the coarse
// correction, in partitions of consecutive rows (PartitionStarts) that each sweep on their own,
// taking their neighbours' values from before the sweep, so that the partitions go to the threads
// side by side; the coarsest level is solved by sparse LU. Every loop of the cycle and the coarse
// products runs on the threads of the pool passed in (the caller alone when null).
#pragma once

#include <vector>

#include "solvers/SparseLu.h"
#include "solvers/SparseMatrix.h"
#include "solvers/SparseTools.h"

namespace palvane {

class TAggregationAmg {
 public:
  // Aggregates every level of a from its values and builds the transfer and coarse matrices.
  // Returns false when the hierarchy cannot be used (a zero or non-finite diagonal entry).
  [[nodiscard]] bool Build(const TCsrMatrix& a, TThreadPool* pool = nullptr);
  // New values of the pattern Build saw: recomputes the coarse matrices and the coarsest factors,
  // keeping the aggregates, the prolongations and restrictions, and all patterns. Returns false as
  // Build does.
  [[nodiscard]] bool Refresh(const TCsrMatrix& a, TThreadPool* pool = nullptr);
  // New values of the pattern Build saw on the finest level only: its smoother and residual use
  // them, while the coarse levels keep the matrices of the last Build or Refresh (a hierarchy of
  // one level is refreshed whole). Returns false as Build does.
  [[nodiscard]] bool RefreshFinest(const TCsrMatrix& a, TThreadPool* pool = nullptr);
  bool Built() const { return !levels_.empty(); }
  // x := one V-cycle for a x = b from x = 0.
  void VCycle(const std::vector<double>& b, std::vector<double>& x, TThreadPool* pool = nullptr);

 private:
  struct TLevel {
    TCsrMatrix A;
    std::vector<int> Diagonal;  // position of a(i,i)
    std::vector<double> InverseDiagonal;
    // Towards the next level (empty on the coarsest):
    std::vector<int> Aggregate;    // aggregate of each node, -1 when left to the smoother
    TCsrMatrix P;                  // prolongation, rows of this level, columns of the next
    std::vector<int> ToP;          // entry of P each entry of A adds to, -1 for none
    std::vector<int> SelfP;        // entry of P of the node's own aggregate, -1 for none
    TTransposeMap RestrictionMap;  // P^T
    TCsrMatrix R;
    TCsrMatrix AP;                 // A P
    std::vector<int> PartStart;    // the smoother's partitions
    std::vector<double> X, B, Residual, Before;  // work vectors of the cycle (X and B unused on the
                                                 // finest level); Before: x before the backward sweep
  };

  // The prolongation and restriction of a level from its values.
  static void ComputeTransfers(TLevel& level);
  // The next level's matrix R A P.
  static void ComputeCoarseMatrix(TLevel& level, TCsrMatrix& coarse, TThreadPool* pool);
  bool RefreshFrom(std::size_t level, TThreadPool* pool);
  // One cycle on level `level` for A x = b from x = 0: b and x are the level's own vectors, or on
  // the finest level the caller's, so that no copy is made of them.
  void Cycle(std::size_t level, const std::vector<double>& b, std::vector<double>& x, TThreadPool* pool);
  static void ForwardSweep(TLevel& level, const std::vector<double>& b, std::vector<double>& x, TThreadPool* pool);
  static void BackwardSweep(TLevel& level, const std::vector<double>& b, std::vector<double>& x, TThreadPool* pool);

  std::vector<TLevel> levels_;
  TSparseLuFactors<1> coarsest_;
  bool coarsestFactored_ = false;
};

}  // namespace palvane
