#include "solvers/Cpr.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"

namespace palvane {
namespace {

// The combination (w_p, w_s) of the two equations of a block that removes the saturation
// derivatives of d = (pp, ps, sp, ss): w_p ps + w_s ss = 0; false when d has none.
bool EliminatingWeights(const double* d, double* w) {
  const double scale = std::max(std::fabs(d[1]), std::fabs(d[3]));
  if (!(scale > 0.0) || !std::isfinite(scale)) return false;
  w[0] = d[3] / scale;
  w[1] = -d[1] / scale;
  return true;
}

// Below this fraction of the saturation derivatives it sums, a column sum is rounding noise.
constexpr double kCancellation = 1e-10;

// The decoupling weights of a block: those that remove the saturation derivatives of the column
// sum `sum` of its block column. In a column sum the flux derivatives cancel (what leaves one block
// enters its neighbour), so what is removed is the accumulation and well part: the decoupling of
// true IMPES, found from the matrix alone. When that part is lost in the rounding of the flux
// terms (`magnitude`: the sums of |ps| and |ss| down the column) the diagonal block's saturation
// derivatives are removed instead (quasi-IMPES); when the diagonal block has none either, the
// equation with the larger pressure derivative is taken.
void DecouplingWeights(const double* sum, const double* magnitude, const double* diagonal, double* w) {
  const double kept = std::max(std::fabs(sum[1]), std::fabs(sum[3]));
  if (kept > kCancellation * std::max(magnitude[0], magnitude[1]) && EliminatingWeights(sum, w)) return;
  if (EliminatingWeights(diagonal, w)) return;
  const bool first = std::fabs(diagonal[0]) >= std::fabs(diagonal[2]);
  w[0] = first ? 1.0 : 0.0;
  w[1] = first ? 0.0 : 1.0;
}

// A rebuild of the aggregates is due when a solve takes more than this many times the iterations
// of the first solve after aggregation (plus a margin for small counts).
constexpr int kGrowthFactor = 2;
constexpr int kGrowthMargin = 3;

// The result of the sparse LU after the iteration failed with `failed`.
TLinearSolveStatus AfterFallback(const TLinearSolveStatus& failed, TLinearSolveStatus direct) {
  direct.FellBack = true;
  direct.Iterations = failed.Iterations;
  direct.Reason = failed.Reason + (direct.Converged ? "" : "; sparse LU: " + direct.Reason);
  return direct;
}

// The coarse AMG matrices are recomputed from the current pressure system every this many solves;
// in between only the finest level takes the new values. Between Newton iterations and nearby
// time steps the coarse matrices change little, and the Galerkin products cost about as much as
// the whole V-cycles of a solve; a stale coarse level costs under 2 % more iterations here, and
// growing iteration counts still trigger a fresh aggregation.
constexpr int kCoarseRefreshInterval = 10;

}  // namespace

void TCprIteration::Analyse(const TBlockCsrMatrix& a) {
  const int n = a.NBlockRows;
  iluPattern_ = FactorPatternOf(n, a.RowStart, a.Col);
  CutIntoPartitions(iluPattern_, PartitionStarts(n));
  pressure_.NRows = n;
  pressure_.RowStart = a.RowStart;
  pressure_.Col = a.Col;
  pressure_.Values.assign(a.Col.size(), 0.0);
  pressureTransposeMap_ = TransposeMapOf(n, a.RowStart, a.Col);
  weights_.assign(2 * static_cast<std::size_t>(n), 0.0);
  columnSums_.assign(4 * static_cast<std::size_t>(n), 0.0);
  columnMagnitudes_.assign(2 * static_cast<std::size_t>(n), 0.0);
  pressureRhs_.assign(static_cast<std::size_t>(n), 0.0);
  forward_ = TPressureStage();
  backward_ = TPressureStage();
}

bool TCprIteration::PrepareValues(const TBlockCsrMatrix& a, bool transposed, std::string& reason) {
  const std::size_t rows = static_cast<std::size_t>(a.NBlockRows);
  const int failed = FactorCopyOf<2>(iluPattern_, a.Values, ilu_, pool_);
  if (failed >= 0) {
    reason = "block ILU(0): singular pivot block at block " + std::to_string(failed + 1);
    return false;
  }
  // The column sums, each gathered down its column through the transpose's pattern (the rows in
  // increasing order), so that every column is one thread's.
  ParallelFor(pool_, rows, [&](std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) {
      double sum[4] = {0.0, 0.0, 0.0, 0.0}, magnitude[2] = {0.0, 0.0};
      for (int q = pressureTransposeMap_.RowStart[j]; q < pressureTransposeMap_.RowStart[j + 1]; ++q) {
        const double* v = &a.Values[4 * static_cast<std::size_t>(pressureTransposeMap_.Source[q])];
        for (int e = 0; e < 4; ++e) sum[e] += v[e];
        magnitude[0] += std::fabs(v[1]);
        magnitude[1] += std::fabs(v[3]);
      }
      std::copy(sum, sum + 4, &columnSums_[4 * j]);
      std::copy(magnitude, magnitude + 2, &columnMagnitudes_[2 * j]);
    }
  });
  ParallelFor(pool_, rows, [&](std::size_t first, std::size_t last) {
    for (std::size_t block = first; block < last; ++block) {
      double* w = &weights_[2 * block];
      DecouplingWeights(&columnSums_[4 * block], &columnMagnitudes_[2 * block],
                        &a.Values[4 * static_cast<std::size_t>(iluPattern_.Diag[block])], w);
      for (int k = a.RowStart[block]; k < a.RowStart[block + 1]; ++k)
        pressure_.Values[k] = w[0] * a.Values[4 * static_cast<std::size_t>(k)] +
                              w[1] * a.Values[4 * static_cast<std::size_t>(k) + 2];
    }
  });
  TPressureStage& stage = transposed ? backward_ : forward_;
  if (transposed) Transpose(pressure_, pressureTransposeMap_, pressureTransposed_);
  const TCsrMatrix& pressure = transposed ? pressureTransposed_ : pressure_;
  bool usable;
  if (stage.Reaggregate) {
    usable = stage.Amg.Build(pressure, pool_);
    ++aggregations_;
    stage.Reaggregate = false;
    stage.IterationsAfterAggregation = -1;
    stage.SolvesSinceCoarseRefresh = 0;
  } else if (++stage.SolvesSinceCoarseRefresh >= kCoarseRefreshInterval) {
    stage.SolvesSinceCoarseRefresh = 0;
    usable = stage.Amg.Refresh(pressure, pool_);
  } else {
    usable = stage.Amg.RefreshFinest(pressure, pool_);
  }
  if (!usable) {
    stage.Reaggregate = true;
    reason = "AMG: the pressure system has a zero or non-finite diagonal entry";
  }
  return usable;
}

void TCprIteration::Precondition(const TBlockCsrMatrix& a, const std::vector<double>& r, std::vector<double>& z) {
  const std::size_t n = static_cast<std::size_t>(a.NBlockRows);
  ParallelFor(pool_, n, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i)
      pressureRhs_[i] = weights_[2 * i] * r[2 * i] + weights_[2 * i + 1] * r[2 * i + 1];
  });
  forward_.Amg.VCycle(pressureRhs_, pressureX_, pool_);
  // The residual the pressure correction leaves, for the block ILU(0) stage.
  z.resize(r.size());
  ParallelFor(pool_, n, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      double p = r[2 * i], s = r[2 * i + 1];
      for (int k = a.RowStart[i]; k < a.RowStart[i + 1]; ++k) {
        const double xp = pressureX_[a.Col[k]];
        p -= a.Values[4 * static_cast<std::size_t>(k)] * xp;
        s -= a.Values[4 * static_cast<std::size_t>(k) + 2] * xp;
      }
      z[2 * i] = p;
      z[2 * i + 1] = s;
    }
  });
  SolveWithFactors<2>(iluPattern_, ilu_, z, false, pool_);
  ParallelFor(pool_, n, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) z[2 * i] += pressureX_[i];
  });
}

void TCprIteration::PreconditionTransposed(const TBlockCsrMatrix& a, const std::vector<double>& r,
                                           std::vector<double>& z) {
  const std::size_t n = static_cast<std::size_t>(a.NBlockRows);
  ParallelCopy(pool_, r, z);
  SolveWithFactors<2>(iluPattern_, ilu_, z, true, pool_);
  // The pressure part of the residual the ILU stage leaves: (r - a^T z) taken at the pressure
  // unknowns.
  MultiplyTransposed(a, pressureTransposeMap_, z, product_, pool_);
  ParallelFor(pool_, n, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) pressureRhs_[i] = r[2 * i] - product_[2 * i];
  });
  backward_.Amg.VCycle(pressureRhs_, pressureX_, pool_);
  ParallelFor(pool_, n, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      z[2 * i] += weights_[2 * i] * pressureX_[i];
      z[2 * i + 1] += weights_[2 * i + 1] * pressureX_[i];
    }
  });
}

void TCprIteration::NoteIterations(TPressureStage& stage, bool converged, int iterations) {
  if (!converged) {
    stage.Reaggregate = true;
  } else if (stage.IterationsAfterAggregation < 0) {
    stage.IterationsAfterAggregation = iterations;
  } else if (iterations > kGrowthFactor * stage.IterationsAfterAggregation + kGrowthMargin) {
    stage.Reaggregate = true;
  }
}

TLinearSolveStatus TCprIteration::Solve(const TBlockCsrMatrix& a, const std::vector<double>& b,
                                        std::vector<double>& x, bool transposed, const TKrylovSettings& settings) {
  TLinearSolveStatus status;
  if (!PrepareValues(a, transposed, status.Reason)) {
    x.assign(b.size(), 0.0);
    return status;
  }
  if (!transposed) {
    status = KrylovSolve(
        [this, &a](const std::vector<double>& in, std::vector<double>& out) { Multiply(a, in, out, pool_); },
        [this, &a](const std::vector<double>& in, std::vector<double>& out) { Precondition(a, in, out); }, b, x,
        settings, &krylov_, pool_);
  } else {
    status = KrylovSolve(
        [this, &a](const std::vector<double>& in, std::vector<double>& out) {
          MultiplyTransposed(a, pressureTransposeMap_, in, out, pool_);
        },
        [this, &a](const std::vector<double>& in, std::vector<double>& out) { PreconditionTransposed(a, in, out); },
        b, x, settings, &krylov_, pool_);
  }
  NoteIterations(transposed ? backward_ : forward_, status.Converged, status.Iterations);
  return status;
}

TCprBlockSolver::TCprBlockSolver(const TKrylovSettings& settings, TThreadPool* pool)
    : settings_(settings), iteration_(pool) {}

void TCprBlockSolver::Analyse(const TBlockCsrMatrix& a) {
  CheckWellFormed(a);
  blockRows_ = a.NBlockRows;
  blocks_ = a.Col.size();
  iteration_.Analyse(a);
  lu_.reset();
  analysed_ = true;
}

TLinearSolveStatus TCprBlockSolver::Solve(const TBlockCsrMatrix& a, const std::vector<double>& b,
                                          std::vector<double>& x, bool transposed) {
  if (!analysed_) throw TRunError("CPR: solve before the pattern was analysed");
  CheckFits(a, blockRows_, blocks_, b.size(), "CPR");
  const TLinearSolveStatus status = iteration_.Solve(a, b, x, transposed, settings_);
  if (status.Converged) return status;
  if (!lu_) {
    lu_ = std::make_unique<TSparseLuBlockSolver>();
    lu_->Analyse(a);
  }
  return AfterFallback(status, lu_->Solve(a, b, x, transposed));
}

TAmgScalarSolver::TAmgScalarSolver(const TKrylovSettings& settings, TThreadPool* pool)
    : settings_(settings), pool_(pool) {}

void TAmgScalarSolver::Analyse(const TCsrMatrix& a) {
  CheckWellFormed(a);
  rows_ = a.NRows;
  entries_ = a.Col.size();
  forwardAmg_ = TAggregationAmg();
  backwardAmg_ = TAggregationAmg();
  transposeMap_ = TransposeMapOf(a.NRows, a.RowStart, a.Col);
  lu_.reset();
  analysed_ = true;
}

TLinearSolveStatus TAmgScalarSolver::Iterate(const TCsrMatrix& a, TAggregationAmg& amg,
                                             const std::vector<double>& b, std::vector<double>& x) {
  TLinearSolveStatus status;
  if (!(amg.Built() ? amg.Refresh(a, pool_) : amg.Build(a, pool_))) {
    amg = TAggregationAmg();
    x.assign(b.size(), 0.0);
    status.Reason = "AMG: the pressure system has a zero or non-finite diagonal entry";
    return status;
  }
  status = KrylovSolve(
      [this, &a](const std::vector<double>& in, std::vector<double>& out) { Multiply(a, in, out, pool_); },
      [this, &amg](const std::vector<double>& in, std::vector<double>& out) { amg.VCycle(in, out, pool_); }, b, x,
      settings_, &krylov_, pool_);
  if (!status.Converged) amg = TAggregationAmg();  // aggregate afresh next time
  return status;
}

TLinearSolveStatus TAmgScalarSolver::Solve(const TCsrMatrix& a, const std::vector<double>& b,
                                           std::vector<double>& x, bool transposed) {
  if (!analysed_) throw TRunError("CPR: solve before the pattern was analysed");
  CheckFits(a, rows_, entries_, b.size(), "CPR");
  TLinearSolveStatus status;
  if (!transposed) {
    status = Iterate(a, forwardAmg_, b, x);
  } else {
    Transpose(a, transposeMap_, transposed_);
    status = Iterate(transposed_, backwardAmg_, b, x);
  }
  if (status.Converged) return status;
  if (!lu_) {
    lu_ = std::make_unique<TSparseLuScalarSolver>();
    lu_->Analyse(a);
  }
  return AfterFallback(status, lu_->Solve(a, b, x, transposed));
}

}  // namespace palvane
