// The sparse LU and the CPR solvers on reservoir-like systems, against a dense elimination of the
// same system, in both directions, with the pivot and breakdown fallbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Errors.h"
#include "core/Threads.h"
#include "solvers/BlockFactor.h"
#include "solvers/Cpr.h"
#include "solvers/Krylov.h"
#include "solvers/SolverFactory.h"
#include "solvers/SparseLu.h"
#include "solvers/SparseOrdering.h"
#include "solvers/SparseTools.h"

namespace palvane {
namespace {

using TDense = std::vector<std::vector<double>>;

TDense Transposed(const TDense& a) {
  TDense t(a.size(), std::vector<double>(a.size()));
  for (std::size_t r = 0; r < a.size(); ++r)
    for (std::size_t c = 0; c < a.size(); ++c) t[c][r] = a[r][c];
  return t;
}

TDense DenseOf(const TBlockCsrMatrix& a) {
  TDense dense(2 * a.NBlockRows, std::vector<double>(2 * a.NBlockRows, 0.0));
  for (int i = 0; i < a.NBlockRows; ++i)
    for (int k = a.RowStart[i]; k < a.RowStart[i + 1]; ++k)
      for (int e = 0; e < 4; ++e) dense[2 * i + e / 2][2 * a.Col[k] + e % 2] += a.Values[4 * k + e];
  return dense;
}

TDense DenseOf(const TCsrMatrix& a) {
  TDense dense(a.NRows, std::vector<double>(a.NRows, 0.0));
  for (int i = 0; i < a.NRows; ++i)
    for (int k = a.RowStart[i]; k < a.RowStart[i + 1]; ++k) dense[i][a.Col[k]] += a.Values[k];
  return dense;
}

// The largest difference of x from the reference, relative to the reference's largest entry.
double RelativeDifference(const std::vector<double>& x, const std::vector<double>& reference) {
  double scale = 0.0, difference = 0.0;
  for (std::size_t k = 0; k < reference.size(); ++k) {
    scale = std::max(scale, std::fabs(reference[k]));
    difference = std::max(difference, std::fabs(x[k] - reference[k]));
  }
  return difference / scale;
}

struct TCase {
  const char* Name;
  int Nx, Ny;
  bool Wells;
  bool NullBlocks;
  unsigned Seed;
};

// The Newton system of a two-phase flow on an Nx x Ny grid, shaped as the assembly shapes it:
// per face a pressure coupling of each phase (transmissibility from a log-normal permeability
// with sigma 1 times the phase mobility) and the upwind mobility derivatives times the pressure
// difference; per block the accumulation (small compressibility, pore volume over the step in the
// saturation column); a few wells with strong diagonal terms; null blocks with an identity block
// and zero couplings (their pattern kept, as the assembly keeps it).
TBlockCsrMatrix ReservoirSystem(const TCase& c, std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  const int n = c.Nx * c.Ny;
  std::vector<double> perm(n), lambdaO(n), lambdaW(n), dLambdaO(n), dLambdaW(n), pressure(n);
  std::vector<bool> null(n, false);
  for (int b = 0; b < n; ++b) {
    perm[b] = 100.0 * std::exp(normal(random));
    if (b % c.Nx == c.Nx / 2) perm[b] *= 50.0;  // a high-permeability streak
    const double sw = unit(random);
    lambdaO[b] = (1 - sw) * (1 - sw) + 0.01;
    lambdaW[b] = 2 * sw * sw;
    dLambdaO[b] = sw < 0.3 ? 0.0 : -2 * (1 - sw);  // no derivative ahead of the front
    dLambdaW[b] = sw < 0.3 ? 0.0 : 4 * sw;
    pressure[b] = 3000.0 + 200.0 * unit(random);
    null[b] = c.NullBlocks && unit(random) < 0.1;
  }
  TBlockCsrMatrix a;
  a.NBlockRows = n;
  a.RowStart.push_back(0);
  for (int b = 0; b < n; ++b) {
    const int i = b % c.Nx, j = b / c.Nx;
    std::vector<int> cols;
    if (j > 0) cols.push_back(b - c.Nx);
    if (i > 0) cols.push_back(b - 1);
    cols.push_back(b);
    if (i + 1 < c.Nx) cols.push_back(b + 1);
    if (j + 1 < c.Ny) cols.push_back(b + c.Nx);
    const std::size_t first = a.Col.size();
    a.Col.insert(a.Col.end(), cols.begin(), cols.end());
    a.Values.resize(4 * a.Col.size(), 0.0);
    a.RowStart.push_back(static_cast<int>(a.Col.size()));
    const auto block = [&](int col) {
      const auto at = std::find(cols.begin(), cols.end(), col) - cols.begin();
      return &a.Values[4 * (first + static_cast<std::size_t>(at))];
    };
    double* diagonal = block(b);
    if (null[b]) {
      diagonal[0] = diagonal[3] = 1.0;
      continue;
    }
    for (int m : cols) {
      if (m == b || null[m]) continue;
      const double t = 0.01 * 2.0 / (1.0 / perm[b] + 1.0 / perm[m]);
      const double dp = pressure[b] - pressure[m];
      const int up = dp >= 0.0 ? b : m;
      double* coupling = block(m);
      diagonal[0] += t * lambdaO[up];
      coupling[0] -= t * lambdaO[up];
      diagonal[2] += t * lambdaW[up];
      coupling[2] -= t * lambdaW[up];
      block(up)[1] += t * dLambdaO[up] * dp;
      block(up)[3] += t * dLambdaW[up] * dp;
    }
    const double poreVolumeRate = 1000.0 * (0.1 + 0.2 * unit(random));
    diagonal[0] += 1e-3 * poreVolumeRate * 1e-2;
    diagonal[1] -= poreVolumeRate;
    diagonal[2] += 1e-3 * poreVolumeRate * 1e-2;
    diagonal[3] += poreVolumeRate;
    if (c.Wells && (b == 0 || b == n - 1 || b == n / 2 + c.Nx / 3)) {
      const double wellIndex = 1e3 * perm[b] / 100.0;
      diagonal[0] += wellIndex * lambdaO[b];
      diagonal[2] += wellIndex * lambdaW[b];
      diagonal[1] += wellIndex * dLambdaO[b] * 500.0;
      diagonal[3] += wellIndex * dLambdaW[b] * 500.0;
    }
  }
  return a;
}

std::vector<double> RandomVector(std::size_t n, std::mt19937& random) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = 1e3 * value(random);
  return v;
}

const TCase kCases[] = {
    {"one block", 1, 1, false, false, 1},
    {"one row", 9, 1, true, false, 2},
    {"one column", 1, 8, true, false, 3},
    {"heterogeneous 7 x 5 with wells", 7, 5, true, false, 4},
    {"12 x 12 with wells and null blocks", 12, 12, true, true, 5},
    {"16 x 9 with null blocks", 16, 9, false, true, 6},
};

// Every case in both directions: the solver's x against the dense solve.
template <class Solver>
void ExpectSolvesLikeDense(Solver& solver, double tolerance, bool expectIterations) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 random(c.Seed);
    const TBlockCsrMatrix a = ReservoirSystem(c, random);
    const std::vector<double> b = RandomVector(2 * a.NBlockRows, random);
    const TDense dense = DenseOf(a);
    solver.Analyse(a);
    for (bool transposed : {false, true}) {
      std::vector<double> x;
      const TLinearSolveStatus status = solver.Solve(a, b, x, transposed);
      EXPECT_TRUE(status.Converged) << status.Reason;
      EXPECT_FALSE(status.FellBack) << status.Reason << (transposed ? " (transposed)" : "");
      if (!expectIterations) {
        EXPECT_EQ(status.Iterations, 0);
      }
      const std::vector<double> reference = test::DenseSolve(transposed ? Transposed(dense) : dense, b);
      EXPECT_LT(RelativeDifference(x, reference), tolerance) << (transposed ? "transposed" : "");
    }
  }
}

// The block ILU(0) that copies each partition's rows in the thread that factorises them gives the
// factors, to the bit, of the copy factorised in place, on one thread or several; a matrix that
// does not fit the pattern is refused instead of read past its end.
TEST(BlockIlu, FactorisingACopyPartitionByPartitionGivesTheFactorsOfTheMatrixFactorisedInPlace) {
  const TCase& c = kCases[4];  // 12 x 12 with wells and null blocks
  std::mt19937 random(c.Seed);
  const TBlockCsrMatrix a = ReservoirSystem(c, random);
  const int n = a.NBlockRows;
  TFactorPattern pattern = FactorPatternOf(n, a.RowStart, a.Col);
  CutIntoPartitions(pattern, {0, n / 3, 2 * n / 3, n});
  TBlockFactorValues<2> inPlace;
  inPlace.Values = a.Values;
  ASSERT_EQ(FactorInPlace<2>(pattern, inPlace), -1);
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TThreadPool pool(threads);
    TBlockFactorValues<2> copied;
    ASSERT_EQ(FactorCopyOf<2>(pattern, a.Values, copied, &pool), -1);
    EXPECT_EQ(copied.Values, inPlace.Values);
    EXPECT_EQ(copied.DiagInverse, inPlace.DiagInverse);
  }
  std::vector<double> shorter = a.Values;
  shorter.pop_back();
  TBlockFactorValues<2> refused;
  EXPECT_THROW(FactorCopyOf<2>(pattern, shorter, refused), TRunError);
}

TEST(SparseLu, SolvesReservoirSystemsAndTheirTransposesLikeDenseElimination) {
  TSparseLuBlockSolver solver;
  ExpectSolvesLikeDense(solver, 1e-10, false);
}

TEST(Cpr, SolvesReservoirSystemsAndTheirTransposesWithoutFallback) {
  for (TKrylovMethod method : {TKrylovMethod::kBiCgStab, TKrylovMethod::kGmres}) {
    SCOPED_TRACE(method == TKrylovMethod::kGmres ? "GMRES" : "BiCGStab");
    TKrylovSettings settings;
    settings.RelativeTolerance = 1e-12;
    settings.Method = method;
    settings.Restart = 8;  // restarts happen on the larger cases
    TCprBlockSolver solver(settings);
    ExpectSolvesLikeDense(solver, 1e-8, true);
  }
}

// The pressure-like scalar matrix of a case: the sum of its two equations.
TCsrMatrix PressureSystem(const TBlockCsrMatrix& a) {
  TCsrMatrix p;
  p.NRows = a.NBlockRows;
  p.RowStart = a.RowStart;
  p.Col = a.Col;
  for (std::size_t k = 0; k < a.Col.size(); ++k) p.Values.push_back(a.Values[4 * k] + a.Values[4 * k + 2]);
  return p;
}

TEST(ScalarSolvers, SparseLuAndAmgSolvePressureSystemsBothWaysLikeDenseElimination) {
  TSparseLuScalarSolver lu;
  TKrylovSettings settings;
  settings.RelativeTolerance = 1e-12;
  TAmgScalarSolver amg(settings);
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    std::mt19937 random(c.Seed);
    const TCsrMatrix a = PressureSystem(ReservoirSystem(c, random));
    const std::vector<double> b = RandomVector(static_cast<std::size_t>(a.NRows), random);
    lu.Analyse(a);
    amg.Analyse(a);
    for (bool transposed : {false, true}) {
      const std::vector<double> reference = test::DenseSolve(transposed ? Transposed(DenseOf(a)) : DenseOf(a), b);
      std::vector<double> x;
      EXPECT_TRUE(lu.Solve(a, b, x, transposed).Converged);
      EXPECT_LT(RelativeDifference(x, reference), 1e-10);
      const TLinearSolveStatus status = amg.Solve(a, b, x, transposed);
      EXPECT_TRUE(status.Converged && !status.FellBack) << status.Reason;
      EXPECT_LT(RelativeDifference(x, reference), 1e-8);
    }
  }
}

TEST(PivotBlock, PivotsInsideTheBlockAndRefusesSingularOnes) {
  struct TBlock {
    const char* Name;
    double Entries[4];
    bool Invertible;
  };
  const TBlock blocks[] = {
      {"natural order", {4.0, 1.0, 2.0, 3.0}, true},
      {"zero first pivot", {0.0, 2.0, 3.0, 1.0}, true},
      {"tiny first pivot", {1e-17, 1.0, 1.0, 1e-3}, true},
      {"zero first column", {0.0, 1.0, 0.0, 2.0}, false},
      {"singular", {1.0, 2.0, 2.0, 4.0}, false},
      {"all zero", {0.0, 0.0, 0.0, 0.0}, false},
      {"not finite", {NAN, 1.0, 1.0, 1.0}, false},
      {"scales of pressure and saturation", {1e-6, -2e3, 3e-6, 2e3}, true},
  };
  for (const TBlock& block : blocks) {
    SCOPED_TRACE(block.Name);
    double inverse[4];
    ASSERT_EQ(InvertPivotBlock(block.Entries, inverse), block.Invertible);
    if (!block.Invertible) continue;
    const double* m = block.Entries;
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        const double product = inverse[r * 2] * m[c] + inverse[r * 2 + 1] * m[2 + c];
        EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-12);
      }
  }
}

// A system whose pressure derivative of the first equation vanishes in every diagonal block, so
// that no factorisation without pivoting inside the blocks gets past the first block.
TEST(SparseLu, PivotsInsideBlocksWhoseFirstPivotVanishes) {
  std::mt19937 random(11);
  TBlockCsrMatrix a = ReservoirSystem({"5 x 4", 5, 4, true, false, 11}, random);
  for (int i = 0; i < a.NBlockRows; ++i)
    for (int k = a.RowStart[i]; k < a.RowStart[i + 1]; ++k)
      if (a.Col[k] == i) a.Values[4 * k] = i % 2 == 0 ? 0.0 : 1e-300;
  const std::vector<double> b = RandomVector(2 * a.NBlockRows, random);
  TSparseLuBlockSolver solver;
  solver.Analyse(a);
  std::vector<double> x;
  ASSERT_TRUE(solver.Solve(a, b, x, false).Converged);
  EXPECT_LT(RelativeDifference(x, test::DenseSolve(DenseOf(a), b)), 1e-10);
}

TEST(SparseLu, ReportsASingularSystemWithoutSolving) {
  std::mt19937 random(12);
  TBlockCsrMatrix a = ReservoirSystem({"3 x 3", 3, 3, false, false, 12}, random);
  std::fill(a.Values.begin(), a.Values.end(), 0.0);
  TSparseLuBlockSolver solver;
  solver.Analyse(a);
  std::vector<double> x;
  const TLinearSolveStatus status = solver.Solve(a, RandomVector(18, random), x, false);
  EXPECT_FALSE(status.Converged);
  EXPECT_NE(status.Reason.find("singular pivot block"), std::string::npos) << status.Reason;
}

TEST(Cpr, FallsBackToSparseLuWhenTheIterationCapIsReached) {
  TKrylovSettings settings;
  settings.RelativeTolerance = 1e-15;
  settings.MaxIterations = 1;
  TCprBlockSolver solver(settings);
  std::mt19937 random(7);
  const TBlockCsrMatrix a = ReservoirSystem({"12 x 12", 12, 12, true, true, 7}, random);
  const std::vector<double> b = RandomVector(2 * a.NBlockRows, random);
  solver.Analyse(a);
  for (bool transposed : {false, true}) {
    std::vector<double> x;
    const TLinearSolveStatus status = solver.Solve(a, b, x, transposed);
    EXPECT_TRUE(status.Converged);
    EXPECT_TRUE(status.FellBack);
    EXPECT_NE(status.Reason.find("did not converge"), std::string::npos) << status.Reason;
    const TDense dense = DenseOf(a);
    EXPECT_LT(RelativeDifference(x, test::DenseSolve(transposed ? Transposed(dense) : dense, b)), 1e-10);
  }
}

// A zero diagonal block in the middle of a chain of three stops the ILU(0) stage, which meets it
// first; the sparse LU eliminates it after a neighbour, whose fill makes it regular.
TEST(Cpr, FallsBackToSparseLuWhenTheIluStageMeetsASingularBlock) {
  TBlockCsrMatrix a;
  a.NBlockRows = 3;
  a.RowStart = {0, 3, 5, 7};
  a.Col = {0, 1, 2, 0, 1, 0, 2};
  a.Values = {0, 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1,   // row 1: zero, I, I
              1, 0, 0, 1, 2, 0, 0, 3,               // row 2: I, diag(2, 3)
              1, 0, 0, 1, 4, 0, 0, 5};              // row 3: I, diag(4, 5)
  const std::vector<double> b{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  TCprBlockSolver solver;
  solver.Analyse(a);
  std::vector<double> x;
  const TLinearSolveStatus status = solver.Solve(a, b, x, false);
  EXPECT_TRUE(status.FellBack);
  EXPECT_TRUE(status.Converged) << status.Reason;
  EXPECT_NE(status.Reason.find("ILU"), std::string::npos) << status.Reason;
  EXPECT_LT(RelativeDifference(x, test::DenseSolve(DenseOf(a), b)), 1e-12);
}

TEST(BiCgStab, ReportsABreakdownOnAZeroInnerProduct) {
  // A rotation: (b, a b) = 0, so the first step has no direction to take.
  const TLinearOperator rotate = [](const std::vector<double>& in, std::vector<double>& out) {
    out = {in[1], -in[0]};
  };
  const TLinearOperator identity = [](const std::vector<double>& in, std::vector<double>& out) { out = in; };
  std::vector<double> x;
  const TLinearSolveStatus status = BiCgStab(rotate, identity, {1.0, 0.0}, x, TKrylovSettings{});
  EXPECT_FALSE(status.Converged);
  EXPECT_NE(status.Reason.find("breakdown"), std::string::npos) << status.Reason;
}

// A chain of blocks flowing one way with no saturation accumulation (an infinite step): the flux
// derivatives cancel exactly in every column sum, so the decoupling must come from elsewhere.
TEST(Cpr, DecouplesASystemWithoutSaturationAccumulation) {
  const int n = 12;
  TBlockCsrMatrix a;
  a.NBlockRows = n;
  a.RowStart.push_back(0);
  for (int b = 0; b < n; ++b) {
    for (int m = std::max(0, b - 1); m <= std::min(n - 1, b + 1); ++m) a.Col.push_back(m);
    a.RowStart.push_back(static_cast<int>(a.Col.size()));
  }
  a.Values.assign(4 * a.Col.size(), 0.0);
  const auto block = [&](int row, int col) {
    for (int k = a.RowStart[row]; k < a.RowStart[row + 1]; ++k)
      if (a.Col[k] == col) return &a.Values[4 * static_cast<std::size_t>(k)];
    return static_cast<double*>(nullptr);
  };
  const double lambdaO = 0.4, lambdaW = 0.7, dLambdaO = -1.1, dLambdaW = 1.6, dp = 30.0;
  for (int b = 0; b + 1 < n; ++b) {
    const double t = 1.0 + b % 3;
    // The face's flux leaves b (upstream) and enters b + 1.
    for (int side = 0; side < 2; ++side) {
      const int row = b + side, other = b + 1 - side;
      double* own = block(row, row);
      double* across = block(row, other);
      own[0] += t * lambdaO;
      across[0] -= t * lambdaO;
      own[2] += t * lambdaW;
      across[2] -= t * lambdaW;
      double* upstream = block(row, b);
      const double sign = side == 0 ? 1.0 : -1.0;
      upstream[1] += sign * t * dLambdaO * dp;
      upstream[3] += sign * t * dLambdaW * dp;
    }
  }
  for (int k = 0; k < n; ++k) {  // compressibility
    block(k, k)[0] += 1e-3;
    block(k, k)[2] += 1e-3;
  }
  double* producer = block(n - 1, n - 1);
  producer[0] += 50.0 * lambdaO;
  producer[2] += 50.0 * lambdaW;
  producer[1] += 50.0 * dLambdaO * 10.0;
  producer[3] += 50.0 * dLambdaW * 10.0;
  block(0, 0)[2] += 50.0;  // the injector
  std::mt19937 random(5);
  const std::vector<double> b = RandomVector(2 * n, random);
  TKrylovSettings settings;
  settings.RelativeTolerance = 1e-12;
  TCprBlockSolver solver(settings);
  solver.Analyse(a);
  for (bool transposed : {false, true}) {
    std::vector<double> x;
    const TLinearSolveStatus status = solver.Solve(a, b, x, transposed);
    EXPECT_TRUE(status.Converged && !status.FellBack) << status.Reason;
    const TDense dense = DenseOf(a);
    EXPECT_LT(RelativeDifference(x, test::DenseSolve(transposed ? Transposed(dense) : dense, b)), 1e-8);
  }
}

// The same solver reused on new values of its pattern (the steps of a run: the accumulation grows
// as the step shrinks, the whole system is scaled) keeps its aggregates and still converges, both
// while its coarse levels hold older values and after they are recomputed (every tenth solve).
TEST(Cpr, ReusesItsAnalysisAcrossValueSets) {
  TKrylovSettings settings;
  settings.RelativeTolerance = 1e-10;
  TCprBlockSolver solver(settings);
  std::mt19937 random(21);
  const TBlockCsrMatrix first = ReservoirSystem({"20 x 20", 20, 20, true, false, 21}, random);
  solver.Analyse(first);
  for (int step = 0; step < 14; ++step) {
    TBlockCsrMatrix a = first;
    for (int i = 0; i < a.NBlockRows; ++i)
      for (int k = a.RowStart[i]; k < a.RowStart[i + 1]; ++k)
        if (a.Col[k] == i) {
          a.Values[4 * k + 1] -= 200.0 * step;
          a.Values[4 * k + 3] += 200.0 * step;
        }
    for (double& v : a.Values) v *= 1.0 + 0.3 * step;
    const std::vector<double> b = RandomVector(2 * a.NBlockRows, random);
    std::vector<double> x;
    const TLinearSolveStatus status = solver.Solve(a, b, x, false);
    ASSERT_TRUE(status.Converged && !status.FellBack) << status.Reason;
    std::vector<double> ax;
    Multiply(a, x, ax);
    EXPECT_LT(RelativeDifference(ax, b), 1e-8);
  }
  EXPECT_EQ(solver.Iteration().Aggregations(), 1);
}

// Aggregates made on a system dominated by its accumulation serve a flux-dominated one of the same
// pattern poorly: once the iteration count has grown well beyond the first count, the next solve
// aggregates afresh.
TEST(Cpr, AggregatesAfreshWhenTheIterationCountGrows) {
  TKrylovSettings settings;
  settings.RelativeTolerance = 1e-10;
  TCprBlockSolver solver(settings);
  std::mt19937 random(22);
  const TBlockCsrMatrix fluxDominated = ReservoirSystem({"24 x 24", 24, 24, true, false, 22}, random);
  TBlockCsrMatrix accumulationDominated = fluxDominated;
  for (int i = 0; i < accumulationDominated.NBlockRows; ++i)
    for (int k = accumulationDominated.RowStart[i]; k < accumulationDominated.RowStart[i + 1]; ++k)
      if (accumulationDominated.Col[k] == i)
        for (int e = 0; e < 4; ++e) accumulationDominated.Values[4 * k + e] *= 1e4;
  const std::vector<double> b = RandomVector(2 * fluxDominated.NBlockRows, random);
  solver.Analyse(fluxDominated);
  std::vector<double> x;
  const TLinearSolveStatus easy = solver.Solve(accumulationDominated, b, x, false);
  const TLinearSolveStatus hard = solver.Solve(fluxDominated, b, x, false);
  ASSERT_TRUE(easy.Converged && hard.Converged);
  ASSERT_GT(hard.Iterations, 2 * easy.Iterations + 3) << "the case no longer makes the count grow";
  EXPECT_EQ(solver.Iteration().Aggregations(), 1);
  const TLinearSolveStatus again = solver.Solve(fluxDominated, b, x, false);
  EXPECT_TRUE(again.Converged);
  EXPECT_EQ(solver.Iteration().Aggregations(), 2);
  EXPECT_LE(again.Iterations, hard.Iterations);
}

TEST(SparseSolvers, RefuseMatricesAndRightHandSidesThatDoNotFit) {
  std::mt19937 random(3);
  const TBlockCsrMatrix a = ReservoirSystem({"4 x 3", 4, 3, false, false, 3}, random);
  TBlockCsrMatrix other = ReservoirSystem({"3 x 3", 3, 3, false, false, 3}, random);
  for (const TSolverKind kind : {TSolverKind::kCpr, TSolverKind::kSparseLu}) {
    SCOPED_TRACE(SolverWord(kind));
    auto solver = MakeBlockSolver(kind);
    ASSERT_NE(solver, nullptr);
    std::vector<double> x;
    EXPECT_THROW(solver->Solve(a, std::vector<double>(24, 1.0), x, false), TRunError);
    solver->Analyse(a);
    EXPECT_THROW(solver->Solve(a, std::vector<double>(23, 1.0), x, false), TRunError);
    EXPECT_THROW(solver->Solve(other, std::vector<double>(18, 1.0), x, false), TRunError);
    TBlockCsrMatrix noDiagonal = a;
    noDiagonal.Col[0] = 1;  // row 1 then holds columns 2, 2, 5
    EXPECT_THROW(solver->Analyse(noDiagonal), TRunError);
  }
  const TCsrMatrix pressure = PressureSystem(a);
  for (const TSolverKind kind : {TSolverKind::kCpr, TSolverKind::kSparseLu}) {
    SCOPED_TRACE(SolverWord(kind) + " for the pressure system");
    auto solver = MakeScalarSolver(kind);
    ASSERT_NE(solver, nullptr);
    std::vector<double> x;
    EXPECT_THROW(solver->Solve(pressure, std::vector<double>(12, 1.0), x, false), TRunError);
    solver->Analyse(pressure);
    EXPECT_THROW(solver->Solve(pressure, std::vector<double>(13, 1.0), x, true), TRunError);
    EXPECT_THROW(solver->Solve(PressureSystem(other), std::vector<double>(9, 1.0), x, false), TRunError);
  }
  EXPECT_EQ(MakeBlockSolver(TSolverKind::kBand), nullptr);
  EXPECT_EQ(MakeScalarSolver(TSolverKind::kSparlin), nullptr);
  EXPECT_NE(MakeScalarSolver(TSolverKind::kCpr), nullptr);
}

// Nested dissection of a grid keeps the factors far below the band's size.
TEST(NestedDissection, OrdersEveryNodeOnceAndKeepsTheFillOfAGridSmall) {
  const int side = 40, n = side * side;
  std::vector<int> rowStart{0}, col;
  for (int b = 0; b < n; ++b) {
    for (int m : {b - side, b - 1, b, b + 1, b + side})
      if (m >= 0 && m < n && (m / side == b / side || m % side == b % side)) col.push_back(m);
    rowStart.push_back(static_cast<int>(col.size()));
  }
  const TGraph graph = SymmetricGraphOf(n, rowStart, col);
  std::vector<int> order = NestedDissectionOrder(graph);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int k = 0; k < n; ++k) ASSERT_EQ(sorted[k], k);
  const TFactorPattern pattern = SymbolicFactor(graph, order);
  const double bandEntries = static_cast<double>(n) * (2 * side + 1);
  EXPECT_LT(static_cast<double>(pattern.Col.size()), 0.4 * bandEntries) << pattern.Col.size();
}

}  // namespace
}  // namespace palvane
