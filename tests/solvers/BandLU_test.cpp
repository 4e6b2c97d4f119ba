// The band routines against a plain dense Gaussian elimination, and their edge cases.
#include "solvers/BandLU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "BandReference.h"
#include "core/Case.h"
#include "core/State.h"
#include "core/Errors.h"
#include "solvers/ImplicitBandSolve.h"

namespace palvane {
namespace {

// A dense n x n matrix (1-based) with random entries inside the band r - m1 <= c <= r + m2; the
// diagonal is scaled by diagonalScale, so a small scale makes rows below win the pivot search.
TMatrix RandomBandDense(std::mt19937& random, int n, int m1, int m2, double diagonalScale) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  TMatrix dense;
  DimMatrix(dense, n, n);
  for (int r = 1; r <= n; ++r)
    for (int c = std::max(1, r - m1); c <= std::min(n, r + m2); ++c)
      dense[r][c] = c == r ? diagonalScale * (1.0 + value(random)) : value(random);
  return dense;
}

// The band storage of a dense matrix: A(r, c) at a[r][c - r + m1 + 1].
TMatrix BandFromDense(const TMatrix& dense, int n, int m1, int m2) {
  TMatrix a;
  DimMatrix(a, n, m1 + m2 + 1);
  for (int r = 1; r <= n; ++r)
    for (int c = std::max(1, r - m1); c <= std::min(n, r + m2); ++c) a[r][c - r + m1 + 1] = dense[r][c];
  return a;
}

// Plain Gaussian elimination with partial pivoting over the whole matrix.
TVector DenseSolve(TMatrix dense, int n, TVector b) {
  for (int k = 1; k <= n; ++k) {
    int pivot = k;
    for (int r = k + 1; r <= n; ++r)
      if (std::fabs(dense[r][k]) > std::fabs(dense[pivot][k])) pivot = r;
    for (int c = 1; c <= n; ++c) std::swap(dense[k][c], dense[pivot][c]);
    std::swap(b[k], b[pivot]);
    for (int r = k + 1; r <= n; ++r) {
      const double q = dense[r][k] / dense[k][k];
      for (int c = k; c <= n; ++c) dense[r][c] -= q * dense[k][c];
      b[r] -= q * b[k];
    }
  }
  for (int r = n; r >= 1; --r) {
    double s = b[r];
    for (int c = r + 1; c <= n; ++c) s -= dense[r][c] * b[c];
    b[r] = s / dense[r][r];
  }
  return b;
}

TVector RandomVector(std::mt19937& random, int n) {
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  TVector v(static_cast<std::size_t>(n) + 1, 0.0);
  for (int r = 1; r <= n; ++r) v[r] = value(random);
  return v;
}

double MaxAbs(const TVector& v, int n) {
  double m = 0.0;
  for (int r = 1; r <= n; ++r) m = std::max(m, std::fabs(v[r]));
  return m;
}

double MaxAbsDifference(const TVector& x, const TVector& y, int n) {
  double m = 0.0;
  for (int r = 1; r <= n; ++r) m = std::max(m, std::fabs(x[r] - y[r]));
  return m;
}

struct TBandWork {
  TMatrix a, al;
  TIntVector indx;
  TBandWorkspace work;
};

// Work arrays sized exactly as the routines need them.
TBandWork MakeWork(const TMatrix& dense, int n, int m1, int m2) {
  TBandWork w;
  w.a = BandFromDense(dense, n, m1, m2);
  DimMatrix(w.al, n, std::max(m1, 1));
  DimIntVector(w.indx, n);
  return w;
}

TVector FactorAndSolve(TBandWork& w, int n, int m1, int m2, const TVector& rhs) {
  const int mm = m1 + m2 + 1;
  const int mp1 = std::max(m1, 1);
  EXPECT_EQ(BandFactor(w.a, n, m1, m2, n, mm, mp1, w.al, w.indx, w.work), TBandStatus::Done);
  TVector x = rhs;
  EXPECT_EQ(BandSolve(w.a, n, m1, m2, n, mm, mp1, w.al, w.indx, x), TBandStatus::Done);
  return x;
}

int CountInterchanges(const TIntVector& indx, int n) {
  int count = 0;
  for (int k = 1; k <= n; ++k) count += indx[k] != k ? 1 : 0;
  return count;
}

// The IMPES pressure shape (m1 = m2 = Nx) and general unequal half-widths; a weak diagonal makes the
// off-diagonal entries win the pivot search, so rows are interchanged.
TEST(BandFactorSolve, MatchesDenseEliminationOnRandomBandSystems) {
  struct TCase {
    int n, m1, m2;
    double diagonalScale;
  };
  const TCase cases[] = {
      {20, 4, 4, 5.0},   // IMPES 4 x 5 grid, dominant diagonal
      {20, 4, 4, 0.01},  // same shape, interchanges forced
      {12, 1, 1, 0.0},   // one column of blocks (Nx = 1), zero diagonal
      {6, 6, 6, 0.01},   // one row of blocks: m1 = Nx = NBlocks
      {15, 2, 5, 0.05},  // unequal half-widths
      {15, 5, 2, 0.05},
  };
  std::mt19937 random(20111001);
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " m1=" << c.m1 << " m2=" << c.m2
                                    << " diagonal=" << c.diagonalScale);
    const TMatrix dense = RandomBandDense(random, c.n, c.m1, c.m2, c.diagonalScale);
    const TVector rhs = RandomVector(random, c.n);

    TBandWork w = MakeWork(dense, c.n, c.m1, c.m2);
    const TVector x = FactorAndSolve(w, c.n, c.m1, c.m2, rhs);
    const TVector expected = DenseSolve(dense, c.n, rhs);
    EXPECT_LE(MaxAbsDifference(x, expected, c.n), 1e-9 * MaxAbs(expected, c.n));
    if (c.diagonalScale < 0.1) {
      EXPECT_GT(CountInterchanges(w.indx, c.n), 0);
    }
  }
}

TEST(BandFactorSolve, DiagonalMatrixIsSolvedByDivisionAlone) {
  const int n = 4;
  TMatrix a, al;
  DimMatrix(a, n, 1);
  DimMatrix(al, n, 1);
  TIntVector indx;
  DimIntVector(indx, n);
  const double diagonal[] = {0, 2.0, -4.0, 0.5, 8.0};
  for (int r = 1; r <= n; ++r) a[r][1] = diagonal[r];
  TBandWorkspace work;
  ASSERT_EQ(BandFactor(a, n, 0, 0, n, 1, 1, al, indx, work), TBandStatus::Done);
  TVector b = {0, 1.0, 2.0, 3.0, 4.0};
  ASSERT_EQ(BandSolve(a, n, 0, 0, n, 1, 1, al, indx, b), TBandStatus::Done);
  EXPECT_EQ(indx, TIntVector({0, 1, 2, 3, 4}));
  EXPECT_EQ(b, TVector({0, 0.5, -0.5, 6.0, 0.5}));

  // A 1 x 1 system is the smallest diagonal matrix.
  TMatrix one, oneAl;
  DimMatrix(one, 1, 1);
  DimMatrix(oneAl, 1, 1);
  TIntVector oneIndx;
  DimIntVector(oneIndx, 1);
  one[1][1] = 4.0;
  TVector single = {0, 3.0};
  ASSERT_EQ(BandFactor(one, 1, 0, 0, 1, 1, 1, oneAl, oneIndx, work), TBandStatus::Done);
  ASSERT_EQ(BandSolve(one, 1, 0, 0, 1, 1, 1, oneAl, oneIndx, single), TBandStatus::Done);
  EXPECT_EQ(single[1], 0.75);
}

TEST(BandFactorSolve, ZeroDiagonalTwoByTwoIsSolvedWithOneInterchange) {
  TMatrix dense;
  DimMatrix(dense, 2, 2);
  dense[1][2] = 1.0;
  dense[2][1] = 1.0;
  TBandWork w = MakeWork(dense, 2, 1, 1);
  const TVector x = FactorAndSolve(w, 2, 1, 1, {0, 3.0, 7.0});
  EXPECT_EQ(w.indx, TIntVector({0, 2, 2}));
  EXPECT_EQ(x, TVector({0, 7.0, 3.0}));
}

TEST(BandFactorSolve, OnEqualMagnitudesTheRowNearerTheDiagonalIsThePivot) {
  TMatrix dense;
  DimMatrix(dense, 2, 2);
  dense[1][1] = 1.0;
  dense[1][2] = 2.0;
  dense[2][1] = -1.0;
  dense[2][2] = 3.0;
  TBandWork w = MakeWork(dense, 2, 1, 1);
  const TVector x = FactorAndSolve(w, 2, 1, 1, {0, 3.0, 2.0});
  EXPECT_EQ(w.indx[1], 1);
  EXPECT_NEAR(x[1], 1.0, 1e-14);
  EXPECT_NEAR(x[2], 1.0, 1e-14);
}

// A column whose pivot candidates are all exactly zero gets the pivot 1e-16: the solution is huge
// but finite and nothing is reported.
TEST(BandFactorSolve, AllZeroPivotColumnGivesHugeFiniteSolution) {
  TMatrix dense;
  DimMatrix(dense, 2, 2);
  dense[1][2] = 1.0;
  dense[2][2] = 1.0;
  TBandWork w = MakeWork(dense, 2, 1, 1);
  const TVector x = FactorAndSolve(w, 2, 1, 1, {0, 1.0, 2.0});
  EXPECT_EQ(w.indx[1], 1);
  EXPECT_TRUE(std::isfinite(x[1]));
  EXPECT_DOUBLE_EQ(x[1], -1.0e16);
  EXPECT_DOUBLE_EQ(x[2], 2.0);
}

// Dimensions that do not fit the room given (or the containers) leave every argument untouched.
TEST(BandFactorSolve, DimensionsThatDoNotFitChangeNothing) {
  struct TCase {
    const char* what;
    int n, m1, m2, np, mp, mp1;
  };
  const TCase cases[] = {
      {"mp below m1 + m2 + 1", 4, 1, 1, 4, 2, 1},
      {"m1 above mp1", 4, 1, 1, 4, 3, 0},
      {"n above np", 4, 1, 1, 3, 3, 1},
      {"more rows than the matrix holds", 5, 1, 1, 5, 3, 1},
      {"more sub-diagonals than rows", 4, 5, 1, 4, 7, 5},
      {"negative half-width", 4, -1, 1, 4, 3, 1},
  };
  std::mt19937 random(7);
  const TMatrix dense = RandomBandDense(random, 4, 1, 1, 1.0);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TBandWork w = MakeWork(dense, 4, 1, 1);
    for (int k = 1; k <= 4; ++k) w.indx[k] = -k;
    const TMatrix aBefore = w.a;
    const TMatrix alBefore = w.al;
    const TIntVector indxBefore = w.indx;
    TVector b = {0, 1.0, 2.0, 3.0, 4.0};
    const TVector bBefore = b;
    EXPECT_EQ(BandFactor(w.a, c.n, c.m1, c.m2, c.np, c.mp, c.mp1, w.al, w.indx, w.work), TBandStatus::SizeMisfit);
    EXPECT_EQ(BandSolve(w.a, c.n, c.m1, c.m2, c.np, c.mp, c.mp1, w.al, w.indx, b), TBandStatus::SizeMisfit);
    EXPECT_THROW(RequireBandDone(BandSolve(w.a, c.n, c.m1, c.m2, c.np, c.mp, c.mp1, w.al, w.indx, b), "the system"),
                 TRunError);
    for (int r = 0; r <= 4; ++r)
      for (int s = 0; s < w.a.Cols(); ++s) ASSERT_EQ(w.a[r][s], aBefore[r][s]);
    for (int r = 0; r <= 4; ++r)
      for (int s = 0; s < w.al.Cols(); ++s) ASSERT_EQ(w.al[r][s], alBefore[r][s]);
    EXPECT_EQ(w.indx, indxBefore);
    EXPECT_EQ(b, bBefore);
  }
}

// The panel elimination against the step-by-step reference elimination: every operation is the
// reference's, in the same order, so pivots, U, multipliers and solution are equal to the last bit.
// A weak diagonal makes rows below win the pivot search, so that U reaches kl + ku to the right;
// the long bands make the column window slide many times; panel widths run from one column to
// wider than the band, on both register widths.
TEST(BandFactorRows, GivesThePivotsFactorsAndSolutionOfTheStepByStepElimination) {
  struct TCase {
    int n, kl, ku;
    double diagonalScale;
  };
  const TCase cases[] = {
      {40, 3, 3, 0.01},   {97, 13, 11, 0.05}, {150, 21, 21, 0.01}, {400, 9, 9, 0.02},
      {30, 29, 2, 0.01},  // sub-diagonals reaching the last row
      {25, 0, 4, 1.0},    // no sub-diagonals: nothing to eliminate
      {25, 4, 0, 0.01},   // no super-diagonals: U is all fill
      {60, 7, 7, 5.0},    // dominant diagonal: no interchange
      {1, 0, 0, 1.0},
  };
  std::mt19937 random(20260107);
  // One workspace for every size and panel width: what a factorisation leaves in it must not
  // reach the next one.
  TBandWorkspace work;
  for (const TCase& c : cases) {
    const TMatrix dense = RandomBandDense(random, c.n, c.kl, c.ku, c.diagonalScale);
    const TMatrix band = BandFromDense(dense, c.n, c.kl, c.ku);
    const TVector rhs = RandomVector(random, c.n);
    const test::TReferenceBandLU reference = test::ReferenceBandFactor(band, c.n, c.kl, c.ku);
    TVector expected = rhs;
    test::ReferenceBandSolve(reference, expected);
    if (c.diagonalScale < 0.1) {
      EXPECT_GT(CountInterchanges(reference.indx, c.n), 0);
    }
    const int mm = c.kl + c.ku + 1;
    for (const int blockWidth : {0, 1, 2, 3, 5, 8, 13, 64})
      for (const bool widest : {true, false}) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " kl=" << c.kl << " ku=" << c.ku
                                        << " diagonal=" << c.diagonalScale << " panel=" << blockWidth
                                        << " widest=" << widest);
        TMatrix a = band, al;
        DimMatrix(al, c.n, std::max(c.kl, 1));
        TIntVector indx;
        DimIntVector(indx, c.n);
        TVector x = rhs;
        TBandFactorOutputs out;
        out.multipliers = &al;
        out.pivots = &indx;
        out.rhs = &x;
        ASSERT_EQ(BandFactorRows(a, c.n, c.kl, c.ku, c.kl + 1, out, work, {blockWidth, widest}), TBandStatus::Done);
        BandBackSubstitute(a, c.n, mm, x);
        EXPECT_EQ(indx, reference.indx);
        for (int r = 1; r <= c.n; ++r) {
          for (int s = 1; s <= mm; ++s) ASSERT_EQ(a[r][s], reference.a[r][s]) << "U row " << r;
          for (int t = 1; t <= std::min(c.kl, c.n - r); ++t)
            ASSERT_EQ(al[r][t], reference.al[r][t]) << "multiplier row " << r;
        }
        EXPECT_EQ(x, expected);
      }
  }
}

// Containers too small for what is asked leave everything as it was.
TEST(BandFactorRows, DimensionsThatDoNotFitChangeNothing) {
  std::mt19937 random(11);
  const int n = 6, kl = 2, ku = 1;
  const TMatrix band = BandFromDense(RandomBandDense(random, n, kl, ku, 0.01), n, kl, ku);
  struct TCase {
    const char* what;
    int n, kl, ku, diagonal, multiplierColumns, pivotCount, rhsCount;
  };
  const TCase cases[] = {
      {"more rows than the matrix holds", 7, kl, ku, kl + 1, kl, n, n},
      {"band starting left of column 1", n, kl, ku, kl, kl, n, n},
      {"band ending right of the last column", n, kl, ku + 1, kl + 1, kl, n, n},
      {"multipliers too narrow", n, kl, ku, kl + 1, kl - 1, n, n},
      {"pivot vector too short", n, kl, ku, kl + 1, kl, n - 1, n},
      {"right-hand side too short", n, kl, ku, kl + 1, kl, n, n - 1},
      {"negative half-width", n, -1, ku, kl + 1, kl, n, n},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TMatrix a = band, al;
    DimMatrix(al, n, c.multiplierColumns);
    TIntVector indx;
    DimIntVector(indx, c.pivotCount);
    TVector b = RandomVector(random, c.rhsCount);
    const TMatrix alBefore = al;
    const TVector bBefore = b;
    TBandFactorOutputs out;
    out.multipliers = &al;
    out.pivots = &indx;
    out.rhs = &b;
    TBandWorkspace work;
    EXPECT_EQ(BandFactorRows(a, c.n, c.kl, c.ku, c.diagonal, out, work), TBandStatus::SizeMisfit);
    for (int r = 0; r <= n; ++r)
      for (int s = 0; s < a.Cols(); ++s) ASSERT_EQ(a[r][s], band[r][s]);
    for (int r = 0; r <= n; ++r)
      for (int s = 0; s < al.Cols(); ++s) ASSERT_EQ(al[r][s], alBefore[r][s]);
    EXPECT_EQ(indx, TIntVector(indx.size(), 0));
    EXPECT_EQ(b, bBefore);
  }
}

// The implicit system of an Nx x Ny grid: 2*NBlocks unknowns stored in the state's Jacobian with
// half-widths 2*Nx + 1, whatever the number of rows of blocks.
struct TImplicitCase {
  int nx, ny;
};

class ImplicitBandDrivers : public testing::TestWithParam<TImplicitCase> {
 protected:
  void SetUp() override {
    c_.Nx = GetParam().nx;
    c_.Ny = GetParam().ny;
    c_.NBlocks = c_.Nx * c_.Ny;
    n_ = 2 * c_.NBlocks;
    const int m = 2 * c_.Nx + 1;
    std::mt19937 random(static_cast<unsigned>(1000 * c_.Nx + c_.Ny));
    dense_ = RandomBandDense(random, n_, m, m, 0.01);
    DimMatrix(st_.Jacobian, n_, 4 * c_.Nx + 3);
    for (int r = 1; r <= n_; ++r)
      for (int c = std::max(1, r - m); c <= std::min(n_, r + m); ++c)
        st_.Jacobian[r][c - r + m + 1] = dense_[r][c];
    rhs_ = RandomVector(random, n_);
    expected_ = DenseSolve(dense_, n_, rhs_);
  }

  TCase c_;
  TState st_;
  TBandWorkspace work_;
  int n_ = 0;
  TMatrix dense_;
  TVector rhs_, expected_;
};

TEST_P(ImplicitBandDrivers, NewtonSolveMatchesDenseElimination) {
  st_.NewtonRhs = rhs_;
  SolveNewtonBand(c_, st_, work_);
  EXPECT_LE(MaxAbsDifference(st_.NewtonRhs, expected_, n_), 1e-9 * MaxAbs(expected_, n_));
}

TEST_P(ImplicitBandDrivers, AdjointSolveOverwritesTheRightHandSideAndCopiesIt) {
  TVector b = rhs_;
  TVector x;
  DimVector(x, n_);
  SolveAdjointBand(c_, st_, work_, b, x);
  EXPECT_LE(MaxAbsDifference(b, expected_, n_), 1e-9 * MaxAbs(expected_, n_));
  EXPECT_EQ(x, b);
}

// A Jacobian or a right-hand side that does not fit the grid is a programming error: the solve
// raises it as a run error instead of returning an unsolved system as if it were solved.
TEST_P(ImplicitBandDrivers, ArraysThatDoNotFitTheGridAreARunError) {
  const TMatrix fitting = st_.Jacobian;
  st_.NewtonRhs = rhs_;
  st_.NewtonRhs.pop_back();
  EXPECT_THROW(SolveNewtonBand(c_, st_, work_), TRunError);
  DimMatrix(st_.Jacobian, n_ - 1, 4 * c_.Nx + 3);
  st_.NewtonRhs = rhs_;
  EXPECT_THROW(SolveNewtonBand(c_, st_, work_), TRunError);
  EXPECT_EQ(st_.NewtonRhs, rhs_);
  DimMatrix(st_.Jacobian, n_, 4 * c_.Nx + 2);
  TVector b = rhs_, x;
  DimVector(x, n_);
  EXPECT_THROW(SolveAdjointBand(c_, st_, work_, b, x), TRunError);
  st_.Jacobian = fitting;
  st_.NewtonRhs = rhs_;
  EXPECT_NO_THROW(SolveNewtonBand(c_, st_, work_));
}

INSTANTIATE_TEST_SUITE_P(GridShapes, ImplicitBandDrivers,
                         testing::Values(TImplicitCase{3, 4},   // the general shape
                                         TImplicitCase{1, 3},   // one column: m1 = m2 = 3, mm = 7
                                         TImplicitCase{5, 1},   // one row: half-widths limited
                                         TImplicitCase{2, 1},
                                         TImplicitCase{1, 1}),  // a single block
                         [](const testing::TestParamInfo<TImplicitCase>& shape) {
                           return "Nx" + std::to_string(shape.param.nx) + "Ny" +
                                  std::to_string(shape.param.ny);
                         });

}  // namespace
}  // namespace palvane
