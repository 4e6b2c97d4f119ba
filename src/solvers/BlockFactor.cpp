#include "solvers/BlockFactor.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/Errors.h"

namespace palvane {
namespace {

// c -= a b for B x B blocks.
template <int B>
inline void MultiplySubtract(const double* a, const double* b, double* c) {
  for (int r = 0; r < B; ++r)
    for (int k = 0; k < B; ++k) {
      const double ark = a[r * B + k];
      for (int s = 0; s < B; ++s) c[r * B + s] -= ark * b[k * B + s];
    }
}

// c = a b for B x B blocks.
template <int B>
inline void Multiply(const double* a, const double* b, double* c) {
  for (int r = 0; r < B; ++r)
    for (int s = 0; s < B; ++s) {
      double sum = 0.0;
      for (int k = 0; k < B; ++k) sum += a[r * B + k] * b[k * B + s];
      c[r * B + s] = sum;
    }
}

// y -= a x, or y -= a^T x when `transposed`.
template <int B>
inline void MultiplyVectorSubtract(const double* a, const double* x, double* y, bool transposed) {
  for (int r = 0; r < B; ++r)
    for (int s = 0; s < B; ++s) y[r] -= (transposed ? a[s * B + r] : a[r * B + s]) * x[s];
}

// y = a x, or y = a^T x when `transposed`.
template <int B>
inline void MultiplyVector(const double* a, const double* x, double* y, bool transposed) {
  for (int r = 0; r < B; ++r) {
    double sum = 0.0;
    for (int s = 0; s < B; ++s) sum += (transposed ? a[s * B + r] : a[r * B + s]) * x[s];
    y[r] = sum;
  }
}

// The inverse of the 2 x 2 block whose LU factorisation pivots first on row `pivotRow`, column
// `pivotCol`; false when the second pivot vanishes or anything is not finite.
bool InvertWithPivot(const double* m, int pivotRow, int pivotCol, double* inverse) {
  const int otherRow = 1 - pivotRow, otherCol = 1 - pivotCol;
  const double u11 = m[pivotRow * 2 + pivotCol];
  if (u11 == 0.0) return false;
  const double l21 = m[otherRow * 2 + pivotCol] / u11;
  const double u12 = m[pivotRow * 2 + otherCol];
  const double u22 = m[otherRow * 2 + otherCol] - l21 * u12;
  if (u22 == 0.0 || !std::isfinite(u22)) return false;
  // P m Q = L U with P, Q the row and column exchanges; m^-1 = Q U^-1 L^-1 P.
  const double i11 = 1.0 / u11, i22 = 1.0 / u22, i12 = -u12 * i11 * i22;
  // U^-1 L^-1 = [[i11 - i12 l21, i12], [-i22 l21, i22]] in the pivoted numbering.
  const double p[2][2] = {{i11 - i12 * l21, i12}, {-i22 * l21, i22}};
  // Entry (pivoted column c, pivoted row r) of the inverse goes to (col index, row index).
  const int cols[2] = {pivotCol, otherCol}, rows[2] = {pivotRow, otherRow};
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b) inverse[cols[a] * 2 + rows[b]] = p[a][b];
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(inverse[k])) return false;
  return true;
}

// Whether inverse * m is the identity to a tolerance that a well-pivoted inverse meets.
bool ReproducesIdentity(const double* m, const double* inverse) {
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const double product = inverse[r * 2] * m[c] + inverse[r * 2 + 1] * m[2 + c];
      const double scale = std::fabs(inverse[r * 2] * m[c]) + std::fabs(inverse[r * 2 + 1] * m[2 + c]);
      if (std::fabs(product - (r == c ? 1.0 : 0.0)) > 1e-10 * std::max(scale, 1.0)) return false;
    }
  return true;
}

template <int B>
bool InvertDiagonal(const double* block, double* inverse) {
  if constexpr (B == 1) {
    if (block[0] == 0.0 || !std::isfinite(block[0])) return false;
    inverse[0] = 1.0 / block[0];
    return std::isfinite(inverse[0]);
  } else {
    return InvertPivotBlock(block, inverse);
  }
}

}  // namespace

bool InvertPivotBlock(const double* block, double* inverse) {
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(block[k])) return false;
  const double a = block[0], b = block[1], c = block[2], d = block[3];
  // A block whose determinant cancels to rounding is singular whatever the pivot order.
  if (std::fabs(a * d - b * c) <= 1e-14 * (std::fabs(a * d) + std::fabs(b * c))) return false;
  // Threshold pivoting: keep the natural order unless the first pivot is small beside the entry
  // below it.
  constexpr double kThreshold = 0.1;
  const int firstRow = std::fabs(a) >= kThreshold * std::fabs(c) ? 0 : 1;
  if (InvertWithPivot(block, firstRow, 0, inverse) && ReproducesIdentity(block, inverse))
    return true;
  // The safer order: complete pivoting on the largest entry of the block.
  int largest = 0;
  for (int k = 1; k < 4; ++k)
    if (std::fabs(block[k]) > std::fabs(block[largest])) largest = k;
  return InvertWithPivot(block, largest / 2, largest % 2, inverse);
}

TFactorPattern FactorPatternOf(int n, const std::vector<int>& rowStart, const std::vector<int>& col) {
  TFactorPattern pattern;
  pattern.N = n;
  pattern.RowStart = rowStart;
  pattern.Col = col;
  pattern.Diag.assign(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    for (int p = rowStart[i]; p < rowStart[i + 1]; ++p) {
      if (p > rowStart[i] && col[p] <= col[p - 1])
        throw TRunError("sparse matrix row " + std::to_string(i + 1) + ": columns do not increase");
      if (col[p] == i) pattern.Diag[i] = p;
    }
    if (pattern.Diag[i] < 0)
      throw TRunError("sparse matrix row " + std::to_string(i + 1) + " has no diagonal entry");
  }
  CutIntoPartitions(pattern, {0, n});
  return pattern;
}

void CutIntoPartitions(TFactorPattern& pattern, std::vector<int> starts) {
  const int n = pattern.N;
  if (starts.size() < 2 || starts.front() != 0 || starts.back() != n || !std::is_sorted(starts.begin(), starts.end()))
    throw TRunError("the partitions of the factors do not cover the " + std::to_string(n) + " rows");
  pattern.PartStart = std::move(starts);
  const int count = static_cast<int>(pattern.PartStart.size()) - 1;
  pattern.LowerStart.resize(static_cast<std::size_t>(n));
  pattern.UpperEnd.resize(static_cast<std::size_t>(n));
  for (int k = 0; k < count; ++k) {
    const int first = pattern.PartStart[k], last = pattern.PartStart[k + 1];
    for (int i = first; i < last; ++i) {
      int lower = pattern.RowStart[i], upper = pattern.RowStart[i + 1];
      while (lower < pattern.Diag[i] && pattern.Col[lower] < first) ++lower;
      while (upper > pattern.Diag[i] + 1 && pattern.Col[upper - 1] >= last) --upper;
      pattern.LowerStart[i] = lower;
      pattern.UpperEnd[i] = upper;
    }
  }
}

namespace {

// Factorises the rows first..last-1 of one partition; `where` is indexed by column and holds -1
// for every column of the partition on entry and on return. Returns -1 or the failed row.
template <int B>
int FactorPartition(const TFactorPattern& pattern, TBlockFactorValues<B>& factors, int first, int last,
                    std::vector<int>& where) {
  constexpr int kBB = B * B;
  std::vector<double>& v = factors.Values;
  double multiplier[kBB];
  for (int i = first; i < last; ++i) {
    const int rowEnd = pattern.UpperEnd[i];
    for (int p = pattern.LowerStart[i]; p < rowEnd; ++p) where[pattern.Col[p]] = p;
    // Row i of L, and the updates of row i by the rows above it, in increasing column order.
    for (int p = pattern.LowerStart[i]; p < pattern.Diag[i]; ++p) {
      const int k = pattern.Col[p];
      Multiply<B>(&v[static_cast<std::size_t>(p) * kBB], &factors.DiagInverse[static_cast<std::size_t>(k) * kBB],
                  multiplier);
      std::copy(multiplier, multiplier + kBB, &v[static_cast<std::size_t>(p) * kBB]);
      for (int q = pattern.Diag[k] + 1; q < pattern.UpperEnd[k]; ++q) {
        const int target = where[pattern.Col[q]];
        if (target >= 0)
          MultiplySubtract<B>(multiplier, &v[static_cast<std::size_t>(q) * kBB],
                              &v[static_cast<std::size_t>(target) * kBB]);
      }
    }
    for (int p = pattern.LowerStart[i]; p < rowEnd; ++p) where[pattern.Col[p]] = -1;
    if (!InvertDiagonal<B>(&v[static_cast<std::size_t>(pattern.Diag[i]) * kBB],
                           &factors.DiagInverse[static_cast<std::size_t>(i) * kBB]))
      return i;
  }
  return -1;
}

// L U x = b on the rows first..last-1 of one partition.
template <int B>
void SolvePartition(const TFactorPattern& pattern, const double* v, const double* dinv, double* xs, int first,
                    int last) {
  constexpr int kBB = B * B;
  double t[B];
  // Each row gathers into a local accumulator t, which the compiler keeps in registers: writing
  // through x itself would make it reload the row after every block, as x may alias the block.
  const auto gather = [&](int i, int from, int to) {
    std::copy(xs + i * B, xs + (i + 1) * B, t);
    for (int p = from; p < to; ++p)
      MultiplyVectorSubtract<B>(v + static_cast<std::size_t>(p) * kBB, xs + pattern.Col[p] * B, t, false);
  };
  // L y = b, unit lower, row by row.
  for (int i = first; i < last; ++i) {
    gather(i, pattern.LowerStart[i], pattern.Diag[i]);
    std::copy(t, t + B, xs + i * B);
  }
  // U x = y, from the last row up.
  for (int i = last - 1; i >= first; --i) {
    gather(i, pattern.Diag[i] + 1, pattern.UpperEnd[i]);
    MultiplyVector<B>(dinv + static_cast<std::size_t>(i) * kBB, t, xs + i * B, false);
  }
}

// (L U)^T x = b on the rows first..last-1 of one partition.
template <int B>
void SolvePartitionTransposed(const TFactorPattern& pattern, const double* v, const double* dinv, double* xs,
                              int first, int last) {
  constexpr int kBB = B * B;
  double t[B];
  // U^T z = b: lower triangular; each finished entry is scattered into the rows below it.
  for (int i = first; i < last; ++i) {
    MultiplyVector<B>(dinv + static_cast<std::size_t>(i) * kBB, xs + i * B, t, true);
    std::copy(t, t + B, xs + i * B);
    for (int p = pattern.Diag[i] + 1; p < pattern.UpperEnd[i]; ++p)
      MultiplyVectorSubtract<B>(v + static_cast<std::size_t>(p) * kBB, xs + i * B, xs + pattern.Col[p] * B, true);
  }
  // L^T x = z: unit upper triangular, from the last row up.
  for (int i = last - 1; i >= first; --i)
    for (int p = pattern.LowerStart[i]; p < pattern.Diag[i]; ++p)
      MultiplyVectorSubtract<B>(v + static_cast<std::size_t>(p) * kBB, xs + i * B, xs + pattern.Col[p] * B, true);
}

}  // namespace

// Factorises the partitions of `pattern`, each on one thread; with `from`, each partition's rows
// of the matrix are first copied from it by the thread that factors them.
template <int B>
int FactorPartitions(const TFactorPattern& pattern, const std::vector<double>* from, TBlockFactorValues<B>& factors,
                     TThreadPool* pool) {
  constexpr std::size_t kBB = static_cast<std::size_t>(B) * B;
  const int n = pattern.N;
  if (from != nullptr) factors.Values.resize(from->size());
  factors.DiagInverse.resize(static_cast<std::size_t>(n) * kBB);
  // Each partition marks only its own columns, so the partitions share one array.
  std::vector<int> where(static_cast<std::size_t>(n), -1);
  const std::size_t parts = pattern.PartStart.size() - 1;
  std::vector<int> failed(parts, -1);
  RunTasks(pool, parts, [&](std::size_t k) {
    const int first = pattern.PartStart[k], last = pattern.PartStart[k + 1];
    if (from != nullptr)
      std::copy(from->begin() + static_cast<std::ptrdiff_t>(pattern.RowStart[first] * kBB),
                from->begin() + static_cast<std::ptrdiff_t>(pattern.RowStart[last] * kBB),
                factors.Values.begin() + static_cast<std::ptrdiff_t>(pattern.RowStart[first] * kBB));
    failed[k] = FactorPartition<B>(pattern, factors, first, last, where);
  });
  for (const int row : failed)
    if (row >= 0) return row;  // the first partition's is the first row
  return -1;
}

template <int B>
int FactorInPlace(const TFactorPattern& pattern, TBlockFactorValues<B>& factors, TThreadPool* pool) {
  return FactorPartitions<B>(pattern, nullptr, factors, pool);
}

template <int B>
int FactorCopyOf(const TFactorPattern& pattern, const std::vector<double>& values, TBlockFactorValues<B>& factors,
                 TThreadPool* pool) {
  if (values.size() != static_cast<std::size_t>(pattern.RowStart.back()) * B * B)
    throw TRunError("block ILU(0): the matrix has " + std::to_string(values.size()) +
                    " values where its pattern holds " + std::to_string(pattern.RowStart.back() * B * B));
  return FactorPartitions<B>(pattern, &values, factors, pool);
}

template <int B>
void SolveWithFactors(const TFactorPattern& pattern, const TBlockFactorValues<B>& factors,
                      std::vector<double>& x, bool transposed, TThreadPool* pool) {
  const double* v = factors.Values.data();
  const double* dinv = factors.DiagInverse.data();
  double* xs = x.data();
  RunTasks(pool, pattern.PartStart.size() - 1, [&](std::size_t k) {
    const int first = pattern.PartStart[k], last = pattern.PartStart[k + 1];
    if (transposed) {
      SolvePartitionTransposed<B>(pattern, v, dinv, xs, first, last);
    } else {
      SolvePartition<B>(pattern, v, dinv, xs, first, last);
    }
  });
}

template int FactorInPlace<1>(const TFactorPattern&, TBlockFactorValues<1>&, TThreadPool*);
template int FactorInPlace<2>(const TFactorPattern&, TBlockFactorValues<2>&, TThreadPool*);
template int FactorCopyOf<2>(const TFactorPattern&, const std::vector<double>&, TBlockFactorValues<2>&, TThreadPool*);
template void SolveWithFactors<1>(const TFactorPattern&, const TBlockFactorValues<1>&, std::vector<double>&, bool,
                                  TThreadPool*);
template void SolveWithFactors<2>(const TFactorPattern&, const TBlockFactorValues<2>&, std::vector<double>&, bool,
                                  TThreadPool*);

}  // namespace palvane
