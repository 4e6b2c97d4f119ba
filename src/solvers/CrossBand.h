// The band matrix of the Newton system of a grid wider than it is tall, with the unknowns numbered
// across the shorter side first: block (i, j) comes at (i - 1) * ny + j instead of (j - 1) * nx + i.
// Its half-width is then 2 * ny + 1 instead of 2 * nx + 1, so the band solve costs
// NBlocks * ny^2 instead of NBlocks * nx^2. Rows and unknowns are given and returned in the
// natural numbering: 2n - 1 for the pressure and 2n for the water saturation of block n, 1-based.
#pragma once

#include <vector>

#include "core/Matrices.h"
#include "solvers/BandLU.h"
#include "solvers/SparseMatrix.h"

namespace palvane {

class TCrossBand {
 public:
  // An nx x ny grid; raises TRunError when a side is below 1.
  TCrossBand(int nx, int ny);

  int Nx() const { return nx_; }
  int Ny() const { return ny_; }
  // Zeroes every entry, keeping the storage.
  void Clear();
  // Entry (row r, unknown c), natural numbering; the position must lie inside the band.
  void Put(int r, int c, double value) {
    const int row = position_[static_cast<std::size_t>(r)];
    const int col = position_[static_cast<std::size_t>(c)];
    band_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col - row + diagonal_)] = value;
  }
  // Solves the system put in place for b[1..2*nx*ny] (natural numbering), overwriting b with x.
  // The factorisation overwrites the matrix, which has to be Put again before the next solve.
  // Raises TRunError when b does not have the size of the system.
  TLinearSolveStatus Solve(TVector& b);

 private:
  int nx_, ny_, size_, halfWidth_, diagonal_;
  std::vector<int> position_;  // natural unknown -> row of the band, both from 1
  TMatrix band_, multipliers_;
  TIntVector pivots_;
  TVector work_;
  TBandWorkspace factorWork_;  // the factorisation's work arrays, kept from one solve to the next
};

}  // namespace palvane
