// Milliseconds per factorisation and solve of the Newton band system of the peer's quarter
// five-spot (its make-decks script) on N x N blocks: the straightforward row-by-row elimination the
// program used to have (tests/support/BandReference.h), the program's band solver, and LAPACK's
// dgbtrf + dgbtrs on the same matrix (when the benchmark was linked with LAPACK; its copy into
// LAPACK's layout is not timed). The table also says whether the pivots agree and how far the
// solutions lie apart.
//
//   bench_band_lu [--program-only] [N ...]
//       (default 50 100 200; medians of 5 runs, 3 from N = 200, and one run of the row-by-row
//       elimination where it takes seconds; --program-only: the program's solver alone, to profile)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "BandReference.h"
#include "DeckCase.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/BandLU.h"
#include "solvers/ImplicitBandSolve.h"

#ifdef PALVANE_HAVE_LAPACK
extern "C" {
void dgbtrf_(const int* m, const int* n, const int* kl, const int* ku, double* ab, const int* ldab,
             int* ipiv, int* info);
void dgbtrs_(const char* trans, const int* n, const int* kl, const int* ku, const int* nrhs,
             const double* ab, const int* ldab, const int* ipiv, double* b, const int* ldb, int* info,
             std::size_t transLength);
}
#endif

namespace palvane {
namespace {

namespace fs = std::filesystem;

// The side x side quarter five-spot as the peer's make-decks script writes it, read and built as
// the driver does, at its initial state.
void ReadFiveSpot(int side, TCase& c, TState& st) {
  const fs::path dir = fs::temp_directory_path() / ("palvane-band-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string command = "cd '" + dir.string() + "' && python3 '" + PALVANE_PEERS +
                              "/make-decks' " + std::to_string(side) + " . > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make-decks failed");
  TRunFiles files;
  st.NSteps = 1;
  try {
    bench::ReadDeckCase((dir / ("q5-" + std::to_string(side) + ".dat")).string(), c, st, files);
  } catch (...) {
    fs::remove_all(dir);
    throw;
  }
  fs::remove_all(dir);
}

// The Newton system of the fourth iteration of a 30-day step (the largest the runs take) from the
// initial state, into st.Jacobian and st.NewtonRhs: by then the water has moved away from the
// injector.
void AssembleFiveSpot(int side, TCase& c, TState& st) {
  ReadFiveSpot(side, c, st);
  st.Dt = 30.0;
  DimVector(st.NewtonRhs, 2 * c.NBlocks);
  DimVector(st.StateVec, 2 * c.NBlocks);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int block = (j - 1) * c.Nx + i;
      st.StateVec[2 * block - 1] = st.Pressure[i][j];
      st.StateVec[2 * block] = st.WaterSat[i][j];
    }
  TAssemblyArrays arrays;
  TBandWorkspace work;
  for (int iteration = 1; iteration <= 4; ++iteration) {
    ComputeImplicitPhaseTrans(c, st, arrays);
    ComputeResidual(c, st);
    DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
    AssembleJacobian(c, st, arrays, st.Dt);
    if (iteration == 4) break;
    SolveNewtonBand(c, st, work);
    for (int r = 1; r <= 2 * c.NBlocks; ++r) st.StateVec[r] += st.NewtonRhs[r];
  }
}

double Milliseconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median of `repeats` timed runs of `run`, each after an untimed `prepare`.
double MedianMilliseconds(int repeats, const std::function<void()>& prepare,
                          const std::function<void()>& run) {
  std::vector<double> times;
  for (int k = 0; k < repeats; ++k) {
    prepare();
    times.push_back(Milliseconds(run));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double RelativeDifference(const TVector& x, const TVector& y, int n) {
  double scale = 0.0, difference = 0.0;
  for (int r = 1; r <= n; ++r) {
    scale = std::max(scale, std::fabs(y[r]));
    difference = std::max(difference, std::fabs(x[r] - y[r]));
  }
  return difference / scale;
}

struct TResult {
  double Milliseconds = 0;
  TVector Solution;
  TIntVector Pivots;
};

// The Newton system of the grid: Jacobian (half-widths 2 Nx + 1, diagonal at 2 Nx + 2) and b.
struct TSystem {
  TMatrix Jacobian;
  TVector Rhs;
  int n = 0, m = 0, diagonal = 0;
};

TResult RunProgramSolver(const TSystem& system, int repeats) {
  TResult result;
  TMatrix a;
  DimIntVector(result.Pivots, system.n);
  TBandFactorOutputs out;
  out.pivots = &result.Pivots;
  out.rhs = &result.Solution;
  TBandWorkspace work;
  result.Milliseconds = MedianMilliseconds(
      repeats,
      [&] {
        a = system.Jacobian;
        result.Solution = system.Rhs;
      },
      [&] {
        RequireBandDone(BandFactorRows(a, system.n, system.m, system.m, system.diagonal, out, work), "the benchmark system");
        BandBackSubstitute(a, system.n, 2 * system.m + 1, result.Solution);
      });
  return result;
}

TResult RunReference(const TSystem& system, int repeats) {
  TResult result;
  test::TReferenceBandLU lu;
  result.Milliseconds = MedianMilliseconds(
      repeats, [&] { result.Solution = system.Rhs; },
      [&] {
        lu = test::ReferenceBandFactor(system.Jacobian, system.n, system.m, system.m);
        test::ReferenceBandSolve(lu, result.Solution);
      });
  result.Pivots = lu.indx;
  return result;
}

#ifdef PALVANE_HAVE_LAPACK
TResult RunLapack(const TSystem& system, int repeats) {
  const int n = system.n, kl = system.m, ku = system.m, ldab = 2 * kl + ku + 1, one = 1;
  std::vector<double> ab, b;
  std::vector<int> ipiv(static_cast<std::size_t>(n));
  int info = 0;
  const auto load = [&] {
    // A(i, j) at ab(kl + ku + 1 + i - j, j), 1-based, column-major.
    ab.assign(static_cast<std::size_t>(ldab) * n, 0.0);
    for (int i = 1; i <= n; ++i)
      for (int j = std::max(1, i - kl); j <= std::min(n, i + ku); ++j)
        ab[static_cast<std::size_t>(j - 1) * ldab + (kl + ku + i - j)] =
            system.Jacobian[i][j - i + system.diagonal];
    b.assign(system.Rhs.begin() + 1, system.Rhs.end());
  };
  TResult result;
  result.Milliseconds = MedianMilliseconds(repeats, load, [&] {
    dgbtrf_(&n, &n, &kl, &ku, ab.data(), &ldab, ipiv.data(), &info);
    dgbtrs_("N", &n, &kl, &ku, &one, ab.data(), &ldab, ipiv.data(), b.data(), &n, &info, 1);
  });
  result.Solution.assign(1, 0.0);
  result.Solution.insert(result.Solution.end(), b.begin(), b.end());
  result.Pivots.assign(1, 0);
  result.Pivots.insert(result.Pivots.end(), ipiv.begin(), ipiv.end());
  return result;
}
#endif

const char* SamePivots(const TIntVector& x, const TIntVector& y) { return x == y ? "yes" : "NO"; }

void RunGrid(int side, bool programOnly) {
  TSystem system;
  {
    TCase c;
    TState st;
    AssembleFiveSpot(side, c, st);
    system.n = 2 * c.NBlocks;
    system.m = std::min(2 * c.Nx + 1, system.n - 1);
    system.diagonal = 2 * c.Nx + 2;
    system.Jacobian = std::move(st.Jacobian);
    system.Rhs = std::move(st.NewtonRhs);
  }
  const int repeats = side >= 200 ? 3 : 5;

  const TResult program = RunProgramSolver(system, repeats);
  if (programOnly) {
    std::printf("| %d x %d | %d | %d | | %.1f | | | | | |\n", side, side, system.n, system.m,
                program.Milliseconds);
    return;
  }
  const TResult reference = RunReference(system, side >= 150 ? 1 : repeats);
  std::printf("| %d x %d | %d | %d | %.1f | %.1f | %s | %.1e |", side, side, system.n, system.m,
              reference.Milliseconds, program.Milliseconds, SamePivots(program.Pivots, reference.Pivots),
              RelativeDifference(program.Solution, reference.Solution, system.n));
#ifdef PALVANE_HAVE_LAPACK
  const TResult lapack = RunLapack(system, repeats);
  std::printf(" %.1f | %s | %.1e |\n", lapack.Milliseconds, SamePivots(program.Pivots, lapack.Pivots),
              RelativeDifference(program.Solution, lapack.Solution, system.n));
#else
  std::printf(" not linked | | |\n");
#endif
  std::fflush(stdout);
}

}  // namespace
}  // namespace palvane

int main(int argc, char** argv) {
  std::vector<int> sides;
  bool programOnly = false;
  for (int k = 1; k < argc; ++k) {
    if (std::string(argv[k]) == "--program-only")
      programOnly = true;
    else
      sides.push_back(std::atoi(argv[k]));
  }
  if (sides.empty()) sides = {50, 100, 200};
  std::printf("| grid | unknowns | half-width | row-by-row (ms) | program (ms) | same pivots | "
              "difference | LAPACK dgbtrf+dgbtrs (ms) | same pivots | difference |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
  for (int side : sides) palvane::RunGrid(side, programOnly);
  return 0;
}
