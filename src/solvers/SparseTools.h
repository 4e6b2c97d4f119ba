// Checks, products and transposes of the sparse matrices of SparseMatrix.h, shared by the solvers.
#pragma once

#include <vector>

#include "core/Matrices.h"
#include "core/Threads.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

// Raises TRunError unless `a` is a well-formed matrix: row starts that begin at 0 and do not
// decrease, columns in range and increasing within each row, a stored diagonal, and as many values
// as stored entries.
void CheckWellFormed(const TCsrMatrix& a);
void CheckWellFormed(const TBlockCsrMatrix& a);

// Raises TRunError unless `a` has the rows and stored entries of the analysed pattern and `b` one
// entry per unknown; `solver` names the solver in the message.
void CheckFits(const TCsrMatrix& a, int rows, std::size_t entries, std::size_t rhsSize, const char* solver);
void CheckFits(const TBlockCsrMatrix& a, int blockRows, std::size_t blocks, std::size_t rhsSize,
               const char* solver);

// y = a x, rows spread over the threads of `pool` (each row's sum is the same on any thread).
void Multiply(const TCsrMatrix& a, const std::vector<double>& x, std::vector<double>& y,
              TThreadPool* pool = nullptr);
void Multiply(const TBlockCsrMatrix& a, const std::vector<double>& x, std::vector<double>& y,
              TThreadPool* pool = nullptr);

// The pattern of the transpose of a (n x n) and, for each entry of the transpose, the entry of a it
// comes from.
struct TTransposeMap {
  std::vector<int> RowStart;
  std::vector<int> Col;
  std::vector<int> Source;
};
TTransposeMap TransposeMapOf(int n, const std::vector<int>& rowStart, const std::vector<int>& col);
// The same for a matrix of `rows` rows and `cols` columns.
TTransposeMap TransposeMapOf(int rows, int cols, const std::vector<int>& rowStart, const std::vector<int>& col);

// y = a^T x with `map` the transpose map of a's pattern: each row of a^T gathered on one thread
// of `pool`, its terms added in the order of the rows of a.
void MultiplyTransposed(const TBlockCsrMatrix& a, const TTransposeMap& map, const std::vector<double>& x,
                        std::vector<double>& y, TThreadPool* pool);

// a^T on the pattern of `map` (each 2 x 2 block transposed too).
void Transpose(const TCsrMatrix& a, const TTransposeMap& map, TCsrMatrix& transposed);
void Transpose(const TBlockCsrMatrix& a, const TTransposeMap& map, TBlockCsrMatrix& transposed);

// The pattern of the product a b of two CSR matrices (a's columns index b's rows; b has `bCols`
// columns), its values zero; columns increase within each row.
TCsrMatrix ProductPattern(const TCsrMatrix& a, const TCsrMatrix& b, int bCols);
// The values of a b on the pattern ProductPattern gave c, rows spread over the threads of `pool`.
void ProductValues(const TCsrMatrix& a, const TCsrMatrix& b, TCsrMatrix& c, TThreadPool* pool = nullptr);

// The Newton system of an nx x ny grid held in band storage (rows 1..2 nx ny, entry (r, c) at
// column c - r + 2 nx + 2) as a block matrix of the grid's pattern: each block and its face
// neighbours. Raises TRunError when the band holds a non-zero outside that pattern.
TBlockCsrMatrix BlockMatrixOfBand(const TMatrix& band, int nx, int ny);

// The partitions of consecutive rows into which the block ILU(0) and the AMG smoother cut a
// matrix of `rows` rows, so that each partition's rows are worked on by one thread: a number fixed
// by the size alone, so that the result is the same for any number of threads. Small matrices are
// not cut. A partition holds about `rowsPerPartition` rows, at most 16 partitions in all.
inline constexpr int kIluRowsPerPartition = 1250;
inline constexpr int kSmootherRowsPerPartition = 250;
int PartitionCount(int rows, int rowsPerPartition = kIluRowsPerPartition);
// The first row of each of PartitionCount(rows, rowsPerPartition) partitions, then `rows`.
std::vector<int> PartitionStarts(int rows, int rowsPerPartition = kIluRowsPerPartition);

// Whether every entry of x is finite.
bool AllFinite(const std::vector<double>& x);

}  // namespace palvane
