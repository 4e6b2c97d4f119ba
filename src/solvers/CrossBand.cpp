/*
 * Stores a Newton band matrix under a permuted numbering and solves it by band LU. The constructor
 * fixes the permutation and the band widths; matrix entries and right-hand sides pass through
 * position_ on the way in, and the solution passes back through it on the way out. A solve needs
 * Clear, then the Puts, then Solve: Put only assigns, so without Clear the positions not Put again
 * would keep remains of the last factorisation.
 */
#include "solvers/CrossBand.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/BandLayout.h"
#include "core/Errors.h"

namespace palvane {

TCrossBand::TCrossBand(int nx, int ny) : nx_(nx), ny_(ny) {
  if (nx < 1 || ny < 1)
    throw TRunError("a band system needs at least one block a side, not " + std::to_string(nx) + " x " +
                    std::to_string(ny));
  size_ = 2 * nx * ny;
  // A column of blocks needs 3 unknowns each side at most; a single block has 1.
  halfWidth_ = std::min(ImplicitHalfWidth(ny), size_ - 1);
  diagonal_ = BandDiagonalColumn(halfWidth_);
  // Slot 0 stays unused, so that the 1-based unknown numbers index the table directly.
  position_.assign(static_cast<std::size_t>(size_) + 1, 0);
  for (int j = 1; j <= ny; ++j) {
    for (int i = 1; i <= nx; ++i) {
      // On a 3 x 2 grid block (2, 1) has natural = 2 and across = 3, so its unknowns 3 and 4 move
      // to rows 5 and 6.
      const int natural = (j - 1) * nx + i;
      const int across = (i - 1) * ny + j;
      position_[static_cast<std::size_t>(2 * natural - 1)] = 2 * across - 1;
      position_[static_cast<std::size_t>(2 * natural)] = 2 * across;
    }
  }
  const int columns = BandRowLength(halfWidth_);
  DimMatrix(band_, size_, columns);
  DimMatrix(multipliers_, size_, columns);
  DimIntVector(pivots_, size_);
  DimVector(work_, size_);
}

void TCrossBand::Clear() {
  const auto columns = static_cast<std::size_t>(band_.Cols());
  for (int r = 0; r < band_.Rows(); ++r) {
    double* row = band_[static_cast<std::size_t>(r)].data();
    std::fill(row, row + columns, 0.0);
  }
}

TLinearSolveStatus TCrossBand::Solve(TVector& b) {
  if (static_cast<int>(b.size()) != size_ + 1)
    throw TRunError("the right-hand side has " + std::to_string(b.size()) + " entries, the band system " +
                    std::to_string(size_) + " unknowns");
  for (std::size_t u = 1; u <= static_cast<std::size_t>(size_); ++u)
    work_[static_cast<std::size_t>(position_[u])] = b[u];
  const int columns = BandRowLength(halfWidth_);
  const std::string system = "the band system across the shorter side";
  RequireBandDone(BandFactor(band_, size_, halfWidth_, halfWidth_, size_, columns, columns, multipliers_, pivots_,
                             factorWork_),
                  system);
  RequireBandDone(
      BandSolve(band_, size_, halfWidth_, halfWidth_, size_, columns, columns, multipliers_, pivots_, work_), system);
  TLinearSolveStatus status;
  status.Converged = true;
  for (std::size_t u = 1; u <= static_cast<std::size_t>(size_); ++u) {
    b[u] = work_[static_cast<std::size_t>(position_[u])];
    // The loop goes on after a bad value, so b is overwritten in full even when the solve is
    // reported as not converged.
    if (!std::isfinite(b[u])) status.Converged = false;
  }
  if (!status.Converged) status.Reason = "the band solve gave a value that is not a number";
  return status;
}

}  // namespace palvane
