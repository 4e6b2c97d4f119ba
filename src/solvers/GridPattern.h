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
// Position k of block column `col` in block row `row` (RowStart[row] <= k < RowStart[row + 1]);
// raises TRunError when the pattern holds no such block.
int BlockPosition(const TBlockCsrMatrix& a, int row, int col);
// Position of column `col` in row `row` of a scalar matrix; raises TRunError when absent.
int EntryPosition(const TCsrMatrix& a, int row, int col);

}  // namespace palvane
