/*
 * Compresses entries given row by row into row-wise sparse storage, and multiplies sparse and 2 x
 * 2 block-diagonal matrices by 1-based vectors. Add gathers one row at a time; moving on to a
 * later row, or calling Finish, sorts and merges it into the matrix. The products check vector
 * lengths first; the sparse ones then walk RowStart, whose offsets count from 0 although rows and
 * columns count from 1.
 */
#include "history/MatrixOperations.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/Errors.h"

namespace palvane {

namespace {

void RequireLength(const TVector& v, int n, const char* what) {
  if (static_cast<int>(v.size()) < n + 1)
    throw TRunError(std::string("MatVec: ") + what + " holds fewer than " + std::to_string(n) + " entries");
}

}  // namespace

TSparseMatrixBuilder::TSparseMatrixBuilder(int nRows, int nCols) {
  if (nRows < 0 || nCols < 0) throw TRunError("sparse matrix: negative dimensions");
  matrix_.NRows = nRows;
  matrix_.NCols = nCols;
  matrix_.RowStart.reserve(static_cast<std::size_t>(nRows) + 1);
}

void TSparseMatrixBuilder::Add(int row, int col, double value) {
  if (row < currentRow_ || row > matrix_.NRows || col < 1 || col > matrix_.NCols)
    throw TRunError("sparse matrix: entry (" + std::to_string(row) + ", " + std::to_string(col) +
                    ") is outside the matrix or before row " + std::to_string(currentRow_));
  CloseRowsUpTo(row);
  row_.push_back({col, value});
}

// Writes the entries of the current row, sorted by column with the repeats summed in the order
// given, and the ends of the rows before `row`.
void TSparseMatrixBuilder::CloseRowsUpTo(int row) {
  if (row == currentRow_) return;
  // A stable sort keeps repeats of a column in the order given, which fixes the rounding of their
  // sum.
  std::stable_sort(row_.begin(), row_.end(), [](const TEntry& a, const TEntry& b) { return a.Col < b.Col; });
  for (std::size_t e = 0; e < row_.size(); ++e) {
    if (e > 0 && row_[e].Col == row_[e - 1].Col) {
      matrix_.Values.back() += row_[e].Value;
      continue;
    }
    matrix_.Col.push_back(row_[e].Col);
    matrix_.Values.push_back(row_[e].Value);
  }
  row_.clear();
  // Skipped rows get the same end: going from row 1 with two entries to row 4 makes RowStart 0, 2,
  // 2, 2.
  for (; currentRow_ < row; ++currentRow_) matrix_.RowStart.push_back(static_cast<int>(matrix_.Col.size()));
}

TSparseMatrix TSparseMatrixBuilder::Finish() {
  // One past the last row flushes the pending row and ends any trailing empty ones.
  CloseRowsUpTo(matrix_.NRows + 1);
  TSparseMatrix done = std::move(matrix_);
  matrix_ = TSparseMatrix{};
  currentRow_ = 1;
  return done;
}

void MatVec(const TSparseMatrix& A, const TVector& x, TVector& y) {
  RequireLength(x, A.NCols, "x");
  RequireLength(y, A.NRows, "y");
  for (int r = 1; r <= A.NRows; ++r) {
    double sum = 0.0;
    for (int e = A.RowStart[r - 1]; e < A.RowStart[r]; ++e) sum += A.Values[e] * x[A.Col[e]];
    y[r] = sum;
  }
}

void MatVecTransposed(const TSparseMatrix& A, const TVector& x, TVector& y) {
  RequireLength(x, A.NRows, "x");
  RequireLength(y, A.NCols, "y");
  // Rows scatter into y by column, so it must start at zero; x must be a different vector.
  std::fill(y.begin() + 1, y.begin() + A.NCols + 1, 0.0);
  for (int r = 1; r <= A.NRows; ++r)
    for (int e = A.RowStart[r - 1]; e < A.RowStart[r]; ++e) y[A.Col[e]] += A.Values[e] * x[r];
}

void MatVec(const TBlockDiagonal& B, const TVector& x, TVector& y) {
  RequireLength(x, 2 * B.NBlocks, "x");
  RequireLength(y, 2 * B.NBlocks, "y");
  for (int k = 1; k <= B.NBlocks; ++k) {
    const double* b = &B.Values[4 * static_cast<std::size_t>(k - 1)];
    // Both inputs are read before y is written, so x and y may be the same vector.
    const double p = x[2 * k - 1], s = x[2 * k];
    y[2 * k - 1] = b[0] * p + b[1] * s;
    y[2 * k] = b[2] * p + b[3] * s;
  }
}

}  // namespace palvane
