// A straightforward band LU with partial pivoting inside the band, row after row, one elimination
// step at a time: the yardstick the band solver of the program is checked and timed against.
#pragma once

#include <cmath>
#include <utility>

#include "core/Matrices.h"

namespace palvane::test {

// The factors of ReferenceBandFactor: U left-aligned in the rows of a, the multiplier of pivot row
// k for row k + t in al[k][t], the row swapped into position k in indx[k].
struct TReferenceBandLU {
  TMatrix a, al;
  TIntVector indx;
  int n = 0, m1 = 0, m2 = 0;
};

// Factorises the band matrix a (A(r, c) at a[r][c - r + m1 + 1], zero outside the matrix).
inline TReferenceBandLU ReferenceBandFactor(const TMatrix& band, int n, int m1, int m2) {
  TReferenceBandLU lu;
  lu.a = band;
  lu.n = n;
  lu.m1 = m1;
  lu.m2 = m2;
  DimMatrix(lu.al, n, m1 > 0 ? m1 : 1);
  DimIntVector(lu.indx, n);
  TMatrix& a = lu.a;
  const int mm = m1 + m2 + 1;
  // Every row moved left so that it starts at its first column inside the matrix.
  int l = m1;
  for (int i = 1; i <= m1; ++i) {
    for (int t = m1 + 2 - i; t <= mm; ++t) a[i][t - l] = a[i][t];
    --l;
    for (int t = mm - l; t <= mm; ++t) a[i][t] = 0.0;
  }
  l = m1;
  for (int k = 1; k <= n; ++k) {
    double pivot = a[k][1];
    int pivotRow = k;
    if (l < n) ++l;
    for (int t = k + 1; t <= l; ++t)
      if (std::fabs(a[t][1]) > std::fabs(pivot)) {
        pivot = a[t][1];
        pivotRow = t;
      }
    lu.indx[k] = pivotRow;
    if (pivot == 0.0) a[k][1] = 1.0e-16;
    if (pivotRow != k)
      for (int s = 1; s <= mm; ++s) std::swap(a[k][s], a[pivotRow][s]);
    for (int t = k + 1; t <= l; ++t) {
      const double q = a[t][1] / a[k][1];
      lu.al[k][t - k] = q;
      for (int s = 2; s <= mm; ++s) a[t][s - 1] = a[t][s] - q * a[k][s];
      a[t][mm] = 0.0;
    }
  }
  return lu;
}

// Solves with the factors; b is overwritten by x.
inline void ReferenceBandSolve(const TReferenceBandLU& lu, TVector& b) {
  const int n = lu.n, mm = lu.m1 + lu.m2 + 1;
  int l = lu.m1;
  for (int k = 1; k <= n; ++k) {
    if (lu.indx[k] != k) std::swap(b[k], b[lu.indx[k]]);
    if (l < n) ++l;
    for (int t = k + 1; t <= l; ++t) b[t] -= lu.al[k][t - k] * b[k];
  }
  l = 1;
  for (int r = n; r >= 1; --r) {
    double s = b[r];
    for (int t = 2; t <= l; ++t) s -= lu.a[r][t] * b[t + r - 1];
    b[r] = s / lu.a[r][1];
    if (l < mm) ++l;
  }
}

}  // namespace palvane::test
