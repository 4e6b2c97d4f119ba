// Compressed sparse row matrices of the Newton and pressure systems, and the one interface through
// which every sparse linear solver is called.
//
// Indices are 0-based. In a block matrix, block b holds the unknowns 2b (pressure) and 2b+1
// (water saturation) of grid block b; each stored block is a 2 x 2 matrix, row-major.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace palvane {

// A square scalar matrix: row r holds Values[k] at column Col[k] for k in RowStart[r]..RowStart[r+1)-1,
// columns increasing within a row.
struct TCsrMatrix {
  int NRows = 0;
  std::vector<int> RowStart;   // NRows + 1 entries
  std::vector<int> Col;
  std::vector<double> Values;
};

// A square matrix of 2 x 2 blocks: block row b holds blocks k in RowStart[b]..RowStart[b+1)-1 at
// block column Col[k], with entries Values[4k .. 4k+3] = (pp, ps, sp, ss), block columns increasing
// within a row and the diagonal block always stored.
struct TBlockCsrMatrix {
  int NBlockRows = 0;
  std::vector<int> RowStart;   // NBlockRows + 1 entries
  std::vector<int> Col;
  std::vector<double> Values;  // 4 per stored block
};

// What a linear solve reports: whether x solves the system to the solver's tolerance, the
// iterations it took (0 for a direct solve) and whether a fallback solver produced x.
struct [[nodiscard]] TLinearSolveStatus {
  bool Converged = false;
  int Iterations = 0;
  bool FellBack = false;
  std::string Reason;  // why it did not converge or fell back, empty otherwise
};

// A solver of the Newton system (block matrix) chosen once per run. Analyse is called once per
// sparsity pattern; Solve may be called for many value sets of that pattern. A size that does not
// fit the analysed pattern raises TRunError.
class TBlockSolver {
 public:
  virtual ~TBlockSolver() = default;
  virtual void Analyse(const TBlockCsrMatrix& a) = 0;
  // Solves a x = b, or a^T x = b when `transposed`; b and x have 2 * NBlockRows entries.
  virtual TLinearSolveStatus Solve(const TBlockCsrMatrix& a, const std::vector<double>& b,
                                   std::vector<double>& x, bool transposed) = 0;
};

// The same for a scalar matrix (the IMPES pressure system).
class TScalarSolver {
 public:
  virtual ~TScalarSolver() = default;
  virtual void Analyse(const TCsrMatrix& a) = 0;
  virtual TLinearSolveStatus Solve(const TCsrMatrix& a, const std::vector<double>& b,
                                   std::vector<double>& x, bool transposed) = 0;
};

}  // namespace palvane
