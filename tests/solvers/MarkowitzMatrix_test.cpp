// TSpMatrix on its own: the small cases whose pivots and messages are known, and random sparse
// systems against a plain dense elimination.
#include "solvers/MarkowitzMatrix.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"

namespace palvane {
namespace {

// One stored position of a test matrix, in external indices.
struct TEntry {
  int Row, Col;
  double Value;
};

// A matrix of order n holding `entries`, set in the order given.
void Fill(TSpMatrix& matrix, const std::vector<TEntry>& entries) {
  for (const TEntry& e : entries) matrix.SetElement(e.Row, e.Col, e.Value);
}

// The message of the TRunError that `action` raises, or "" when it raises none.
std::string RunErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TRunError& error) {
    return error.what();
  }
  return "";
}

// External positions of the pivots of steps 1..n, as (row, column).
std::vector<std::pair<int, int>> PivotOrder(const TSpMatrix& matrix) {
  std::vector<std::pair<int, int>> order;
  for (int k = 1; k <= matrix.GetSize(); ++k)
    order.emplace_back(matrix.ExtRowAt(k), matrix.ExtColAt(k));
  return order;
}

TEST(SpMatrixCreate, OrderZeroFactorsAndSolvesNothing) {
  TSpMatrix matrix(0);
  matrix.spOrderAndFactor(true, 0.001, 0.0);
  EXPECT_TRUE(matrix.GetIsFactored());
  TVector rhs, solution;
  matrix.spSolve(rhs, solution);
  EXPECT_TRUE(solution.empty());
}

TEST(SpMatrixCreate, NegativeOrderIsRefused) {
  EXPECT_EQ(RunErrorOf([] { TSpMatrix matrix(-1); }), "ERROR: TSpMatrix.Create Size=-1");
}

TEST(SpMatrixFill, IndexZeroIsIgnoredAndTheLastValueStays) {
  TSpMatrix matrix(3);
  matrix.SetElement(0, 3, 7.0);
  matrix.SetElement(2, 0, 7.0);
  EXPECT_EQ(matrix.IntRowOf(3), -1);
  EXPECT_EQ(matrix.IntRowOf(2), -1);
  matrix.SetElement(2, 3, 1.0);
  matrix.SetElement(2, 3, 4.0);
  matrix.SetElement(3, 3, 5.0);
  matrix.SetElement(3, 3, 6.0);
  EXPECT_EQ(matrix.FindElement(2, 3)->Value, 4.0);
  EXPECT_EQ(matrix.FindElement(3, 3)->Value, 6.0);
  EXPECT_EQ(matrix.ElementCount(), 2);
}

TEST(SpMatrixFill, IndicesBeyondTheOrderAreRefused) {
  // The third distinct external index needs internal index 3.
  TSpMatrix two(2);
  two.SetElement(1, 1, 1.0);
  two.SetElement(5, 5, 1.0);
  EXPECT_EQ(two.IntRowOf(5), 2);
  EXPECT_EQ(RunErrorOf([&] { two.SetElement(3, 3, 1.0); }),
            "TSpMatrix.Translate - IntRow (3) > Size (2)");
  // The refused index stays in the maps; using it again is refused again, not a fault.
  EXPECT_EQ(RunErrorOf([&] { two.SetElement(3, 1, 1.0); }),
            "TSpMatrix.Translate - IntRow (3) > Size (2)");
  EXPECT_EQ(two.FindElement(3, 3), nullptr);

  TSpMatrix one(1);
  one.SetElement(1, 1, 1.0);
  EXPECT_EQ(RunErrorOf([&] { one.SetElement(1, 2, 1.0); }), "Translate - IntCol (2) > Size (1)");
  EXPECT_FALSE(RunErrorOf([&] { one.SetElement(1, -2, 1.0); }).empty());
}

// External indices get internal ones in order of first use; the solution comes back in external
// order, also when the external indices run far beyond the order (the maps grow).
TEST(SpMatrixFill, InternalIndicesFollowFirstUse) {
  TSpMatrix matrix(5);
  matrix.SetElement(1, 5, 1.0);
  EXPECT_EQ(matrix.IntRowOf(1), 1);
  EXPECT_EQ(matrix.IntColOf(5), 2);
  const std::vector<TEntry> rest{{1, 1, 3.0}, {2, 2, 2.0},  {3, 3, 5.0}, {4, 4, 1.0},
                                 {5, 5, 4.0}, {5, 1, -1.0}, {3, 2, 1.0}, {4, 3, 2.0}};
  Fill(matrix, rest);
  matrix.spOrderAndFactor(true, 0.001, 0.0);
  std::vector<std::vector<double>> dense(5, std::vector<double>(5, 0.0));
  dense[0][4] = 1.0;
  for (const TEntry& e : rest) dense[e.Row - 1][e.Col - 1] = e.Value;
  const TVector rhs{1.0, 2.0, 3.0, 4.0, 5.0};
  TVector x(5);
  matrix.spSolve(rhs, x);
  const std::vector<double> expected = test::DenseSolve(dense, rhs);
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(x[k], expected[k], 1e-14) << k;

  // External indices beyond 16 bits keep their identity (rows and columns are 32-bit).
  const int e1 = 100000, e2 = 200000, e3 = 300000;
  TSpMatrix far(3);
  Fill(far, {{e3, e3, 2.0}, {e1, e1, 4.0}, {e2, e2, 5.0}, {e1, e3, 1.0}});
  EXPECT_EQ(far.ExtRowAt(1), e3);
  far.spOrderAndFactor(true, 0.001, 0.0);
  TVector farRhs(e3, 0.0), farX(e3, -1.0);
  farRhs[e1 - 1] = 5.0, farRhs[e2 - 1] = 10.0, farRhs[e3 - 1] = 4.0;
  far.spSolve(farRhs, farX);
  EXPECT_DOUBLE_EQ(farX[e3 - 1], 2.0);
  EXPECT_DOUBLE_EQ(farX[e2 - 1], 2.0);
  EXPECT_DOUBLE_EQ(farX[e1 - 1], 0.75);
  EXPECT_EQ(std::count(farX.begin(), farX.end(), -1.0), e3 - 3);
  TVector shortX(e3 - 1);
  EXPECT_FALSE(RunErrorOf([&] { far.spSolve(farRhs, shortX); }).empty());
}

TEST(SpMatrixSolve, TwoRightHandSidesGiveBothSolutionsAndStayUnchanged) {
  TSpMatrix matrix(3);
  Fill(matrix,
       {{1, 1, 2.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 3.0}, {2, 3, 1.0}, {3, 2, 1.0}, {3, 3, 4.0}});
  matrix.spOrderAndFactor(true, 0.001, 0.0);
  const TVector first{3.0, 5.0, 5.0};   // solution 1, 1, 1
  const TVector second{2.0, 1.0, 0.0};  // solution 1, 0, 0
  TVector x1(3), x2(3);
  matrix.spSolve(first, x1);
  matrix.spSolve(second, x2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(x1[k], 1.0, 1e-15);
    EXPECT_NEAR(x2[k], k == 0 ? 1.0 : 0.0, 1e-15);
  }
  EXPECT_EQ(first, (TVector{3.0, 5.0, 5.0}));
  EXPECT_EQ(second, (TVector{2.0, 1.0, 0.0}));
}

TEST(SpMatrixLifecycle, OutOfOrderCallsAreRefused) {
  const std::string notFactored = "spSolve: No Factorizada/ordenada";
  TVector rhs{1.0, 1.0}, x(2);
  TSpMatrix matrix(2);
  Fill(matrix, {{1, 1, 1.0}, {2, 2, 2.0}});
  EXPECT_EQ(RunErrorOf([&] { matrix.spSolve(rhs, x); }), notFactored);
  matrix.spOrderAndFactor(true, 0.001, 0.0);
  EXPECT_EQ(RunErrorOf([&] { matrix.spOrderAndFactor(true, 0.001, 0.0); }),
            "spOrderAndFactor - Ya est\xE1 factorizada");
  // Overwriting a factor value goes unnoticed; a new position means the factors are stale.
  matrix.SetElement(2, 2, 0.25);  // the pivot now holds 1/4 in place of its reciprocal 1/2
  EXPECT_EQ(RunErrorOf([&] { matrix.spSolve(rhs, x); }), "");
  EXPECT_DOUBLE_EQ(x[1], 0.25);
  matrix.SetElement(1, 2, 3.0);
  EXPECT_TRUE(matrix.GetNeedsOrder());
  EXPECT_EQ(RunErrorOf([&] { matrix.spSolve(rhs, x); }), notFactored);
  matrix.Destroy();
  EXPECT_EQ(RunErrorOf([&] { matrix.spSolve(rhs, x); }), notFactored);
  EXPECT_EQ(matrix.AllocatedBytes(), 0U);
}

// Stored zero diagonal, unit off-diagonal: both diagonals are rejected and the full search takes
// the element in row 2, column 1.
TEST(SpMatrixFactor, ZeroDiagonalTwoByTwoNeedsTheFullSearch) {
  TSpMatrix matrix(2);
  Fill(matrix, {{1, 1, 0.0}, {1, 2, 1.0}, {2, 1, 1.0}, {2, 2, 0.0}});
  matrix.spOrderAndFactor(true, 0.001, 0.0);
  EXPECT_EQ(PivotOrder(matrix), (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}}));
  TVector x(2);
  matrix.spSolve({3.0, 7.0}, x);
  EXPECT_EQ(x, (TVector{7.0, 3.0}));
}

// Arrowhead of order 5 set row by row: the smallest products come first, ties in the order row
// Step, then from the last row back, and no fill-in is created.
TEST(SpMatrixFactor, ArrowheadIsFactoredWithoutFillin) {
  TSpMatrix matrix(5);
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 5; ++c)
      if (r == c || r == 1 || c == 1) matrix.SetElement(r, c, r == c ? 4.0 : 1.0);
  matrix.spOrderAndFactor(true, 0.001, 0.0);
  EXPECT_EQ(PivotOrder(matrix),
            (std::vector<std::pair<int, int>>{{5, 5}, {2, 2}, {3, 3}, {4, 4}, {1, 1}}));
  EXPECT_EQ(matrix.FillinCount(), 0);
  TVector x(5);
  matrix.spSolve(TVector(5, 1.0), x);
  const TVector expected{0.0, 0.25, 0.25, 0.25, 0.25};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(x[k], expected[k], 1e-16) << k;
}

TEST(SpMatrixFactor, SingularTwoByTwoIsReported) {
  TSpMatrix matrix(2);
  Fill(matrix, {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 1.0}, {2, 2, 2.0}});
  EXPECT_EQ(RunErrorOf([&] { matrix.spOrderAndFactor(true, 0.001, 0.0); }),
            "ERROR Matriz singular. No hay solucion. Step=2/Size=2");
}

// Rows and columns 3 and 4 hold only zeros (3 stored, 4 never set): the factorisation stops after
// two steps and the solve leaves their solution entries alone.
TEST(SpMatrixFactor, TrailingZeroBlockIsLeftUnsolved) {
  TSpMatrix matrix(4);
  Fill(matrix, {{1, 1, 2.0}, {1, 3, 0.0}, {2, 2, 4.0}, {3, 3, 0.0}, {3, 1, 0.0}, {2, 1, 1.0}});
  matrix.spOrderAndFactor(true, 0.001, 0.0);
  EXPECT_EQ(matrix.GetSolveSize(), 2);
  TVector x(4, 9.0);
  matrix.spSolve({2.0, 5.0, 1.0, 1.0}, x);
  EXPECT_EQ(x, (TVector{1.0, 1.0, 9.0, 9.0}));
}

TEST(SpMatrixFactor, PivotOfMagnitudeEqualToTheAbsoluteToleranceIsRejected) {
  TSpMatrix tiny(1);
  tiny.SetElement(1, 1, 1.0e-14);
  // The full search falls back to the largest element, which the elimination refuses.
  EXPECT_EQ(
      RunErrorOf([&] { tiny.spOrderAndFactor(true, 0.001, 0.0); }),
      "Pivote cero o muy peque\xF1o (\xBF Las ecuaciones no son linealmente independientes ?). "
      "Row=1");
  TSpMatrix small(1);
  small.SetElement(1, 1, 2.0e-14);
  small.spOrderAndFactor(true, 0.001, 0.0);
  TVector x(1);
  small.spSolve({1.0e-14}, x);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
}

TEST(SpMatrixFactor, ThresholdArgumentsReplaceOnlySensibleValues) {
  struct TCase {
    double Rel, Abs, ExpectedRel, ExpectedAbs;
  };
  for (const TCase& t : {TCase{0.0, 0.0, 0.001, 1e-14}, TCase{1.5, 0.0, 0.001, 1e-14},
                         TCase{-0.5, 0.0, 0.001, 1e-14}, TCase{1.0, 1e-10, 1.0, 1e-10},
                         TCase{0.25, -1e-9, 0.25, 1e-9}}) {
    TSpMatrix matrix(1);
    matrix.SetElement(1, 1, 1.0);
    matrix.spOrderAndFactor(true, t.Rel, t.Abs);
    EXPECT_EQ(matrix.GetPivotRelTol(), t.ExpectedRel) << t.Rel;
    EXPECT_EQ(matrix.GetPivotAbsTol(), t.ExpectedAbs) << t.Abs;
  }
}

// The relative threshold accepts equality on the diagonal but not in the full search.
TEST(SpMatrixFactor, RelativeThresholdRules) {
  struct TCase {
    bool Diagonal;
    double Rel;
    std::vector<TEntry> Entries;
    std::pair<int, int> FirstPivot;
  };
  // Column 1 of both matrices holds 1 and 2 and the candidate 1 has the smallest product.
  const std::vector<TEntry> zeroDiagonal{{1, 1, 1.0}, {1, 2, 1.0}, {2, 1, 2.0}, {2, 2, 0.0}};
  const std::vector<TEntry> lonelyRow{{1, 1, 2.0}, {1, 2, 1.0}, {1, 3, 1.0},
                                      {2, 1, 1.0}, {3, 2, 1.0}, {3, 3, 3.0}};
  const std::vector<TCase> cases{
      {true, 0.5, zeroDiagonal, {1, 1}},
      {true, 0.6, zeroDiagonal, {2, 1}},
      {false, 0.5, lonelyRow, {3, 2}},
      {false, 0.4999, lonelyRow, {2, 1}},
  };
  for (const TCase& t : cases) {
    TSpMatrix matrix(3);
    Fill(matrix, t.Entries);
    matrix.spOrderAndFactor(t.Diagonal, t.Rel, 0.0);
    EXPECT_EQ(PivotOrder(matrix).front(), t.FirstPivot) << t.Diagonal << " " << t.Rel;
  }
}

// Among acceptable diagonals with equal products the smaller ratio of column maximum to the
// element wins; on equal ratios the diagonal of row Step, found first.
TEST(SpMatrixFactor, DiagonalTiesGoToTheSmallerRatioThenToTheFirstFound) {
  struct TCase {
    double Below;  // the element under the first diagonal
    int FirstPivot;
  };
  for (const TCase& t : {TCase{2.0, 2}, TCase{0.9, 1}}) {
    TSpMatrix matrix(2);
    Fill(matrix, {{1, 1, 1.0}, {1, 2, 0.25}, {2, 1, t.Below}, {2, 2, 1.0}});
    matrix.spOrderAndFactor(true, 0.001, 0.0);
    EXPECT_EQ(matrix.ExtRowAt(1), t.FirstPivot) << t.Below;
    EXPECT_EQ(matrix.ExtColAt(1), t.FirstPivot) << t.Below;
  }
}

// A random sparse matrix: a random permutation's positions make it structurally non-singular;
// further positions are added at the given density, some of them as stored zeros. Dominant
// matrices get a diagonal larger than the rest of the row.
std::vector<TEntry> RandomSparse(std::mt19937& random, int n, double density, bool dominant) {
  std::uniform_real_distribution<double> value(-1.0, 1.0), unit(0.0, 1.0);
  std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
  std::vector<std::vector<bool>> stored(n, std::vector<bool>(n, false));
  std::vector<int> permutation(n);
  std::iota(permutation.begin(), permutation.end(), 0);
  std::shuffle(permutation.begin(), permutation.end(), random);
  for (int r = 0; r < n; ++r) {
    dense[r][permutation[r]] = value(random) + (value(random) > 0 ? 1.0 : -1.0);
    stored[r][permutation[r]] = true;
    for (int c = 0; c < n; ++c) {
      if (unit(random) < density) {
        stored[r][c] = true;
        if (unit(random) < 0.8) dense[r][c] = value(random);
      }
    }
  }
  if (dominant) {
    for (int r = 0; r < n; ++r) {
      double rowSum = 0.0;
      for (int c = 0; c < n; ++c) rowSum += c == r ? 0.0 : std::fabs(dense[r][c]);
      dense[r][r] = (1.0 + rowSum) * (value(random) > 0 ? 1.0 : -1.0);
      stored[r][r] = true;
    }
  }
  std::vector<TEntry> entries;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      if (stored[r][c]) entries.push_back({r + 1, c + 1, dense[r][c]});
  std::shuffle(entries.begin(), entries.end(), random);
  return entries;
}

TEST(SpMatrixFactor, RandomSparseSystemsMatchDenseElimination) {
  std::mt19937 random(20240607);
  std::uniform_int_distribution<int> order(1, 60);
  std::int64_t fillins = 0;
  for (int trial = 0; trial < 240; ++trial) {
    const int n = order(random);
    const bool dominant = trial % 2 == 0;
    const bool diagonalPivoting = trial % 3 != 0;
    const double density = trial % 4 == 0 ? 0.3 : 3.0 / n;
    const std::vector<TEntry> entries = RandomSparse(random, n, density, dominant);
    std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
    for (const TEntry& e : entries) dense[e.Row - 1][e.Col - 1] = e.Value;
    TVector rhs(n);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (double& b : rhs) b = value(random);

    TSpMatrix matrix(n);
    Fill(matrix, entries);
    matrix.spOrderAndFactor(diagonalPivoting, 0.001, 0.0);
    TVector x(n);
    matrix.spSolve(rhs, x);
    fillins += matrix.FillinCount();

    const std::vector<double> expected = test::DenseSolve(dense, rhs);
    double scale = 0.0;
    for (double v : expected) scale = std::max(scale, std::fabs(v));
    for (int k = 0; k < n; ++k)
      ASSERT_NEAR(x[k], expected[k], 1e-9 * std::max(scale, 1.0))
          << "trial " << trial << " n " << n << " k " << k;
  }
  EXPECT_GT(fillins, 0);  // the elimination paths that create fill-ins were exercised
}

}  // namespace
}  // namespace palvane
