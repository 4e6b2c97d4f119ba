// Band LU solver with partial pivoting confined to the band.
#pragma once

#include "core/matrices.h"

namespace palvane {

// Factorises the band matrix a (n rows, m1 sub- and m2 super-diagonals) in place: U in a, the
// multipliers in al, the pivot rows in indx. Returns at once when the dimensions do not fit.
void BandFactor(TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, TMatrix& al,
                TIntVector& indx);
// Solves with the factors of BandFactor; b holds the right-hand side on entry and the solution on
// return.
void BandSolve(const TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, const TMatrix& al,
               const TIntVector& indx, TVector& b);

}  // namespace palvane
