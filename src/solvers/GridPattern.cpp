/*
 * Builds the row starts and sorted columns of a five-point grid matrix, and looks up where an
 * entry lies in them. Both pattern functions share BuildFivePoint and differ only in how many
 * values they allot per entry. The lookups use a binary search, which relies on the column order
 * that BuildFivePoint produces.
 */
#include "solvers/GridPattern.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/Errors.h"

namespace palvane {

namespace {

// Row starts and columns of the five-point stencil, columns increasing within each row.
void BuildFivePoint(int nx, int ny, std::vector<int>& rowStart, std::vector<int>& col) {
  if (nx < 1 || ny < 1)
    throw TRunError("a grid pattern needs at least one block a side, not " + std::to_string(nx) +
                    " x " + std::to_string(ny));
  // Four unknowns a block row and five blocks a row must stay within an int.
  if (static_cast<long long>(nx) * ny > std::numeric_limits<int>::max() / 20)
    throw TRunError("the grid of " + std::to_string(nx) + " x " + std::to_string(ny) +
                    " blocks is too large for a sparse pattern");
  const int blocks = nx * ny;
  rowStart.assign(static_cast<std::size_t>(blocks) + 1, 0);
  col.clear();
  col.reserve(static_cast<std::size_t>(5 * blocks));
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const int b = j * nx + i;
      // This push order keeps the columns increasing, as FindInRow requires. In a 3 x 2 grid block
      // 4 gets columns 1, 3, 4, 5. With nx = 1 the columns b - nx and b - 1 coincide, but the
      // tests on i then fail, so no column appears twice.
      if (j > 0) col.push_back(b - nx);
      if (i > 0) col.push_back(b - 1);
      col.push_back(b);
      if (i + 1 < nx) col.push_back(b + 1);
      if (j + 1 < ny) col.push_back(b + nx);
      // The end of row b is the start of row b + 1; rowStart[0] keeps its 0.
      rowStart[static_cast<std::size_t>(b) + 1] = static_cast<int>(col.size());
    }
  }
}

// Position of `col` among the sorted columns of one row, or -1.
int FindInRow(const std::vector<int>& rowStart, const std::vector<int>& cols, int row, int col) {
  if (row < 0 || row + 1 >= static_cast<int>(rowStart.size())) return -1;
  const auto first = cols.begin() + rowStart[static_cast<std::size_t>(row)];
  const auto last = cols.begin() + rowStart[static_cast<std::size_t>(row) + 1];
  const auto at = std::lower_bound(first, last, col);
  // lower_bound gives the first column not below `col`, so a larger one there means that the entry
  // is absent.
  if (at == last || *at != col) return -1;
  return static_cast<int>(at - cols.begin());
}

[[noreturn]] void ThrowMissing(int row, int col) {
  throw TRunError("the sparse pattern holds no entry at row " + std::to_string(row) + ", column " +
                  std::to_string(col));
}

}  // namespace

TBlockCsrMatrix GridBlockPattern(int nx, int ny) {
  TBlockCsrMatrix a;
  BuildFivePoint(nx, ny, a.RowStart, a.Col);
  // This product cannot overflow, because BuildFivePoint has already refused grids that are too
  // large.
  a.NBlockRows = nx * ny;
  // Four values for each 2 x 2 block.
  a.Values.assign(4 * a.Col.size(), 0.0);
  return a;
}

TCsrMatrix GridScalarPattern(int nx, int ny) {
  TCsrMatrix a;
  BuildFivePoint(nx, ny, a.RowStart, a.Col);
  a.NRows = nx * ny;
  a.Values.assign(a.Col.size(), 0.0);
  return a;
}

// The result counts blocks, not values: it indexes a.Col, while a.Values has four numbers per
// block.
int BlockPosition(const TBlockCsrMatrix& a, int row, int col) {
  const int k = FindInRow(a.RowStart, a.Col, row, col);
  if (k < 0) ThrowMissing(row, col);
  return k;
}

int EntryPosition(const TCsrMatrix& a, int row, int col) {
  const int k = FindInRow(a.RowStart, a.Col, row, col);
  if (k < 0) ThrowMissing(row, col);
  return k;
}

}  // namespace palvane
