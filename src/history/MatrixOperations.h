// The sparse matrices of the adjoint computation and their products with vectors.
//
// Rows and columns are numbered from 1, like the entries of TVector and TMatrix, so that the
// products take and fill the 1-based vectors of the backward sweep directly.
#pragma once

#include <vector>

#include "core/Matrices.h"

namespace palvane {

// An NRows x NCols matrix held by rows: row r holds Values[e] at column Col[e] for e in
// RowStart[r - 1]..RowStart[r] - 1, columns increasing and each at most once.
struct TSparseMatrix {
  int NRows = 0, NCols = 0;
  std::vector<int> RowStart{0};  // NRows + 1 entries
  std::vector<int> Col;
  std::vector<double> Values;
};

// Builds a TSparseMatrix from entries given row by row (rows never decreasing, columns in any
// order): entries that meet at one position are summed in the order they were given, as
// accumulating them in a zero-filled dense matrix would.
class TSparseMatrixBuilder {
 public:
  TSparseMatrixBuilder(int nRows, int nCols);
  // A row or column outside the matrix, or a row before the current one, raises TRunError.
  void Add(int row, int col, double value);
  // The matrix; the builder is empty afterwards.
  TSparseMatrix Finish();

 private:
  struct TEntry {
    int Col;
    double Value;
  };
  void CloseRowsUpTo(int row);

  TSparseMatrix matrix_;
  int currentRow_ = 1;
  std::vector<TEntry> row_;  // the entries of currentRow_ so far, in the order given
};

// The 2 x 2 diagonal blocks of a matrix over the unknowns of NBlocks grid blocks: block k holds
// the entries [2k - 1][2k - 1], [2k - 1][2k], [2k][2k - 1], [2k][2k] at Values[4(k - 1)] onwards,
// in that order; every other entry is 0.
struct TBlockDiagonal {
  int NBlocks = 0;
  std::vector<double> Values;  // 4 per block
};

// y = A x: y[r] = sum over the stored entries of row r of A[r][c] x[c], summed in increasing c,
// for r = 1..NRows. x must hold NCols + 1 entries and y NRows + 1; y[1..NRows] is overwritten.
void MatVec(const TSparseMatrix& A, const TVector& x, TVector& y);
// y = A^T x: y[c] = sum over the rows r holding column c of A[r][c] x[r], summed in increasing r,
// for c = 1..NCols. x must hold NRows + 1 entries and y NCols + 1; y[1..NCols] is overwritten.
void MatVecTransposed(const TSparseMatrix& A, const TVector& x, TVector& y);
// y = B x over the 2 NBlocks unknowns; x and y must hold 2 NBlocks + 1 entries.
void MatVec(const TBlockDiagonal& B, const TVector& x, TVector& y);

}  // namespace palvane
