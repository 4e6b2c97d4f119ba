#include "solvers/Amg.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"

namespace palvane {
namespace {

// A level this small is solved directly.
constexpr int kCoarsestSize = 150;
// A coupling is strong when it is at least this fraction of the row's strongest coupling.
constexpr double kStrength = 0.25;
// Coarsening stops when a level keeps more than this fraction of the nodes of the one above.
constexpr double kLeastReduction = 0.75;
// Gauss-Seidel sweeps on the coarsest level when its factorisation fails.
constexpr int kCoarsestSweeps = 20;

// A coupling counts when its sign is opposite to the diagonal's (an M-matrix-like pressure row).
double Coupling(double entry, double diagonal) { return diagonal > 0.0 ? -entry : entry; }

// Aggregates of the nodes of a, each a node with its strongly coupled neighbours; nodes with no
// strong coupling stay out (-1). Returns the number of aggregates.
int Aggregate(const TCsrMatrix& a, const std::vector<int>& diagonal, std::vector<int>& aggregate) {
  const int n = a.NRows;
  std::vector<double> threshold(static_cast<std::size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) {
    double strongest = 0.0;
    for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p)
      if (a.Col[p] != i) strongest = std::max(strongest, Coupling(a.Values[p], a.Values[diagonal[i]]));
    threshold[i] = strongest > 0.0 ? kStrength * strongest : -1.0;
  }
  const auto strong = [&](int i, int p) {
    return a.Col[p] != i && threshold[i] > 0.0 && Coupling(a.Values[p], a.Values[diagonal[i]]) >= threshold[i];
  };
  aggregate.assign(static_cast<std::size_t>(n), -1);
  int count = 0;
  // A node whose strong neighbours are all free starts an aggregate with them.
  for (int i = 0; i < n; ++i) {
    if (aggregate[i] >= 0 || threshold[i] <= 0.0) continue;
    bool free = true;
    for (int p = a.RowStart[i]; p < a.RowStart[i + 1] && free; ++p)
      if (strong(i, p) && aggregate[a.Col[p]] >= 0) free = false;
    if (!free) continue;
    aggregate[i] = count;
    for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p)
      if (strong(i, p)) aggregate[a.Col[p]] = count;
    ++count;
  }
  // Every other strongly coupled node joins the aggregate of its strongest aggregated neighbour.
  std::vector<int> joined = aggregate;
  for (int i = 0; i < n; ++i) {
    if (aggregate[i] >= 0 || threshold[i] <= 0.0) continue;
    double best = 0.0;
    for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p) {
      const double c = Coupling(a.Values[p], a.Values[diagonal[i]]);
      if (strong(i, p) && aggregate[a.Col[p]] >= 0 && c > best) {
        best = c;
        joined[i] = aggregate[a.Col[p]];
      }
    }
    if (joined[i] < 0) joined[i] = count++;  // strongly coupled only to nodes left out
  }
  aggregate.swap(joined);
  return count;
}

// Diagonal positions of a; false when one is missing, zero or not finite.
bool DiagonalOf(const TCsrMatrix& a, std::vector<int>& diagonal, std::vector<double>& inverse,
                TThreadPool* pool = nullptr) {
  diagonal.resize(static_cast<std::size_t>(a.NRows));
  inverse.resize(static_cast<std::size_t>(a.NRows));
  const auto unusableIn = [&](std::size_t first, std::size_t last) {
    double count = 0.0;
    for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
      diagonal[i] = -1;
      for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p)
        if (a.Col[p] == i) diagonal[i] = p;
      const double d = diagonal[i] < 0 ? 0.0 : a.Values[diagonal[i]];
      if (d == 0.0 || !std::isfinite(d)) {
        count += 1.0;
      } else {
        inverse[i] = 1.0 / d;
      }
    }
    return count;
  };
  return ParallelSum(pool, static_cast<std::size_t>(a.NRows), unusableIn) == 0.0;
}

// The pattern of the prolongation: row i holds the aggregates of i and of its neighbours in a;
// toP and selfP locate where each entry of a and each node's own aggregate go.
void ProlongationPattern(const TCsrMatrix& a, const std::vector<int>& aggregate, TCsrMatrix& p,
                         std::vector<int>& toP, std::vector<int>& selfP) {
  p.NRows = a.NRows;
  p.RowStart.assign(static_cast<std::size_t>(a.NRows) + 1, 0);
  p.Col.clear();
  toP.assign(a.Col.size(), -1);
  selfP.assign(static_cast<std::size_t>(a.NRows), -1);
  std::vector<int> row;
  for (int i = 0; i < a.NRows; ++i) {
    row.clear();
    if (aggregate[i] >= 0) row.push_back(aggregate[i]);
    for (int q = a.RowStart[i]; q < a.RowStart[i + 1]; ++q)
      if (aggregate[a.Col[q]] >= 0) row.push_back(aggregate[a.Col[q]]);
    std::sort(row.begin(), row.end());
    row.erase(std::unique(row.begin(), row.end()), row.end());
    const int first = static_cast<int>(p.Col.size());
    p.Col.insert(p.Col.end(), row.begin(), row.end());
    p.RowStart[i + 1] = static_cast<int>(p.Col.size());
    const auto at = [&](int agg) {
      return first + static_cast<int>(std::lower_bound(row.begin(), row.end(), agg) - row.begin());
    };
    if (aggregate[i] >= 0) selfP[i] = at(aggregate[i]);
    for (int q = a.RowStart[i]; q < a.RowStart[i + 1]; ++q)
      if (aggregate[a.Col[q]] >= 0) toP[q] = at(aggregate[a.Col[q]]);
  }
  p.Values.assign(p.Col.size(), 0.0);
}

}  // namespace

bool TAggregationAmg::Build(const TCsrMatrix& a, TThreadPool* pool) {
  levels_.clear();
  coarsestFactored_ = false;
  levels_.emplace_back();
  levels_[0].A = a;
  for (std::size_t l = 0;; ++l) {
    TLevel& level = levels_[l];
    if (!DiagonalOf(level.A, level.Diagonal, level.InverseDiagonal)) {
      levels_.clear();
      return false;
    }
    const int n = level.A.NRows;
    level.X.resize(static_cast<std::size_t>(n));
    level.B.resize(static_cast<std::size_t>(n));
    level.Residual.resize(static_cast<std::size_t>(n));
    level.Before.resize(static_cast<std::size_t>(n));
    level.PartStart = PartitionStarts(n, kSmootherRowsPerPartition);
    if (n <= kCoarsestSize) break;
    std::vector<int> aggregate;
    const int coarseRows = Aggregate(level.A, level.Diagonal, aggregate);
    if (coarseRows == 0 || coarseRows > kLeastReduction * n) break;
    level.Aggregate = std::move(aggregate);
    ProlongationPattern(level.A, level.Aggregate, level.P, level.ToP, level.SelfP);
    level.RestrictionMap = TransposeMapOf(n, coarseRows, level.P.RowStart, level.P.Col);
    level.R.NRows = coarseRows;
    level.R.RowStart = level.RestrictionMap.RowStart;
    level.R.Col = level.RestrictionMap.Col;
    level.AP = ProductPattern(level.A, level.P, coarseRows);
    TLevel coarse;
    coarse.A = ProductPattern(level.R, level.AP, coarseRows);
    ComputeTransfers(level);
    ComputeCoarseMatrix(level, coarse.A, pool);
    levels_.push_back(std::move(coarse));
  }
  const TCsrMatrix& last = levels_.back().A;
  coarsest_.Analyse(last.NRows, last.RowStart, last.Col);
  coarsestFactored_ = coarsest_.Factorise(last.Values) < 0;
  return true;
}

void TAggregationAmg::ComputeTransfers(TLevel& level) {
  const TCsrMatrix& a = level.A;
  // Damping of the Jacobi step: 4/3 over a bound of the spectral radius of D^-1 A.
  double radius = 0.0;
  for (int i = 0; i < a.NRows; ++i) {
    double row = 0.0;
    for (int q = a.RowStart[i]; q < a.RowStart[i + 1]; ++q) row += std::fabs(a.Values[q]);
    radius = std::max(radius, row * std::fabs(level.InverseDiagonal[i]));
  }
  const double omega = radius > 0.0 ? 4.0 / (3.0 * radius) : 0.0;
  std::fill(level.P.Values.begin(), level.P.Values.end(), 0.0);
  for (int i = 0; i < a.NRows; ++i) {
    if (level.SelfP[i] >= 0) level.P.Values[level.SelfP[i]] = 1.0;
    const double scale = omega * level.InverseDiagonal[i];
    for (int q = a.RowStart[i]; q < a.RowStart[i + 1]; ++q)
      if (level.ToP[q] >= 0) level.P.Values[level.ToP[q]] -= scale * a.Values[q];
  }
  Transpose(level.P, level.RestrictionMap, level.R);
}

void TAggregationAmg::ComputeCoarseMatrix(TLevel& level, TCsrMatrix& coarse, TThreadPool* pool) {
  ProductValues(level.A, level.P, level.AP, pool);
  ProductValues(level.R, level.AP, coarse, pool);
}

bool TAggregationAmg::Refresh(const TCsrMatrix& a, TThreadPool* pool) {
  if (levels_.empty() || a.Values.size() != levels_[0].A.Values.size()) return Build(a, pool);
  levels_[0].A.Values = a.Values;
  return RefreshFrom(0, pool);
}

bool TAggregationAmg::RefreshFinest(const TCsrMatrix& a, TThreadPool* pool) {
  // A single level is the coarsest, solved by its factors: those must follow the values.
  if (levels_.size() < 2) return Refresh(a, pool);
  if (a.Values.size() != levels_[0].A.Values.size()) return Build(a, pool);
  ParallelCopy(pool, a.Values, levels_[0].A.Values);
  return DiagonalOf(levels_[0].A, levels_[0].Diagonal, levels_[0].InverseDiagonal, pool);
}

bool TAggregationAmg::RefreshFrom(std::size_t first, TThreadPool* pool) {
  for (std::size_t l = first; l < levels_.size(); ++l) {
    TLevel& level = levels_[l];
    if (!DiagonalOf(level.A, level.Diagonal, level.InverseDiagonal, pool)) return false;
    if (l + 1 < levels_.size()) ComputeCoarseMatrix(level, levels_[l + 1].A, pool);
  }
  coarsestFactored_ = coarsest_.Factorise(levels_.back().A.Values) < 0;
  return true;
}

void TAggregationAmg::VCycle(const std::vector<double>& b, std::vector<double>& x, TThreadPool* pool) {
  if (b.size() != static_cast<std::size_t>(levels_[0].A.NRows))
    throw TRunError("AMG: a right-hand side of " + std::to_string(b.size()) + " values for " +
                    std::to_string(levels_[0].A.NRows) + " rows");
  x.resize(b.size());
  Cycle(0, b, x, pool);
}

void TAggregationAmg::ForwardSweep(TLevel& level, const std::vector<double>& b, std::vector<double>& x,
                                   TThreadPool* pool) {
  const TCsrMatrix& a = level.A;
  // The sweep starts from x = 0, so each row meets only the entries left of its diagonal already
  // set in its own partition; the rest would subtract exact zeros.
  RunTasks(pool, level.PartStart.size() - 1, [&](std::size_t k) {
    const int first = level.PartStart[k], last = level.PartStart[k + 1];
    for (int i = first; i < last; ++i) {
      int p = a.RowStart[i];
      while (p < level.Diagonal[i] && a.Col[p] < first) ++p;
      double sum = b[i];
      for (; p < level.Diagonal[i]; ++p) sum -= a.Values[p] * x[a.Col[p]];
      x[i] = sum * level.InverseDiagonal[i];
    }
  });
}

void TAggregationAmg::BackwardSweep(TLevel& level, const std::vector<double>& b, std::vector<double>& x,
                                    TThreadPool* pool) {
  const TCsrMatrix& a = level.A;
  const std::vector<double>& before = level.Before;
  // Within its partition a row takes the values this sweep has set; across it, those of before.
  RunTasks(pool, level.PartStart.size() - 1, [&](std::size_t k) {
    const int first = level.PartStart[k], last = level.PartStart[k + 1];
    for (int i = last - 1; i >= first; --i) {
      double sum = b[i];
      for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p) {
        const int j = a.Col[p];
        sum -= a.Values[p] * (j >= first && j < last ? x[j] : before[j]);
      }
      x[i] += sum * level.InverseDiagonal[i];
    }
  });
}

void TAggregationAmg::Cycle(std::size_t l, const std::vector<double>& b, std::vector<double>& x, TThreadPool* pool) {
  TLevel& level = levels_[l];
  const TCsrMatrix& a = level.A;
  const int n = a.NRows;
  if (l + 1 == levels_.size()) {
    std::fill(x.begin(), x.end(), 0.0);
    if (coarsestFactored_) {
      coarsest_.Solve(b, x, false);
    } else {
      for (int sweep = 0; sweep < kCoarsestSweeps; ++sweep)
        for (int i = 0; i < n; ++i) {
          double sum = b[i];
          for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p) sum -= a.Values[p] * x[a.Col[p]];
          x[i] += sum * level.InverseDiagonal[i];
        }
    }
    return;
  }
  const std::size_t rows = static_cast<std::size_t>(n);
  ForwardSweep(level, b, x, pool);
  TLevel& coarse = levels_[l + 1];
  ParallelFor(pool, rows, [&](std::size_t from, std::size_t to) {
    for (int i = static_cast<int>(from); i < static_cast<int>(to); ++i) {
      double ax = 0.0;
      for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p) ax += a.Values[p] * x[a.Col[p]];
      level.Residual[i] = b[i] - ax;
    }
  });
  Multiply(level.R, level.Residual, coarse.B, pool);
  Cycle(l + 1, coarse.B, coarse.X, pool);
  ParallelFor(pool, rows, [&](std::size_t from, std::size_t to) {
    for (int i = static_cast<int>(from); i < static_cast<int>(to); ++i) {
      double correction = 0.0;
      for (int q = level.P.RowStart[i]; q < level.P.RowStart[i + 1]; ++q)
        correction += level.P.Values[q] * coarse.X[level.P.Col[q]];
      x[i] += correction;
      level.Before[i] = x[i];
    }
  });
  BackwardSweep(level, b, x, pool);
}

}  // namespace palvane
