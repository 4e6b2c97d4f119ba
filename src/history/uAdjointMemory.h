// The memory the backward sweep of the adjoint gradient will hold, estimated before the forward
// run, so that a gradient that cannot be computed on this machine stops the run before any time
// step is spent rather than after all of them.
#pragma once

#include <cstdint>
#include <string>

#include "core/Case.h"

namespace palvane {

// Bytes the backward sweep holds at its peak for the case (NBlocks, Nx, NParams, NObsWells,
// LinSolver): the transposed Jacobian in the storage of the run's solver (for the sparse
// LU, the size of the factors from the analysis of the grid's pattern), the sparse derivative
// matrices and the vectors of the sweep.
std::uint64_t AdjointSweepBytes(const TCase& c);

// The memory this process may use, bytes: the smallest of the machine's physical memory and the
// address-space and data-segment limits of the process where they are set. `what` names the one
// that gives the figure. UINT64_MAX when none is known.
std::uint64_t UsableMemoryBytes(std::string& what);

// Raises TRunError naming both figures when the backward sweep would need more memory than the
// process may use. Does nothing unless the case asks for the gradient.
void CheckAdjointMemory(const TCase& c);

}  // namespace palvane
