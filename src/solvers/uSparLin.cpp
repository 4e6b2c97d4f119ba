#include "solvers/uSparLin.h"

#include <string>

#include "core/BandLayout.h"
#include "core/Errors.h"
#include "solvers/MarkowitzMatrix.h"

namespace palvane {

namespace {

// Relative pivot threshold of the Newton solve; the absolute one stays at the matrix default.
constexpr double kNewtonRelThreshold = 0.001;

}  // namespace

// Copies every band position of the Jacobian that lies inside the matrix, zeros included. Row 1 comes
// first and each row sets its diagonal, then its columns to the right in increasing order, then
// those to the left, so every external index gets the equal internal one.
void LoadBandJacobian(const TCase& c, const TState& st, TSpMatrix& matrix) {
  const TMatrix& jacobian = st.Jacobian;
  const int n = 2 * c.NBlocks;
  const int halfWidth = ImplicitHalfWidth(c.Nx);
  const int diagonal = BandDiagonalColumn(halfWidth);
  for (int r = 1; r <= n; ++r) {
    matrix.SetElement(r, r, jacobian[r][diagonal]);
    for (int t = 1; t <= halfWidth && r + t <= n; ++t)
      matrix.SetElement(r, r + t, jacobian[r][diagonal + t]);
    for (int t = 1; t <= halfWidth && r - t >= 1; ++t)
      matrix.SetElement(r, r - t, jacobian[r][diagonal - t]);
  }
}

void FactorNewtonMatrix(TSpMatrix& matrix) {
  matrix.spOrderAndFactor(true, kNewtonRelThreshold, 0.0);
}

// st.Jacobian * x = st.NewtonRhs by the sparse matrix with Markowitz pivoting; x is left in NewtonRhs.
//
// The Jacobian holds 2*NBlocks rows of the fully implicit band (core/BandLayout.h) and is only read. The
// external index of a row or column is the unknown number: 2n - 1 for the pressure and 2n for the
// water saturation of block n. Unknowns of a trailing zero block that the factorisation leaves
// unsolved get a zero update. Errors of the matrix pass through, leaving NewtonRhs unchanged, and
// arrays that do not fit the grid raise TRunError.
void SolveNewtonSparse(const TCase& c, TState& st) {
  const int n = 2 * c.NBlocks;
  if (n < 1 || st.Jacobian.Rows() < n + 1 || st.Jacobian.Cols() < BandRowLength(ImplicitHalfWidth(c.Nx)) + 1 ||
      static_cast<int>(st.NewtonRhs.size()) < n + 1)
    throw TRunError("the Newton system is not sized for the " + std::to_string(c.NBlocks) + " blocks");

  TVector& rhs = st.NewtonRhs;
  TSpMatrix matrix(n);
  LoadBandJacobian(c, st, matrix);
  TVector b(static_cast<std::size_t>(n), 0.0);
  TVector x(static_cast<std::size_t>(n), 0.0);
  for (int k = 1; k <= n; ++k) b[k - 1] = rhs[k];
  FactorNewtonMatrix(matrix);
  matrix.spSolve(b, x);
  for (int k = 1; k <= n; ++k) rhs[k] = x[k - 1];
}

}  // namespace palvane
