// CPR: BiCGStab preconditioned by the two-stage constrained-pressure-residual preconditioner for
// the Newton system, and AMG-preconditioned BiCGStab for the IMPES pressure system. Either falls
// back to the sparse LU when the iteration breaks down or does not converge within its cap.
//
// The first stage reduces the residual to a pressure equation per block (the two equations of a
// block combined so that the accumulation's saturation derivative vanishes, as in IMPES; the
// weights come from the column sums of the matrix, in which the flux derivatives cancel) and
// applies one AMG V-cycle to it; the second stage applies block ILU(0) to the residual the
// pressure correction leaves. Across solves of one pattern the ILU structure, the aggregates and
// the prolongators are kept and only values are recomputed; the aggregates are rebuilt when the
// iteration count grows well beyond the count right after aggregation.
#pragma once

#include <memory>
#include <vector>

#include "solvers/Amg.h"
#include "solvers/BlockFactor.h"
#include "solvers/Krylov.h"
#include "solvers/SparseLu.h"
#include "solvers/SparseMatrix.h"
#include "solvers/SparseTools.h"

namespace palvane {

// The CPR-preconditioned iteration on one matrix pattern, without fallback. The transposed system
// is solved with the transposed preconditioner: block ILU(0) by the transposed factors first,
// then the pressure correction with the transposed pressure system and its own aggregates. The
// block ILU(0) works on partitions of consecutive block rows (PartitionStarts), side by side on the
// threads of `pool`, as do the AMG cycle and the Krylov iteration.
class TCprIteration {
 public:
  explicit TCprIteration(TThreadPool* pool = nullptr) : pool_(pool) {}
  void Analyse(const TBlockCsrMatrix& a);
  TLinearSolveStatus Solve(const TBlockCsrMatrix& a, const std::vector<double>& b, std::vector<double>& x,
                           bool transposed, const TKrylovSettings& settings);
  // Aggregations done so far in either direction (one per pattern, plus one per rebuild).
  int Aggregations() const { return aggregations_; }

 private:
  // The AMG of one direction and when to aggregate it afresh.
  struct TPressureStage {
    TAggregationAmg Amg;
    bool Reaggregate = true;
    int IterationsAfterAggregation = -1;
    int SolvesSinceCoarseRefresh = 0;
  };

  [[nodiscard]] bool PrepareValues(const TBlockCsrMatrix& a, bool transposed, std::string& reason);
  void Precondition(const TBlockCsrMatrix& a, const std::vector<double>& r, std::vector<double>& z);
  void PreconditionTransposed(const TBlockCsrMatrix& a, const std::vector<double>& r, std::vector<double>& z);
  static void NoteIterations(TPressureStage& stage, bool converged, int iterations);

  TThreadPool* pool_;
  TFactorPattern iluPattern_;
  TBlockFactorValues<2> ilu_;
  TCsrMatrix pressure_, pressureTransposed_;
  TTransposeMap pressureTransposeMap_;
  std::vector<double> weights_;     // two per block: the decoupling combination of its equations
  std::vector<double> columnSums_;  // four per block column
  std::vector<double> columnMagnitudes_;  // two per block column: sums of |ps| and |ss|
  TPressureStage forward_, backward_;
  int aggregations_ = 0;
  std::vector<double> pressureRhs_, pressureX_, product_;
  TKrylovWorkspace krylov_;
};

// CPR for the Newton system.
class TCprBlockSolver : public TBlockSolver {
 public:
  explicit TCprBlockSolver(const TKrylovSettings& settings = {}, TThreadPool* pool = nullptr);
  void Analyse(const TBlockCsrMatrix& a) override;
  TLinearSolveStatus Solve(const TBlockCsrMatrix& a, const std::vector<double>& b, std::vector<double>& x,
                           bool transposed) override;
  const TCprIteration& Iteration() const { return iteration_; }

 private:
  TKrylovSettings settings_;
  bool analysed_ = false;
  int blockRows_ = 0;
  std::size_t blocks_ = 0;
  TCprIteration iteration_;
  // The fallback, analysed on its first use.
  std::unique_ptr<TSparseLuBlockSolver> lu_;
};

// AMG-preconditioned BiCGStab for the IMPES pressure system.
class TAmgScalarSolver : public TScalarSolver {
 public:
  explicit TAmgScalarSolver(const TKrylovSettings& settings = {}, TThreadPool* pool = nullptr);
  void Analyse(const TCsrMatrix& a) override;
  TLinearSolveStatus Solve(const TCsrMatrix& a, const std::vector<double>& b, std::vector<double>& x,
                           bool transposed) override;

 private:
  TLinearSolveStatus Iterate(const TCsrMatrix& a, TAggregationAmg& amg, const std::vector<double>& b,
                             std::vector<double>& x);

  TKrylovSettings settings_;
  TThreadPool* pool_;
  bool analysed_ = false;
  int rows_ = 0;
  std::size_t entries_ = 0;
  TAggregationAmg forwardAmg_, backwardAmg_;
  TTransposeMap transposeMap_;
  TCsrMatrix transposed_;
  TKrylovWorkspace krylov_;
  std::unique_ptr<TSparseLuScalarSolver> lu_;
};

}  // namespace palvane
