/*
 * Checks, multiplies, transposes and converts the sparse matrices that the linear solvers work on.
 * CheckWellFormed walks a whole pattern before it is analysed; CheckFits then compares only sizes
 * at a solve. Transposes and products are split into a structural step, done once per pattern, and
 * a value step that can be repeated for new values on the same structure. Nothing is kept between
 * calls, and the threaded loops write each output row from one chunk only, so they need no locks.
 */
#include "solvers/SparseTools.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/BandLayout.h"
#include "core/Errors.h"

namespace palvane {
namespace {

void CheckPattern(int n, const std::vector<int>& rowStart, const std::vector<int>& col,
                  std::size_t values, std::size_t valuesPerEntry, const char* what) {
  const std::string name(what);
  // The size is tested before rowStart[0] is read, so an empty vector throws instead of being
  // indexed.
  if (n < 0 || rowStart.size() != static_cast<std::size_t>(n) + 1 || rowStart[0] != 0)
    throw TRunError(name + ": row starts do not fit " + std::to_string(n) + " rows");
  // Starting at 0 and never decreasing makes rowStart[n] the largest start and not negative; once
  // the next test ties it to col.size(), every index p below is in range.
  for (int i = 0; i < n; ++i)
    if (rowStart[i + 1] < rowStart[i]) throw TRunError(name + ": row starts decrease at row " + std::to_string(i + 1));
  if (col.size() != static_cast<std::size_t>(rowStart[n]) || values != col.size() * valuesPerEntry)
    throw TRunError(name + ": " + std::to_string(rowStart[n]) + " entries but " + std::to_string(col.size()) +
                    " columns and " + std::to_string(values) + " values");
  for (int i = 0; i < n; ++i) {
    bool diagonal = false;
    for (int p = rowStart[i]; p < rowStart[i + 1]; ++p) {
      // The order is strict, so duplicates fail too: columns 0, 2, 2 throw at the third entry. The
      // sparse LU copies entries rather than adding them, so a duplicate would lose a value.
      if (col[p] < 0 || col[p] >= n || (p > rowStart[i] && col[p] <= col[p - 1]))
        throw TRunError(name + ": row " + std::to_string(i + 1) + " has columns out of range or order");
      // Only the structure counts here: a diagonal stored with the value zero passes.
      diagonal = diagonal || col[p] == i;
    }
    if (!diagonal) throw TRunError(name + ": row " + std::to_string(i + 1) + " stores no diagonal");
  }
}

// Compares counts alone, without reading the columns, so its cost does not grow with the matrix. A
// different pattern with equal counts passes, which is why a changed pattern needs a new Analyse.
void CheckSizes(int n, int expectedN, std::size_t entries, std::size_t expectedEntries, std::size_t values,
                std::size_t valuesPerEntry, std::size_t rowStarts, std::size_t rhs, std::size_t expectedRhs,
                const char* solver) {
  if (n != expectedN || entries != expectedEntries || values != entries * valuesPerEntry ||
      rowStarts != static_cast<std::size_t>(n) + 1 || rhs != expectedRhs)
    throw TRunError(std::string(solver) + ": the matrix or right-hand side does not fit the analysed pattern (" +
                    std::to_string(n) + " rows, " + std::to_string(entries) + " entries, " + std::to_string(rhs) +
                    " right-hand side values; analysed " + std::to_string(expectedN) + " rows, " +
                    std::to_string(expectedEntries) + " entries)");
}

}  // namespace

void CheckWellFormed(const TCsrMatrix& a) {
  CheckPattern(a.NRows, a.RowStart, a.Col, a.Values.size(), 1, "sparse matrix");
}
void CheckWellFormed(const TBlockCsrMatrix& a) {
  CheckPattern(a.NBlockRows, a.RowStart, a.Col, a.Values.size(), 4, "sparse block matrix");
}

void CheckFits(const TCsrMatrix& a, int rows, std::size_t entries, std::size_t rhsSize, const char* solver) {
  CheckSizes(a.NRows, rows, a.Col.size(), entries, a.Values.size(), 1, a.RowStart.size(), rhsSize,
             static_cast<std::size_t>(rows), solver);
}
void CheckFits(const TBlockCsrMatrix& a, int blockRows, std::size_t blocks, std::size_t rhsSize,
               const char* solver) {
  CheckSizes(a.NBlockRows, blockRows, a.Col.size(), blocks, a.Values.size(), 4, a.RowStart.size(), rhsSize,
             2 * static_cast<std::size_t>(blockRows), solver);
}

// Each y[i] is summed in stored order within one chunk, so the way the rows are divided does not
// change the result. y is written while x is still being read; they must be different vectors.
void Multiply(const TCsrMatrix& a, const std::vector<double>& x, std::vector<double>& y, TThreadPool* pool) {
  y.resize(static_cast<std::size_t>(a.NRows));
  ParallelFor(pool, static_cast<std::size_t>(a.NRows), [&](std::size_t first, std::size_t last) {
    for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
      double sum = 0.0;
      for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p) sum += a.Values[p] * x[a.Col[p]];
      y[i] = sum;
    }
  });
}

void Multiply(const TBlockCsrMatrix& a, const std::vector<double>& x, std::vector<double>& y, TThreadPool* pool) {
  y.resize(2 * static_cast<std::size_t>(a.NBlockRows));
  ParallelFor(pool, static_cast<std::size_t>(a.NBlockRows), [&](std::size_t first, std::size_t last) {
    for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
      double p0 = 0.0, s0 = 0.0;
      for (int k = a.RowStart[i]; k < a.RowStart[i + 1]; ++k) {
        const double* v = &a.Values[4 * static_cast<std::size_t>(k)];
        const double xp = x[2 * a.Col[k]], xs = x[2 * a.Col[k] + 1];
        p0 += v[0] * xp + v[1] * xs;
        s0 += v[2] * xp + v[3] * xs;
      }
      y[2 * i] = p0;
      y[2 * i + 1] = s0;
    }
  });
}

// Walking `a` by rows would scatter additions over y, and chunks would collide. The map lets each
// output row gather its own terms instead, reading the values from `a` in place. The map must come
// from the pattern of `a`.
void MultiplyTransposed(const TBlockCsrMatrix& a, const TTransposeMap& map, const std::vector<double>& x,
                        std::vector<double>& y, TThreadPool* pool) {
  y.resize(2 * static_cast<std::size_t>(a.NBlockRows));
  ParallelFor(pool, static_cast<std::size_t>(a.NBlockRows), [&](std::size_t first, std::size_t last) {
    for (std::size_t j = first; j < last; ++j) {
      double p = 0.0, s = 0.0;
      for (int q = map.RowStart[j]; q < map.RowStart[j + 1]; ++q) {
        const double* v = &a.Values[4 * static_cast<std::size_t>(map.Source[q])];
        const double xp = x[2 * map.Col[q]], xs = x[2 * map.Col[q] + 1];
        // The block itself is transposed as well, so v[1] and v[2] change places: a block (1, 2,
        // 3, 4) with xp = 1 and xs = 0 adds 1 to p and 2 to s.
        p += v[0] * xp + v[2] * xs;
        s += v[1] * xp + v[3] * xs;
      }
      y[2 * j] = p;
      y[2 * j + 1] = s;
    }
  });
}

TTransposeMap TransposeMapOf(int n, const std::vector<int>& rowStart, const std::vector<int>& col) {
  return TransposeMapOf(n, n, rowStart, col);
}

// A counting sort of the entries by column. For row starts {0, 2, 3} and columns {0, 1, 1} it
// gives RowStart {0, 1, 3}, Col {0, 0, 1} and Source {0, 1, 2}.
TTransposeMap TransposeMapOf(int rows, int cols, const std::vector<int>& rowStart, const std::vector<int>& col) {
  TTransposeMap map;
  map.RowStart.assign(static_cast<std::size_t>(cols) + 1, 0);
  // Counting one place ahead lets the running sum below turn the counts into row starts without a
  // second array.
  for (int c : col) ++map.RowStart[c + 1];
  for (int i = 0; i < cols; ++i) map.RowStart[i + 1] += map.RowStart[i];
  map.Col.resize(col.size());
  map.Source.resize(col.size());
  std::vector<int> next(map.RowStart.begin(), map.RowStart.end() - 1);
  // Rows are taken in rising order, so the columns within each transposed row come out increasing
  // without a sort.
  for (int i = 0; i < rows; ++i)
    for (int p = rowStart[i]; p < rowStart[i + 1]; ++p) {
      const int q = next[col[p]]++;
      map.Col[q] = i;
      map.Source[q] = p;
    }
  return map;
}

// The row count comes from the map, so a rectangular matrix works too. `transposed` must not be
// `a` itself, whose values are still read while the result is written.
void Transpose(const TCsrMatrix& a, const TTransposeMap& map, TCsrMatrix& transposed) {
  transposed.NRows = static_cast<int>(map.RowStart.size()) - 1;
  transposed.RowStart = map.RowStart;
  transposed.Col = map.Col;
  transposed.Values.resize(map.Source.size());
  for (std::size_t q = 0; q < map.Source.size(); ++q) transposed.Values[q] = a.Values[map.Source[q]];
}

void Transpose(const TBlockCsrMatrix& a, const TTransposeMap& map, TBlockCsrMatrix& transposed) {
  transposed.NBlockRows = a.NBlockRows;
  transposed.RowStart = map.RowStart;
  transposed.Col = map.Col;
  transposed.Values.resize(4 * map.Source.size());
  for (std::size_t q = 0; q < map.Source.size(); ++q) {
    const double* v = &a.Values[4 * static_cast<std::size_t>(map.Source[q])];
    double* t = &transposed.Values[4 * q];
    t[0] = v[0];
    t[1] = v[2];
    t[2] = v[1];
    t[3] = v[3];
  }
}

// Finds which entries a times b can have, from structure alone: an entry stays even if its terms
// cancel for some values, so the pattern can be reused. bCols is passed in because the matrix type
// stores no column count.
TCsrMatrix ProductPattern(const TCsrMatrix& a, const TCsrMatrix& b, int bCols) {
  TCsrMatrix c;
  c.NRows = a.NRows;
  c.RowStart.assign(static_cast<std::size_t>(a.NRows) + 1, 0);
  // mark[c] holds the last row that recorded column c; stamping it with the row number saves
  // clearing it for every row.
  std::vector<int> mark(static_cast<std::size_t>(bCols), -1), row;
  for (int i = 0; i < a.NRows; ++i) {
    row.clear();
    for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p) {
      const int k = a.Col[p];
      for (int q = b.RowStart[k]; q < b.RowStart[k + 1]; ++q)
        if (mark[b.Col[q]] != i) {
          mark[b.Col[q]] = i;
          row.push_back(b.Col[q]);
        }
    }
    std::sort(row.begin(), row.end());
    c.Col.insert(c.Col.end(), row.begin(), row.end());
    c.RowStart[i + 1] = static_cast<int>(c.Col.size());
  }
  c.Values.assign(c.Col.size(), 0.0);
  return c;
}

// Refills c for new values of a and b. c must already have the pattern that ProductPattern gives
// for them, since every product term is written to a slot looked up in its row.
void ProductValues(const TCsrMatrix& a, const TCsrMatrix& b, TCsrMatrix& c, TThreadPool* pool) {
  int bCols = 0;
  for (int col : c.Col) bCols = std::max(bCols, col + 1);
  ParallelFor(pool, static_cast<std::size_t>(a.NRows), [&](std::size_t first, std::size_t last) {
    // Each chunk has its own lookup from column to slot in c. Slots left by earlier rows do no
    // harm, because every column that row i needs is set again before it is used.
    std::vector<int> where(static_cast<std::size_t>(bCols), -1);
    for (int i = static_cast<int>(first); i < static_cast<int>(last); ++i) {
      for (int p = c.RowStart[i]; p < c.RowStart[i + 1]; ++p) {
        where[c.Col[p]] = p;
        c.Values[p] = 0.0;
      }
      for (int p = a.RowStart[i]; p < a.RowStart[i + 1]; ++p) {
        const int k = a.Col[p];
        const double aik = a.Values[p];
        for (int q = b.RowStart[k]; q < b.RowStart[k + 1]; ++q) c.Values[where[b.Col[q]]] += aik * b.Values[q];
      }
    }
  }, 8192);
}

// Picks the five-point couplings of an nx x ny grid out of the band storage. Zero entries are
// stored as well, so the pattern depends on the grid alone and one analysis serves later Jacobians
// of that grid.
TBlockCsrMatrix BlockMatrixOfBand(const TMatrix& band, int nx, int ny) {
  const int blocks = nx * ny, width = BandRowLength(ImplicitHalfWidth(nx)),
            diagonal = BandDiagonalColumn(ImplicitHalfWidth(nx));
  // The band is addressed from 1, hence the extra row and column in the expected size.
  if (band.Rows() != 2 * blocks + 1 || band.Cols() != width + 1)
    throw TRunError("the band Jacobian is not of the " + std::to_string(nx) + " x " + std::to_string(ny) + " grid");
  TBlockCsrMatrix a;
  a.NBlockRows = blocks;
  a.RowStart.push_back(0);
  std::size_t taken = 0;
  for (int i = 0; i < blocks; ++i) {
    const int x = i % nx, y = i / nx;
    // In a 3 x 2 grid, block 4 has x = 1 and y = 1 and takes columns 1, 3, 4 and 5. The offsets
    // rise, which keeps the columns in order; with nx = 1, the x tests drop the -1 and +1 that
    // would repeat -nx and nx.
    const bool neighbour[5] = {y > 0, x > 0, true, x + 1 < nx, y + 1 < ny};
    const int offsets[5] = {-nx, -1, 0, 1, nx};
    for (int k = 0; k < 5; ++k) {
      if (!neighbour[k]) continue;
      const int m = i + offsets[k];
      a.Col.push_back(m);
      for (int e = 0; e < 4; ++e) {
        // e / 2 picks the equation and e % 2 the unknown. For i = 1, m = 2 and e = 1, r is 3 and c
        // is 6, so the entry lies 3 places right of the band's diagonal column.
        const int r = 2 * i + e / 2 + 1, c = 2 * m + e % 2 + 1;
        const double v = band[r][c - r + diagonal];
        a.Values.push_back(v);
        if (v != 0.0) ++taken;
      }
    }
    a.RowStart.push_back(static_cast<int>(a.Col.size()));
  }
  // The entries taken above are distinct slots of the band, so the two counts of nonzeros agree
  // only if nothing nonzero lies outside the five-point pattern. Without this test such a coupling
  // would be dropped silently.
  std::size_t stored = 0;
  for (int r = 1; r <= 2 * blocks; ++r)
    for (int s = 1; s <= width; ++s)
      if (band[r][s] != 0.0) ++stored;
  if (stored != taken) throw TRunError("the band Jacobian holds entries outside the grid's pattern");
  return a;
}

int PartitionCount(int rows, int rowsPerPartition) {
  // Each cut of the block ILU(0) drops the couplings across it: at 1250 rows a partition the
  // 100 x 100 five-spot takes 10 % more Krylov iterations than uncut, at 600 rows 22 % more. The
  // AMG smoother's Gauss-Seidel loses little by its cuts, and its coarse levels are small: it is
  // cut five times as finely, so that its coarse levels are not left to one thread.
  constexpr int kMostPartitions = 16;
  // The division rounds down: 3000 rows at 1250 give 2 partitions, 1000 rows still give 1, and
  // 100000 rows stop at 16. The inner max avoids a division by zero.
  return std::clamp(rows / std::max(rowsPerPartition, 1), 1, kMostPartitions);
}

std::vector<int> PartitionStarts(int rows, int rowsPerPartition) {
  const int count = PartitionCount(rows, rowsPerPartition);
  std::vector<int> starts(static_cast<std::size_t>(count) + 1);
  // Multiplying before dividing spreads the remainder: 10 rows in 3 partitions start at 0, 3 and 6
  // and end at 10. The 64-bit product keeps k * rows from overflowing an int.
  for (int k = 0; k <= count; ++k) starts[k] = static_cast<int>(static_cast<long long>(k) * rows / count);
  return starts;
}

// False for a NaN or an infinity anywhere, true for an empty vector.
bool AllFinite(const std::vector<double>& x) {
  return std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace palvane
