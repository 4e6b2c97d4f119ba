// Sparsity patterns of the systems of a rectangular grid whose blocks couple only through their
// faces: each block with itself and its W, E, S and N neighbours. Wells sit in one block each and
// add no coupling, so the pattern depends on the grid alone and is built once per run.
//
// Block b (0-based) is grid block (i, j) with b = (j - 1) * nx + (i - 1), x running fastest.
#pragma once

#include "solvers/SparseMatrix.h"

namespace palvane {

// The five-point pattern of an nx x ny grid in 2 x 2 blocks, every value 0. Raises TRunError when
// nx or ny is below 1 or the grid has more blocks than an int index can hold.
TBlockCsrMatrix GridBlockPattern(int nx, int ny);
// The same pattern with scalar entries (the pressure system of IMPES).
TCsrMatrix GridScalarPattern(int nx, int ny);
// Raises TRunError for a position (row, col) that the pattern does not hold.
[[noreturn]] void ThrowMissingPosition(int row, int col);

// Position k of block column `col` in block row `row` (RowStart[row] <= k < RowStart[row + 1]);
// raises TRunError when the pattern holds no such block. Inline, as the assembly looks up every
// block of the matrix at every Newton iteration: a row holds at most five blocks, scanned in turn.
inline int BlockPosition(const TBlockCsrMatrix& a, int row, int col) {
  if (row < 0 || row >= a.NBlockRows || static_cast<std::size_t>(row) + 1 >= a.RowStart.size())
    ThrowMissingPosition(row, col);
  const int last = a.RowStart[static_cast<std::size_t>(row) + 1];
  for (int k = a.RowStart[static_cast<std::size_t>(row)]; k < last; ++k)
    if (a.Col[static_cast<std::size_t>(k)] == col) return k;
  ThrowMissingPosition(row, col);
}
// Position of column `col` in row `row` of a scalar matrix; raises TRunError when absent.
int EntryPosition(const TCsrMatrix& a, int row, int col);

}  // namespace palvane
