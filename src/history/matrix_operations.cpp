/*
 * Multiplies a dense matrix by a vector over 1-based indices, after checking that all three
 * arguments are large enough.
 */
#include "history/matrix_operations.h"

#include <string>

#include "core/Errors.h"

namespace palvane {

void MatVec(int NCols, int NRows, const TMatrix& A, const TVector& x, TVector& y) {
  if (NRows < 0 || NCols < 0) throw TRunError("MatVec: negative dimensions");
  // With a zero dimension no element of A is read, so its size is not checked; zero columns still
  // set y[1..NRows] to 0.
  if (NRows > 0 && NCols > 0 && (A.Rows() < NRows + 1 || A.Cols() < NCols + 1))
    throw TRunError("MatVec: the matrix has fewer than " + std::to_string(NRows) + " x " +
                    std::to_string(NCols) + " entries");
  if (static_cast<int>(x.size()) < NCols + 1 || static_cast<int>(y.size()) < NRows + 1)
    throw TRunError("MatVec: a vector is shorter than the matrix");
  for (int r = 1; r <= NRows; ++r) {
    double sum = 0.0;
    for (int c = 1; c <= NCols; ++c) sum += A[r][c] * x[c];
    y[r] = sum;
  }
}

}  // namespace palvane
