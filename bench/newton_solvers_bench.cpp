// One linear solve of the fully implicit Newton system, with the band solver and with the sparse
// solver, for quarter five-spot floods of N x N blocks.
//
// Each grid is the flood under way of FiveSpotSystem.h; the Newton system of the first iteration
// of a 0.1-day step is assembled by the real Jacobian code and solved again in every iteration of
// the benchmark.
//
// Counters: unknowns; nonzeros of the Jacobian; factor_entries, the values the factors hold (band:
// U and the multipliers; sparse: stored elements, zeros of the band included, and fill-ins);
// fill_ins (sparse); peak_MB, the most heap the solve holds beyond the Jacobian it is given;
// jacobian_MB, the band storage of the Jacobian itself.
//
// sparse_nonzeros is no solver of the program: the same sparse matrix and factorisation given only
// the non-zero positions of the Jacobian, to show what storing the zeros of the band costs.
//
// Build and run:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPALVANE_BENCHMARKS=ON
//   cmake --build build-bench -j4 --target bench_newton_solvers
//   build-bench/bench_newton_solvers
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "FiveSpotSystem.h"
#include "core/uGlobalVariables.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "solvers/sparlin.h"
#include "solvers/uBandSolver.h"
#include "solvers/uSparLin.h"
#include "wells/uPeaceman.h"

// Heap accounting: every allocation carries its size in a header, so that the live and the peak
// number of bytes are known at any moment. The program is single-threaded.
namespace {
std::size_t gLiveBytes = 0;
std::size_t gPeakBytes = 0;
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  gLiveBytes += size;
  gPeakBytes = std::max(gPeakBytes, gLiveBytes);
  return static_cast<char*>(block) + kHeader;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  gLiveBytes -= *static_cast<std::size_t*>(block);
  std::free(block);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace palvane {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// The Newton system of one grid, kept to be solved again and again.
struct TSystem {
  int N = 0;
  TMatrix Jacobian;
  TVector Rhs;
  TVector BandUpdate;  // the reference solution
  double Nonzeros = 0, SparseElements = 0, Fillins = 0;
  double NonzerosElements = 0, NonzerosFillins = 0;
};

TSystem gSystem;

// Makes gSystem the system of the n x n grid, with its reference update and sparse figures.
void PrepareSystem(int n) {
  if (gSystem.N == n) return;
  gSystem = TSystem{};
  bench::AssembleFiveSpot(n);
  gSystem.N = n;
  gSystem.Jacobian = Jacobian;
  gSystem.Rhs = NewtonRhs;
  for (int r = 1; r <= 2 * NBlocks; ++r)
    for (int s = 1; s <= 4 * Nx + 3; ++s)
      if (Jacobian[r][s] != 0.0) ++gSystem.Nonzeros;
  SolveNewtonBand();
  gSystem.BandUpdate = NewtonRhs;
}

// The element and fill-in counts of the matrix SolveNewtonSparse builds for the current system.
void CountSparseFigures() {
  Jacobian = gSystem.Jacobian;
  TSpMatrix matrix(2 * NBlocks);
  LoadBandJacobian(matrix);
  FactorNewtonMatrix(matrix);
  gSystem.SparseElements = static_cast<double>(matrix.ElementCount());
  gSystem.Fillins = static_cast<double>(matrix.FillinCount());
}

// The largest difference of `update` from the band solution, relative to its largest entry.
double DifferenceFromBand(const TVector& update) {
  double scale = 0.0, difference = 0.0;
  for (std::size_t k = 1; k < update.size(); ++k) {
    scale = std::max(scale, std::fabs(gSystem.BandUpdate[k]));
    difference = std::max(difference, std::fabs(update[k] - gSystem.BandUpdate[k]));
  }
  return difference / scale;
}

// The solvers compared; kSparseNonzeros is the sparse matrix given only the non-zero positions.
enum class TSolver { kBand, kSparse, kSparseNonzeros };

// The sparse solve with only the non-zero band positions stored; x is left in NewtonRhs.
void SolveNonzerosOnly() {
  const int n = 2 * NBlocks;
  const int halfWidth = 2 * Nx + 1, diagonal = 2 * Nx + 2;
  TSpMatrix matrix(n);
  for (int r = 1; r <= n; ++r) {
    matrix.SetElement(r, r, Jacobian[r][diagonal]);  // every row first sets its diagonal
    for (int c = std::max(1, r - halfWidth); c <= std::min(n, r + halfWidth); ++c)
      if (c != r && Jacobian[r][c - r + diagonal] != 0.0)
        matrix.SetElement(r, c, Jacobian[r][c - r + diagonal]);
  }
  FactorNewtonMatrix(matrix);
  TVector b(NewtonRhs.begin() + 1, NewtonRhs.end()), x(static_cast<std::size_t>(n), 0.0);
  matrix.spSolve(b, x);
  std::copy(x.begin(), x.end(), NewtonRhs.begin() + 1);
  gSystem.NonzerosFillins = static_cast<double>(matrix.FillinCount());
  gSystem.NonzerosElements = static_cast<double>(matrix.ElementCount());
}

void SolveOnce(benchmark::State& state, int n, TSolver solver) {
  try {
    PrepareSystem(n);
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
  std::size_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Jacobian = gSystem.Jacobian;
    NewtonRhs = gSystem.Rhs;
    state.ResumeTiming();
    const std::size_t base = gLiveBytes;
    gPeakBytes = base;
    switch (solver) {
      case TSolver::kBand:
        SolveNewtonBand();
        break;
      case TSolver::kSparse:
        SolveNewtonSparse();
        break;
      case TSolver::kSparseNonzeros:
        SolveNonzerosOnly();
        break;
    }
    peak = std::max(peak, gPeakBytes - base);
  }
  if (DifferenceFromBand(NewtonRhs) > 1e-10) {
    state.SkipWithError("the sparse update differs from the band update");
    return;
  }
  const int unknowns = 2 * NBlocks;
  const int halfWidth = std::min(2 * Nx + 1, unknowns - 1);
  state.counters["unknowns"] = unknowns;
  state.counters["nonzeros"] = gSystem.Nonzeros;
  switch (solver) {
    case TSolver::kBand:
      state.counters["factor_entries"] =
          static_cast<double>(unknowns) * (2 * halfWidth + 1 + halfWidth);
      break;
    case TSolver::kSparse:
      CountSparseFigures();
      state.counters["factor_entries"] = gSystem.SparseElements + gSystem.Fillins;
      state.counters["fill_ins"] = gSystem.Fillins;
      break;
    case TSolver::kSparseNonzeros:
      state.counters["factor_entries"] = gSystem.NonzerosElements + gSystem.NonzerosFillins;
      state.counters["fill_ins"] = gSystem.NonzerosFillins;
      break;
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / kMegabyte;
  state.counters["jacobian_MB"] = static_cast<double>(gSystem.Jacobian.Rows()) *
                                  gSystem.Jacobian.Cols() * sizeof(double) / kMegabyte;
}

}  // namespace
}  // namespace palvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int n : {10, 30, 60, 100}) {
    const std::string grid = std::to_string(n) + "x" + std::to_string(n);
    using palvane::TSolver;
    for (TSolver solver : {TSolver::kBand, TSolver::kSparse, TSolver::kSparseNonzeros}) {
      const char* name = solver == TSolver::kBand     ? "band/"
                         : solver == TSolver::kSparse ? "sparse/"
                                                      : "sparse_nonzeros/";
      benchmark::RegisterBenchmark((name + grid).c_str(), [n, solver](benchmark::State& state) {
        palvane::SolveOnce(state, n, solver);
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
