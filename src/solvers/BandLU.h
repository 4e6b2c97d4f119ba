// Band LU solver with partial pivoting confined to the band.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Matrices.h"

namespace palvane {

// Whether a band routine did its work. Dimensions that do not fit the containers are a programming
// error: the routine then changes nothing and says so, and the caller raises it (RequireBandDone).
enum class [[nodiscard]] TBandStatus { Done, SizeMisfit };

// Raises TRunError, "`what` does not fit its arrays", unless status is Done.
void RequireBandDone(TBandStatus status, const std::string& what);

// The work arrays of BandFactorRows, owned by the caller and kept between calls, so that repeated
// factorisations of one size allocate nothing. They hold nothing from one call to the next.
struct TBandWorkspace {
  std::vector<double> window, panel, packedL, packedU;
  std::vector<std::int32_t> pivots;
};

// Factorises the band matrix a (n rows, m1 sub- and m2 super-diagonals) in place: U in a, the
// multipliers in al, the pivot rows in indx. Changes nothing when the dimensions do not fit.
TBandStatus BandFactor(TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, TMatrix& al,
                TIntVector& indx, TBandWorkspace& work);
// Solves with the factors of BandFactor; b holds the right-hand side on entry and the solution on
// return. Changes nothing when the dimensions do not fit.
TBandStatus BandSolve(const TMatrix& a, int n, int m1, int m2, int np, int mp, int mp1, const TMatrix& al,
               const TIntVector& indx, TVector& b);

// What BandFactorRows hands back besides U; each is optional (null: not wanted).
struct TBandFactorOutputs {
  TMatrix* multipliers = nullptr;  // al[k][t]: the multiple of pivot row k subtracted from row k + t
  TIntVector* pivots = nullptr;    // indx[k]: the row swapped into position k at step k
  TVector* rhs = nullptr;          // a right-hand side, forward-eliminated as the steps go
};

// How BandFactorRows runs; every choice gives the same pivots and values.
struct TBandFactorOptions {
  int blockWidth = 0;          // columns of a panel; 0: chosen from the band widths
  bool widestRegisters = true;  // false: 128-bit vector registers even where wider ones exist
};

// Factorises the n x n band matrix held row by row in a, entry (r, c) at a[r][c - r + diagonal],
// with kl sub- and ku super-diagonals, by Gaussian elimination with partial pivoting inside the
// band, in column panels, each entry receiving the operations of the step-by-step elimination in
// the same order (so the same pivots and values to the last bit). Exact zero pivots become 1e-16.
// U is left in a, each row left-aligned: U(r, r + t) at a[r][1 + t] for t = 0..kl + ku. The work
// arrays are those of `work`, grown as needed. Changes nothing when the dimensions do not fit the
// containers.
TBandStatus BandFactorRows(TMatrix& a, int n, int kl, int ku, int diagonal, const TBandFactorOutputs& out,
                    TBandWorkspace& work, const TBandFactorOptions& options = {});

// Back substitution with the U that BandFactorRows leaves in a, whose rows hold mm = kl + ku + 1
// band columns: b holds the forward-eliminated right-hand side on entry and x on return.
void BandBackSubstitute(const TMatrix& a, int n, int mm, TVector& b);

}  // namespace palvane
