#include "solvers/BandLU.h"

#include <cmath>
#include <utility>

namespace palvane {

namespace {

// The pivot put in place of an exact zero, so that the elimination goes on; a singular matrix then
// yields very large, but finite, solution values.
constexpr double kZeroPivot = 1.0e-16;

// True when the declared dimensions fit the declared room and the containers really hold that
// room, so that neither routine can reach outside its arrays. Rows and columns are used from 1.
bool BandDimensionsFit(const TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1,
                       const TMatrix& al, const TIntVector& indx) {
  if (m1 + m2 + 1 > mp || m1 > mp1 || n > np) return false;
  if (n < 1 || m1 < 0 || m2 < 0 || m1 > n) return false;
  if (a.Rows() < n + 1 || a.Cols() < m1 + m2 + 2) return false;
  if (al.Rows() < n + 1 || (m1 > 0 && al.Cols() < m1 + 1)) return false;
  return static_cast<int>(indx.size()) >= n + 1;
}

// Moves the first m1 rows left so that every row starts at band column 1 (the left part of these
// rows lies outside the matrix and holds nothing), and clears the freed columns on the right.
void LeftAlignFirstRows(TMatrix& a, int m1, int mm) {
  int l = m1;
  for (int i = 1; i <= m1; ++i) {
    for (int t = m1 + 2 - i; t <= mm; ++t) a[i][t - l] = a[i][t];
    --l;
    for (int t = mm - l; t <= mm; ++t) a[i][t] = 0.0;
  }
}

}  // namespace

// LU factorisation of a band matrix with partial pivoting inside the band.
//
// a holds rows 1..n, band columns 1..mm (mm = m1 + m2 + 1), A(r, c) at a[r][c - r + m1 + 1]. On
// return a holds U left-aligned (U(r, r + t) at a[r][1 + t]), al[k][t - k] the multiple of pivot
// row k subtracted from row t, and indx[k] the row swapped into position k at step k.
void BandFactor(TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, TMatrix& al,
                TIntVector& indx) {
  if (!BandDimensionsFit(a, n, m1, m2, np, mp, mp1, al, indx)) return;
  const int mm = m1 + m2 + 1;
  LeftAlignFirstRows(a, m1, mm);

  int l = m1;  // last row that reaches column k
  for (int k = 1; k <= n; ++k) {
    double pivot = a[k][1];
    int pivotRow = k;
    if (l < n) ++l;
    for (int t = k + 1; t <= l; ++t) {
      // Strictly greater: on equal magnitudes the row nearer the diagonal stays the pivot.
      if (std::fabs(a[t][1]) > std::fabs(pivot)) {
        pivot = a[t][1];
        pivotRow = t;
      }
    }
    indx[k] = pivotRow;
    if (pivot == 0.0) a[k][1] = kZeroPivot;
    if (pivotRow != k)
      for (int s = 1; s <= mm; ++s) std::swap(a[k][s], a[pivotRow][s]);
    for (int t = k + 1; t <= l; ++t) {
      const double q = a[t][1] / a[k][1];
      al[k][t - k] = q;
      for (int s = 2; s <= mm; ++s) a[t][s - 1] = a[t][s] - q * a[k][s];
      a[t][mm] = 0.0;
    }
  }
}

// Solves A x = b with the factors of BandFactor; b is overwritten by x.
void BandSolve(const TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, const TMatrix& al,
               const TIntVector& indx, TVector& b) {
  if (!BandDimensionsFit(a, n, m1, m2, np, mp, mp1, al, indx)) return;
  if (static_cast<int>(b.size()) < n + 1) return;
  const int mm = m1 + m2 + 1;

  // Forward pass: the row interchanges and multipliers of the factorisation applied to b.
  int l = m1;
  for (int k = 1; k <= n; ++k) {
    const int r = indx[k];
    if (r != k) std::swap(b[k], b[r]);
    if (l < n) ++l;
    for (int t = k + 1; t <= l; ++t) b[t] -= al[k][t - k] * b[k];
  }

  // Back substitution with U, whose row r reaches at most mm - 1 columns to the right.
  l = 1;
  for (int r = n; r >= 1; --r) {
    double s = b[r];
    for (int t = 2; t <= l; ++t) s -= a[r][t] * b[t + r - 1];
    b[r] = s / a[r][1];
    if (l < mm) ++l;
  }
}

}  // namespace palvane
