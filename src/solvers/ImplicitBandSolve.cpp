#include "solvers/ImplicitBandSolve.h"

#include <algorithm>

#include "core/BandLayout.h"
#include "core/uGlobalVariables.h"
#include "solvers/BandLU.h"

namespace palvane {

namespace {

// Factorises the implicit-shaped band matrix in Jacobian and solves it for b (overwritten by x).
//
// Jacobian has 2*NBlocks rows of the fully implicit band (core/BandLayout.h): half-widths
// 2*Nx + 1, 4*Nx + 3 band columns, the diagonal at column 2*Nx + 2. A grid with one row of blocks
// has only n = 2*Nx unknowns, fewer than the half-width; there the half-widths are limited to
// n - 1, which drops only band positions lying outside the matrix. Every row is then moved left by the number of dropped columns so that
// the diagonal sits at column m + 1 of the narrower band, as BandFactor expects.
void SolveImplicitBand(TVector& b) {
  const int n = 2 * NBlocks;
  const int storedHalfWidth = ImplicitHalfWidth(Nx);
  const int storedColumns = BandRowLength(storedHalfWidth);
  if (n < 1 || Jacobian.Rows() < n + 1 || Jacobian.Cols() < storedColumns + 1) return;
  if (static_cast<int>(b.size()) < n + 1) return;
  const int m = std::min(storedHalfWidth, n - 1);

  const int shift = storedHalfWidth - m;
  if (shift > 0) {
    for (int r = 1; r <= n; ++r) {
      for (int s = 1; s + shift <= storedColumns; ++s) Jacobian[r][s] = Jacobian[r][s + shift];
      for (int s = storedColumns - shift + 1; s <= storedColumns; ++s) Jacobian[r][s] = 0.0;
    }
  }

  TMatrix multipliers;
  TIntVector pivots;
  DimMatrix(multipliers, n, storedColumns);
  DimIntVector(pivots, n);
  BandFactor(Jacobian, n, m, m, n, storedColumns, storedColumns, multipliers, pivots);
  BandSolve(Jacobian, n, m, m, n, storedColumns, storedColumns, multipliers, pivots, b);
}

}  // namespace

void SolveNewtonBand() { SolveImplicitBand(NewtonRhs); }

void SolveAdjointBand(TVector& b, TVector& x) {
  SolveImplicitBand(b);
  // Like the band routines, vectors too short for the system are left alone.
  const int n = 2 * NBlocks;
  if (static_cast<int>(b.size()) >= n + 1 && static_cast<int>(x.size()) >= n + 1)
    CopyVectorRange(x, b, 1, n);
}

}  // namespace palvane
