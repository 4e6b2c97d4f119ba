#include "solvers/ImplicitBandSolve.h"

#include <algorithm>

#include "core/BandLayout.h"

namespace palvane {

namespace {

// Factorises the implicit-shaped band matrix `jacobian` of an nx-wide grid of nBlocks blocks and
// solves it for b (overwritten by x).
//
// The matrix has 2*NBlocks rows of the fully implicit band (core/BandLayout.h): half-widths
// 2*Nx + 1, 4*Nx + 3 band columns, the diagonal at column 2*Nx + 2. A grid with one row of blocks
// has only n = 2*Nx unknowns, fewer than the half-width; there the half-widths are limited to
// n - 1, which drops only band positions lying outside the matrix. The right-hand side is
// eliminated as the factorisation goes, so that no multipliers need keeping; the matrix holds U
// afterwards. Arrays that do not fit are a run error.
void SolveImplicitBand(int nx, int nBlocks, TMatrix& jacobian, TBandWorkspace& work, TVector& b) {
  const char* const kSystem = "the fully implicit band system";
  const int n = 2 * nBlocks;
  const int storedHalfWidth = ImplicitHalfWidth(nx);
  const int storedColumns = BandRowLength(storedHalfWidth);
  if (n < 1 || jacobian.Rows() < n + 1 || jacobian.Cols() < storedColumns + 1 ||
      static_cast<int>(b.size()) < n + 1)
    RequireBandDone(TBandStatus::SizeMisfit, kSystem);
  const int m = std::min(storedHalfWidth, n - 1);

  TBandFactorOutputs out;
  out.rhs = &b;
  RequireBandDone(BandFactorRows(jacobian, n, m, m, storedHalfWidth + 1, out, work), kSystem);
  BandBackSubstitute(jacobian, n, 2 * m + 1, b);
}

}  // namespace

void SolveNewtonBand(const TCase& c, TState& st, TBandWorkspace& work) {
  SolveImplicitBand(c.Nx, c.NBlocks, st.Jacobian, work, st.NewtonRhs);
}

void SolveAdjointBand(const TCase& c, TState& st, TBandWorkspace& work, TVector& b, TVector& x) {
  SolveImplicitBand(c.Nx, c.NBlocks, st.Jacobian, work, b);
  // Like the band routines, vectors too short for the system are left alone.
  const int n = 2 * c.NBlocks;
  if (static_cast<int>(b.size()) >= n + 1 && static_cast<int>(x.size()) >= n + 1)
    CopyVectorRange(x, b, 1, n);
}

}  // namespace palvane
