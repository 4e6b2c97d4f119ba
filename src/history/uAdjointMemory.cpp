#include "history/uAdjointMemory.h"

#include <cmath>
#include <limits>

#include "core/Errors.h"
#include "core/TextFormats.h"
#include "solvers/GridPattern.h"
#include "solvers/SolverFactory.h"
#include "solvers/SparseLu.h"

#if __has_include(<sys/resource.h>) && __has_include(<unistd.h>)
#include <sys/resource.h>
#include <unistd.h>
#define PALVANE_HAS_RLIMIT 1
#endif

namespace palvane {

namespace {

constexpr std::uint64_t kDouble = sizeof(double);
constexpr std::uint64_t kInt = sizeof(int);

// The band Jacobian of the adjoint systems: 2 NBlocks + 1 rows of 4 Nx + 4 doubles.
std::uint64_t BandJacobianBytes(const TCase& c) {
  const std::uint64_t rows = 2 * static_cast<std::uint64_t>(c.NBlocks) + 1;
  return rows * (4 * static_cast<std::uint64_t>(c.Nx) + 4) * kDouble;
}

// The block matrix of the grid's five-point pattern: 4 doubles and a column index per block.
std::uint64_t BlockMatrixBytes(const TBlockCsrMatrix& a) {
  return static_cast<std::uint64_t>(a.Col.size()) * (4 * kDouble + kInt) +
         static_cast<std::uint64_t>(a.RowStart.size()) * kInt;
}

// The sparse LU of the block matrix: its factors, whose size the analysis of the pattern gives,
// with their indices, the map of the matrix into them and the solve's work vector.
std::uint64_t SparseLuBytes(const TBlockCsrMatrix& a) {
  TSparseLuBlockSolver lu;
  lu.Analyse(a);
  const std::uint64_t rows = static_cast<std::uint64_t>(a.NBlockRows);
  return static_cast<std::uint64_t>(lu.Factors().FactorEntries()) * (4 * kDouble + 2 * kInt) +
         static_cast<std::uint64_t>(a.Col.size()) * kInt + rows * (2 * kInt + 2 * kDouble);
}

// The adjoint system in the storage of the run's solver. CPR holds the matrix, its block ILU(0)
// on the same pattern, the pressure system and its aggregation levels (about as much again) and
// the vectors of the iteration; the sparse LU it falls back on is not counted.
std::uint64_t LinearSystemBytes(const TCase& c) {
  if (!IsSparseSolver(c.LinSolver))
    return c.LinSolver == TSolverKind::kSparlin ? 2 * BandJacobianBytes(c) : BandJacobianBytes(c);
  const TBlockCsrMatrix a = GridBlockPattern(c.Nx, c.Ny);
  const std::uint64_t matrix = BlockMatrixBytes(a);
  if (c.LinSolver == TSolverKind::kSparseLu) return matrix + SparseLuBytes(a);
  return 3 * matrix + 12 * 2 * static_cast<std::uint64_t>(c.NBlocks) * kDouble;
}

// dR/dm: at most ten entries (a block and its four neighbours, two equations each) per parameter.
std::uint64_t ParamDerivBytes(const TCase& c) {
  const std::uint64_t rows = static_cast<std::uint64_t>(c.NParams);
  return rows * 10 * (kDouble + kInt) + (rows + 1) * kInt;
}

// The coupling B, the seven state and parameter vectors of the sweep and the observation
// derivatives of one observed step.
std::uint64_t SweepVectorBytes(const TCase& c) {
  const std::uint64_t unknowns = 2 * static_cast<std::uint64_t>(c.NBlocks) + 1;
  const std::uint64_t params = static_cast<std::uint64_t>(c.NParams) + 1;
  const std::uint64_t series = static_cast<std::uint64_t>(c.NObsWells) + 1;
  return 2 * unknowns * kDouble + 5 * unknowns * kDouble + 5 * params * kDouble +
         series * 8 * (kDouble + kInt);
}

// Whole megabytes, rounded up for a need and down for what is there, so that the need always reads
// larger.
std::string Megabytes(std::uint64_t bytes, bool roundUp) {
  const double megabytes = static_cast<double>(bytes) / 1048576.0;
  return FormatFixed(roundUp ? std::ceil(megabytes) : std::floor(megabytes), 0, 0) + " MB";
}

}  // namespace

std::uint64_t AdjointSweepBytes(const TCase& c) {
  return LinearSystemBytes(c) + ParamDerivBytes(c) + SweepVectorBytes(c);
}

std::uint64_t UsableMemoryBytes(std::string& what) {
  std::uint64_t usable = std::numeric_limits<std::uint64_t>::max();
  what.clear();
#ifdef PALVANE_HAS_RLIMIT
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && pageSize > 0) {
    usable = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    what = "the physical memory of this machine";
  }
  const auto limitBy = [&](int resource, const char* name) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    if (static_cast<std::uint64_t>(limit.rlim_cur) >= usable) return;
    usable = static_cast<std::uint64_t>(limit.rlim_cur);
    what = name;
  };
  limitBy(RLIMIT_AS, "the address-space limit of this process");
  limitBy(RLIMIT_DATA, "the data-segment limit of this process");
#endif
  return usable;
}

void CheckAdjointMemory(const TCase& c) {
  if (!c.AdjointOn || !c.GradientOn) return;
  const std::uint64_t needed = AdjointSweepBytes(c);
  std::string what;
  const std::uint64_t usable = UsableMemoryBytes(what);
  if (needed <= usable) return;
  throw TRunError("the adjoint gradient of this model needs about " + Megabytes(needed, true) +
                  " of memory in its backward sweep, more than the " + Megabytes(usable, false) + " of " + what +
                  "; the run stops before its first time step");
}

// ---------------------------------------------------------------------------------------------

}  // namespace palvane
