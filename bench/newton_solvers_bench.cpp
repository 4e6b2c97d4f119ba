// One linear solve of the fully implicit Newton system, with the band solver and with the sparse
// solver, for quarter five-spot floods of N x N blocks.
//
// Each grid is the bundled worked example on N x N blocks of uniform permeability, the injector in
// block (1, 1) and the producer in block (N, N), read and built as the driver does. Its state is a
// flood under way: pressure falling from the injector to the producer and water swept over the
// 40 % of the diagonal distance nearest the injector, so that every coupling the assembly produces
// in a real run is present (ahead of the front the water mobility and its derivative are zero, as
// in a real run). The Newton system of the first iteration of a 0.1-day step is assembled by the
// real Jacobian code and solved again in every iteration of the benchmark.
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

#include "core/uGlobalVariables.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uGrid.h"
#include "model/uInitialization.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/MarkowitzMatrix.h"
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

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("no \"" + from + "\" in the example");
  return text.replace(at, from.size(), to);
}

// A map item of the deck listing the value of every block, x fastest.
template <class F>
std::string MapItem(const std::string& keyword, int n, F valueAt) {
  std::ostringstream item;
  item.precision(10);
  item << keyword << " ALL\n";
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) item << ' ' << valueAt(i, j);
    item << '\n';
  }
  return item.str();
}

// The quarter five-spot deck of n x n blocks, fully implicit with the band solver word.
std::string FiveSpotDeck(int n) {
  std::string deck = ReadWholeFile(std::string(PALVANE_EXAMPLES) + "/waterflood-3x2.dat");
  const auto distance = [n](int i, int j) { return (i - 1 + j - 1) / (2.0 * (n - 1)); };
  deck = Replace(deck, "\n3             -- Nx", "\n" + std::to_string(n) + " -- Nx");
  deck = Replace(deck, "\n2             -- Ny", "\n" + std::to_string(n) + " -- Ny");
  deck = Replace(deck, "PERMX   ALL\n  100 120 150\n  100 120 150\n", "PERMX   CONST 120.0\n");
  deck = Replace(deck, "PRESSURE CONST 3000.0\n", MapItem("PRESSURE", n, [&](int i, int j) {
                   return 3500.0 - 1000.0 * distance(i, j);
                 }));
  deck = Replace(deck, "SATURATION CONST 0.2\n", MapItem("SATURATION", n, [&](int i, int j) {
                   const double d = distance(i, j);
                   return d < 0.4 ? 0.2 + 0.5 * std::sqrt(1.0 - d / 0.4) : 0.2;
                 }));
  deck = Replace(deck, "\nIMPES\nBAND\n", "\nIMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n");
  deck = Replace(deck, "1 1 1 0 0", "0 0 0 0 0");
  return Replace(deck, "\n3 2 0.25", "\n" + std::to_string(n) + " " + std::to_string(n) + " 0.25");
}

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

// Reads and builds the n x n model and assembles its Newton system (console output swallowed).
void AssembleFiveSpot(int n) {
  ResetModelState();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("palvane-bench-" + std::to_string(n));
  std::filesystem::create_directories(dir);
  InputFileName = (dir / "fivespot.dat").string();
  {
    std::ofstream deck(InputFileName, std::ios::binary);
    deck << FiveSpotDeck(n);
  }
  std::ostringstream console;
  std::streambuf* const cout = std::cout.rdbuf(console.rdbuf());
  try {
    if (!DataFile.Open(InputFileName)) throw std::runtime_error("cannot open " + InputFileName);
    ReadInputData();
    CheckInputData();
    ComputeBulkVolume();
    SetNullBlocks();
    ComputeWellIndex();
    ComputeTransmissibility();
    InitializeState();
    ReportStep = 1;
    ReadRecurrentData();
    DataFile.Close();
  } catch (...) {
    std::cout.rdbuf(cout);
    std::filesystem::remove_all(dir);
    throw;
  }
  std::cout.rdbuf(cout);
  std::filesystem::remove_all(dir);
  if (InputError) throw std::runtime_error("the five-spot deck is refused:\n" + console.str());

  NSteps = 1;
  Dt = 0.1;
  DimVector(NewtonRhs, 2 * NBlocks);
  ComputeImplicitPhaseTrans();
  ComputeResidual();
  DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
  AssembleJacobian(Dt);
}

// Makes gSystem the system of the n x n grid, with its reference update and sparse figures.
void PrepareSystem(int n) {
  if (gSystem.N == n) return;
  gSystem = TSystem{};
  AssembleFiveSpot(n);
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
