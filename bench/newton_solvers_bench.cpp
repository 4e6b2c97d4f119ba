// One linear solve of the fully implicit Newton system with each solver, for quarter five-spot
// floods of N x N blocks: the band solver, SPARLIN, SPARSELU and CPR, beside SuiteSparse's UMFPACK
// and KLU on the same matrices.
//
// Each grid is the bundled worked example on N x N blocks of uniform permeability, the injector in
// block (1, 1) and the producer in block (N, N), read and built as the driver does. Its state is a
// flood under way: pressure falling from the injector to the producer and water swept over the
// 40 % of the diagonal distance nearest the injector, so that every coupling the assembly produces
// in a real run is present (ahead of the front the water mobility and its derivative are zero, as
// in a real run). The Newton system of the first iteration of a 30-day step (the largest step the
// five-spot runs take) is assembled by the real Jacobian code and solved again in every iteration
// of the benchmark.
//
// The band Jacobian is converted to the block matrix of the sparse solvers (each block and its face
// neighbours); the direct solvers are timed as a run uses them, the analysis of the pattern once
// outside the timing and a numeric factorisation and solve per timed solve. CPR is timed on its
// later solves, with the aggregates of the first kept, as in a run.
//
// Counters: unknowns; nonzeros of the Jacobian; factor_entries, the values the factors hold (band:
// U and the multipliers; SPARLIN: stored elements, zeros of the band included, and fill-ins; the
// sparse LUs: the entries of L and U); fill_ins (SPARLIN); peak_MB, the most heap the solve holds
// beyond the Jacobian it is given (SPARSELU and CPR: their analysis included; UMFPACK and KLU:
// their own count of their peak); setup_ms, the
// analysis of the pattern (and for CPR its first solve); linear_iterations and fell_back (CPR);
// difference, the largest difference of the update from the SPARSELU update relative to its
// largest entry.
//
// sparlin_nonzeros is no solver of the program: SPARLIN's matrix and factorisation given only the
// non-zero positions of the Jacobian, to show what storing the zeros of the band costs.
//
// Build and run:
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPALVANE_BENCHMARKS=ON
//   cmake --build build-bench -j4 --target bench_newton_solvers
//   build-bench/bench_newton_solvers
#include <benchmark/benchmark.h>

#ifdef PALVANE_SUITESPARSE
#include <suitesparse/klu.h>
#include <suitesparse/umfpack.h>
#endif

#include <algorithm>
#include <chrono>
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
#include <vector>

#include "DeckCase.h"
#include "implicit/uIMPLICIT.h"
#include "solvers/Cpr.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/MarkowitzMatrix.h"
#include "solvers/SparseLu.h"
#include "solvers/SparseMatrix.h"
#include "solvers/SparseTools.h"
#include "solvers/uSparLin.h"

// Heap accounting: every allocation carries its size in a header, so that the live and the peak
// number of bytes are known at any moment. The program is single-threaded. The operators are kept
// out of line: inlined into standard containers they make GCC mistake the header for a bound fault.
namespace {
std::size_t gLiveBytes = 0;
std::size_t gPeakBytes = 0;
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  gLiveBytes += size;
  gPeakBytes = std::max(gPeakBytes, gLiveBytes);
  return static_cast<char*>(block) + kHeader;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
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

// The quarter five-spot deck of n x n blocks with the band solver word: fully implicit, or IMPES
// when `impes` (a grid whose fully implicit band the reader refuses is read so, then assembled as
// the fully implicit system all the same).
std::string FiveSpotDeck(int n, bool impes) {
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
  if (!impes) deck = Replace(deck, "\nIMPES\nBAND\n", "\nIMPLICIT\nBAND\nDEFAULT\nDEFAULT\nDEFAULT\n");
  deck = Replace(deck, "1 1 1 0 0", "0 0 0 0 0");
  return Replace(deck, "\n3 2 0.25", "\n" + std::to_string(n) + " " + std::to_string(n) + " 0.25");
}

// The Newton system of one grid, kept to be solved again and again, with the case and state it was
// assembled from (the solvers of the band Jacobian take them).
struct TSystem {
  int N = 0;
  TCase Case;
  TState State;
  TMatrix Jacobian;  // band storage; kept only for the grids the band solvers are run on
  TVector Rhs;       // 1-based, as the band solvers take it
  TBlockCsrMatrix Block;
  std::vector<double> BlockRhs;  // 0-based
  std::vector<double> Reference;  // the SPARSELU update, 0-based
  double Nonzeros = 0, SparlinElements = 0, SparlinFillins = 0;
  double NonzerosElements = 0, NonzerosFillins = 0;
};

TSystem gSystem;

// The largest grids each band solver is run on (the band solver takes seconds per solve at 200 x
// 200, SPARLIN about a minute at 50 x 50) and beyond which the band Jacobian is freed at once.
constexpr int kBandUpTo = 200;
constexpr int kSparlinUpTo = 20;

// Reads and builds the n x n model into c and st and assembles its Newton system (console output
// swallowed). The band Jacobian of the largest grid (4 GB at 400 x 400) is only built to be
// converted and freed.
void AssembleFiveSpot(int n, TCase& c, TState& st) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("palvane-bench-" + std::to_string(n));
  std::filesystem::create_directories(dir);
  const std::string deckPath = (dir / "fivespot.dat").string();
  {
    std::ofstream deck(deckPath, std::ios::binary);
    deck << FiveSpotDeck(n, n > kBandUpTo);
  }
  TRunFiles files;
  try {
    bench::ReadDeckCase(deckPath, c, st, files);
  } catch (...) {
    std::filesystem::remove_all(dir);
    throw;
  }
  std::filesystem::remove_all(dir);
  c.Method = TFormulation::kImplicit;

  st.NSteps = 1;
  st.Dt = 30.0;
  DimVector(st.NewtonRhs, 2 * c.NBlocks);
  TAssemblyArrays arrays;
  ComputeImplicitPhaseTrans(c, st, arrays);
  ComputeResidual(c, st);
  DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
  AssembleJacobian(c, st, arrays, st.Dt);
}

// Makes gSystem the system of the n x n grid, with its reference update and SPARLIN figures.
void PrepareSystem(int n) {
  if (gSystem.N == n) return;
  gSystem = TSystem{};
  const TCase& c = gSystem.Case;
  TState& st = gSystem.State;
  AssembleFiveSpot(n, gSystem.Case, st);
  gSystem.N = n;
  gSystem.Rhs = st.NewtonRhs;
  for (int r = 1; r <= 2 * c.NBlocks; ++r)
    for (int s = 1; s <= 4 * c.Nx + 3; ++s)
      if (st.Jacobian[r][s] != 0.0) ++gSystem.Nonzeros;
  gSystem.Block = BlockMatrixOfBand(st.Jacobian, c.Nx, c.Ny);
  gSystem.BlockRhs.assign(st.NewtonRhs.begin() + 1, st.NewtonRhs.end());
  if (n <= kBandUpTo) {
    gSystem.Jacobian = st.Jacobian;
  }
  DimMatrix(st.Jacobian, -1, -1);
  TSparseLuBlockSolver lu;
  lu.Analyse(gSystem.Block);
  if (!lu.Solve(gSystem.Block, gSystem.BlockRhs, gSystem.Reference, false).Converged)
    throw std::runtime_error("SPARSELU cannot solve the five-spot system");
}

// The element and fill-in counts of the matrix SolveNewtonSparse builds for the current system.
void CountSparlinFigures() {
  gSystem.State.Jacobian = gSystem.Jacobian;
  TSpMatrix matrix(2 * gSystem.Case.NBlocks);
  LoadBandJacobian(gSystem.Case, gSystem.State, matrix);
  FactorNewtonMatrix(matrix);
  gSystem.SparlinElements = static_cast<double>(matrix.ElementCount());
  gSystem.SparlinFillins = static_cast<double>(matrix.FillinCount());
}

// The largest difference of `update` (0-based) from the reference, relative to its largest entry.
double DifferenceFromReference(const std::vector<double>& update) {
  double scale = 0.0, difference = 0.0;
  for (std::size_t k = 0; k < update.size(); ++k) {
    scale = std::max(scale, std::fabs(gSystem.Reference[k]));
    difference = std::max(difference, std::fabs(update[k] - gSystem.Reference[k]));
  }
  return difference / scale;
}

// The SPARLIN solve with only the non-zero band positions stored; x is left in st.NewtonRhs.
void SolveNonzerosOnly() {
  TState& st = gSystem.State;
  const int n = 2 * gSystem.Case.NBlocks;
  const int halfWidth = 2 * gSystem.Case.Nx + 1, diagonal = 2 * gSystem.Case.Nx + 2;
  TSpMatrix matrix(n);
  for (int r = 1; r <= n; ++r) {
    matrix.SetElement(r, r, st.Jacobian[r][diagonal]);  // every row first sets its diagonal
    for (int c = std::max(1, r - halfWidth); c <= std::min(n, r + halfWidth); ++c)
      if (c != r && st.Jacobian[r][c - r + diagonal] != 0.0)
        matrix.SetElement(r, c, st.Jacobian[r][c - r + diagonal]);
  }
  FactorNewtonMatrix(matrix);
  TVector b(st.NewtonRhs.begin() + 1, st.NewtonRhs.end()), x(static_cast<std::size_t>(n), 0.0);
  matrix.spSolve(b, x);
  std::copy(x.begin(), x.end(), st.NewtonRhs.begin() + 1);
  gSystem.NonzerosFillins = static_cast<double>(matrix.FillinCount());
  gSystem.NonzerosElements = static_cast<double>(matrix.ElementCount());
}

void SetCommonCounters(benchmark::State& state, const std::vector<double>& update, std::size_t peakBytes) {
  state.counters["unknowns"] = 2.0 * gSystem.Case.NBlocks;
  state.counters["nonzeros"] = gSystem.Nonzeros;
  state.counters["peak_MB"] = static_cast<double>(peakBytes) / kMegabyte;
  state.counters["difference"] = DifferenceFromReference(update);
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The solvers of the band Jacobian; kSparlinNonzeros is SPARLIN given only the non-zero positions.
enum class TBandMethod { kBand, kSparlin, kSparlinNonzeros };

void SolveBandJacobian(benchmark::State& state, TBandMethod method) {
  const TCase& c = gSystem.Case;
  TState& st = gSystem.State;
  std::size_t peak = 0;
  TBandWorkspace work;
  for (auto _ : state) {
    state.PauseTiming();
    st.Jacobian = gSystem.Jacobian;
    st.NewtonRhs = gSystem.Rhs;
    state.ResumeTiming();
    const std::size_t base = gLiveBytes;
    gPeakBytes = base;
    switch (method) {
      case TBandMethod::kBand:
        SolveNewtonBand(c, st, work);
        break;
      case TBandMethod::kSparlin:
        SolveNewtonSparse(c, st);
        break;
      case TBandMethod::kSparlinNonzeros:
        SolveNonzerosOnly();
        break;
    }
    peak = std::max(peak, gPeakBytes - base);
  }
  SetCommonCounters(state, std::vector<double>(st.NewtonRhs.begin() + 1, st.NewtonRhs.end()), peak);
  const int unknowns = 2 * c.NBlocks;
  const int halfWidth = std::min(2 * c.Nx + 1, unknowns - 1);
  switch (method) {
    case TBandMethod::kBand:
      state.counters["factor_entries"] = static_cast<double>(unknowns) * (2 * halfWidth + 1 + halfWidth);
      break;
    case TBandMethod::kSparlin:
      CountSparlinFigures();
      state.counters["factor_entries"] = gSystem.SparlinElements + gSystem.SparlinFillins;
      state.counters["fill_ins"] = gSystem.SparlinFillins;
      break;
    case TBandMethod::kSparlinNonzeros:
      state.counters["factor_entries"] = gSystem.NonzerosElements + gSystem.NonzerosFillins;
      state.counters["fill_ins"] = gSystem.NonzerosFillins;
      break;
  }
  DimMatrix(st.Jacobian, -1, -1);
}

void SolveSparseLu(benchmark::State& state) {
  const std::size_t before = gLiveBytes;
  gPeakBytes = before;
  const auto start = std::chrono::steady_clock::now();
  TSparseLuBlockSolver solver;
  solver.Analyse(gSystem.Block);
  state.counters["setup_ms"] = MillisecondsSince(start);
  std::vector<double> x;
  for (auto _ : state) {
    if (!solver.Solve(gSystem.Block, gSystem.BlockRhs, x, false).Converged) {
      state.SkipWithError("SPARSELU failed");
      return;
    }
  }
  SetCommonCounters(state, x, gPeakBytes - before);
  state.counters["factor_entries"] = 4.0 * static_cast<double>(solver.Factors().FactorEntries());
}

void SolveCpr(benchmark::State& state) {
  const std::size_t before = gLiveBytes;
  gPeakBytes = before;
  const auto start = std::chrono::steady_clock::now();
  TKrylovSettings settings;
  settings.RelativeTolerance = 1e-6;
  TCprBlockSolver solver(settings);
  solver.Analyse(gSystem.Block);
  std::vector<double> x;
  TLinearSolveStatus status = solver.Solve(gSystem.Block, gSystem.BlockRhs, x, false);
  state.counters["setup_ms"] = MillisecondsSince(start);
  for (auto _ : state) status = solver.Solve(gSystem.Block, gSystem.BlockRhs, x, false);
  if (!status.Converged) {
    state.SkipWithError(("CPR failed: " + status.Reason).c_str());
    return;
  }
  SetCommonCounters(state, x, gPeakBytes - before);
  state.counters["linear_iterations"] = status.Iterations;
  state.counters["fell_back"] = status.FellBack ? 1 : 0;
}

#ifdef PALVANE_SUITESPARSE
// The block matrix as scalar compressed rows, which UMFPACK and KLU read as the compressed columns
// of its transpose; both then solve the transposed system of that transpose.
struct TScalarRows {
  int N = 0;
  std::vector<int> Start, Index;
  std::vector<double> Values;
};

TScalarRows ScalarRowsOf(const TBlockCsrMatrix& a) {
  TScalarRows rows;
  rows.N = 2 * a.NBlockRows;
  rows.Start.push_back(0);
  for (int i = 0; i < a.NBlockRows; ++i)
    for (int e = 0; e < 2; ++e) {
      for (int k = a.RowStart[i]; k < a.RowStart[i + 1]; ++k)
        for (int s = 0; s < 2; ++s) {
          rows.Index.push_back(2 * a.Col[k] + s);
          rows.Values.push_back(a.Values[4 * static_cast<std::size_t>(k) + 2 * e + s]);
        }
      rows.Start.push_back(static_cast<int>(rows.Index.size()));
    }
  return rows;
}

void SolveUmfpack(benchmark::State& state) {
  TScalarRows m = ScalarRowsOf(gSystem.Block);
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  umfpack_di_defaults(control);
  const auto start = std::chrono::steady_clock::now();
  void* symbolic = nullptr;
  if (umfpack_di_symbolic(m.N, m.N, m.Start.data(), m.Index.data(), m.Values.data(), &symbolic, control, info) !=
      UMFPACK_OK) {
    state.SkipWithError("UMFPACK symbolic failed");
    return;
  }
  state.counters["setup_ms"] = MillisecondsSince(start);
  std::vector<double> x(static_cast<std::size_t>(m.N));
  double peak = 0.0, entries = 0.0;
  for (auto _ : state) {
    void* numeric = nullptr;
    umfpack_di_numeric(m.Start.data(), m.Index.data(), m.Values.data(), symbolic, &numeric, control, info);
    peak = std::max(peak, info[UMFPACK_PEAK_MEMORY] * info[UMFPACK_SIZE_OF_UNIT]);
    entries = info[UMFPACK_LNZ] + info[UMFPACK_UNZ];
    umfpack_di_solve(UMFPACK_At, m.Start.data(), m.Index.data(), m.Values.data(), x.data(),
                     gSystem.BlockRhs.data(), numeric, control, info);
    umfpack_di_free_numeric(&numeric);
  }
  umfpack_di_free_symbolic(&symbolic);
  SetCommonCounters(state, x, 0);
  state.counters["peak_MB"] = peak / kMegabyte;
  state.counters["factor_entries"] = entries;
}

void SolveKlu(benchmark::State& state) {
  TScalarRows m = ScalarRowsOf(gSystem.Block);
  klu_common common;
  klu_defaults(&common);
  const auto start = std::chrono::steady_clock::now();
  klu_symbolic* symbolic = klu_analyze(m.N, m.Start.data(), m.Index.data(), &common);
  if (symbolic == nullptr) {
    state.SkipWithError("KLU analysis failed");
    return;
  }
  state.counters["setup_ms"] = MillisecondsSince(start);
  std::vector<double> x;
  double entries = 0.0;
  for (auto _ : state) {
    klu_numeric* numeric = klu_factor(m.Start.data(), m.Index.data(), m.Values.data(), symbolic, &common);
    if (numeric == nullptr) {
      state.SkipWithError("KLU factorisation failed");
      break;
    }
    entries = static_cast<double>(numeric->lnz + numeric->unz);
    x = gSystem.BlockRhs;
    klu_tsolve(symbolic, numeric, m.N, 1, x.data(), &common);
    klu_free_numeric(&numeric, &common);
  }
  klu_free_symbolic(&symbolic, &common);
  SetCommonCounters(state, x, 0);
  state.counters["peak_MB"] = static_cast<double>(common.mempeak) / kMegabyte;
  state.counters["factor_entries"] = entries;
}
#endif

// One benchmark: the system of the n x n grid prepared, then solved by `solve`.
template <class F>
void Register(const std::string& name, int n, F solve) {
  benchmark::RegisterBenchmark((name + "/" + std::to_string(n) + "x" + std::to_string(n)).c_str(),
                               [n, solve](benchmark::State& state) {
                                 try {
                                   PrepareSystem(n);
                                 } catch (const std::exception& error) {
                                   state.SkipWithError(error.what());
                                   return;
                                 }
                                 solve(state);
                               })
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace palvane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  using namespace palvane;
  for (int n : {20, 50, 100, 200, 400}) {
    if (n <= kBandUpTo) Register("band", n, [](benchmark::State& s) { SolveBandJacobian(s, TBandMethod::kBand); });
    if (n <= kSparlinUpTo) {
      Register("sparlin", n, [](benchmark::State& s) { SolveBandJacobian(s, TBandMethod::kSparlin); });
      Register("sparlin_nonzeros", n,
               [](benchmark::State& s) { SolveBandJacobian(s, TBandMethod::kSparlinNonzeros); });
    }
    Register("SPARSELU", n, SolveSparseLu);
    Register("CPR", n, SolveCpr);
#ifdef PALVANE_SUITESPARSE
    Register("UMFPACK", n, SolveUmfpack);
    Register("KLU", n, SolveKlu);
#endif
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
