// Numeric LU factorisation of a sparse matrix of B x B blocks on a fixed pattern, and the
// triangular solves with its factors.
//
// The same kernel serves the exact sparse LU (given the filled pattern of the factors) and the
// incomplete ILU(0) (given the pattern of the matrix itself): updates that fall outside the
// pattern are dropped. Blocks are not exchanged between rows; pivoting happens inside the
// diagonal blocks only.
#pragma once

#include <vector>

#include "core/Threads.h"

namespace palvane {

// The pattern of the factors: row i holds its strictly lower blocks (of L, whose diagonal is the
// identity), then its diagonal block at Diag[i], then its upper blocks (of U); columns increase.
//
// The rows may be cut into partitions of consecutive rows whose factors ignore every block that
// couples them to another partition (a block Jacobi splitting with an ILU of each part): row i
// then uses its blocks LowerStart[i]..UpperEnd[i]-1 only, and the partitions are factorised and
// solved side by side. Uncut, there is one partition and every row is used whole.
struct TFactorPattern {
  int N = 0;
  std::vector<int> RowStart;  // N + 1 entries
  std::vector<int> Col;
  std::vector<int> Diag;      // position of the diagonal block of each row
  std::vector<int> LowerStart, UpperEnd;  // the blocks of each row inside its partition
  std::vector<int> PartStart;             // first row of each partition, then N
};

// The pattern of a square CSR matrix as factor pattern, uncut; raises TRunError when a row has no
// diagonal entry or its columns do not increase.
TFactorPattern FactorPatternOf(int n, const std::vector<int>& rowStart, const std::vector<int>& col);
// Cuts `pattern` into the partitions whose first rows `starts` gives, followed by N.
void CutIntoPartitions(TFactorPattern& pattern, std::vector<int> starts);

// The values of factors on a pattern: B*B per stored block (row-major), and the inverse of each
// factored diagonal block of U.
template <int B>
struct TBlockFactorValues {
  std::vector<double> Values;
  std::vector<double> DiagInverse;
};

// Factorises in place: on entry `values` holds the matrix on the pattern, on return L and U.
// Returns -1 on success, or the first block row whose pivot block is singular or not finite. The
// partitions go to the threads of `pool` (to the caller alone when null).
template <int B>
int FactorInPlace(const TFactorPattern& pattern, TBlockFactorValues<B>& factors, TThreadPool* pool = nullptr);
// The same for the matrix `values` on the pattern, left as it is: each partition's rows are copied
// into factors.Values by the thread that then factorises them, while they are in its cache.
// Raises TRunError when `values` does not fit the pattern.
template <int B>
int FactorCopyOf(const TFactorPattern& pattern, const std::vector<double>& values, TBlockFactorValues<B>& factors,
                 TThreadPool* pool = nullptr);

// Solves L U x = b, or (L U)^T x = b when `transposed`; x holds b on entry and the solution on
// return (B entries per block row). The partitions go to the threads of `pool`.
template <int B>
void SolveWithFactors(const TFactorPattern& pattern, const TBlockFactorValues<B>& factors,
                      std::vector<double>& x, bool transposed, TThreadPool* pool = nullptr);

// The inverse of a 2 x 2 block (row-major), pivoting inside the block: the first pivot is the
// larger entry of the first column unless the natural order is safe; when the inverse does not
// reproduce the identity the block is redone with complete pivoting. Returns false when the
// block is singular to working precision or not finite.
[[nodiscard]] bool InvertPivotBlock(const double* block, double* inverse);

}  // namespace palvane
