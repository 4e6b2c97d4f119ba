// Dense matrix-vector products of the adjoint computation.
#pragma once

#include "core/matrices.h"

namespace palvane {

// y = A x over rows 1..NRows and columns 1..NCols: y[r] = sum over c = 1..NCols of A[r][c] x[c],
// summed in increasing c. y must hold NRows + 1 entries; y[1..NRows] is overwritten. The column
// count comes first, before the row count, as the adjoint's callers have always passed them.
void MatVec(int NCols, int NRows, const TMatrix& A, const TVector& x, TVector& y);

}  // namespace palvane
