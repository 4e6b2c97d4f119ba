// The sparse Newton solve on Jacobians of the implicit shape, against a dense elimination and the
// band solver.
#include "solvers/uSparLin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Case.h"
#include "core/State.h"
#include "solvers/ImplicitBandSolve.h"

namespace palvane {
namespace {

struct TGrid {
  int Nx, Ny;
};

// Band column of entry (r, c) of the implicit system.
int BandColumn(const TCase& c, int r, int col) { return col - r + 2 * c.Nx + 2; }

// A random Jacobian of the implicit shape in Jacobian, and a random NewtonRhs: a 2 x 2 block per
// block and per neighbour (x +-1, y +-Nx), every other band position zero. With `dominant` the
// diagonal blocks outweigh the couplings, as the accumulation terms do in the real system.
void FillRandomJacobian(const TCase& c, TState& st, std::mt19937& random, bool dominant) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
  DimVector(st.NewtonRhs, 2 * c.NBlocks);
  for (int j = 1; j <= c.Ny; ++j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      std::vector<int> coupled{n};
      if (i > 1) coupled.push_back(n - 1);
      if (i < c.Nx) coupled.push_back(n + 1);
      if (j > 1) coupled.push_back(n - c.Nx);
      if (j < c.Ny) coupled.push_back(n + c.Nx);
      for (int m : coupled)
        for (int a = 0; a < 2; ++a)
          for (int b = 0; b < 2; ++b) {
            const int r = 2 * n - 1 + a, col = 2 * m - 1 + b;
            double v = value(random);
            if (dominant && r == col) v += (v > 0 ? 10.0 : -10.0);
            st.Jacobian[r][BandColumn(c, r, col)] = v;
          }
    }
  }
  for (int r = 1; r <= 2 * c.NBlocks; ++r) st.NewtonRhs[r] = value(random);
}

// The dense matrix (1-based) held in band storage in Jacobian.
std::vector<std::vector<double>> DenseFromJacobian(const TCase& c, const TState& st) {
  const int n = 2 * c.NBlocks;
  std::vector<std::vector<double>> dense(n + 1, std::vector<double>(n + 1, 0.0));
  for (int r = 1; r <= n; ++r)
    for (int col = std::max(1, r - 2 * c.Nx - 1); col <= std::min(n, r + 2 * c.Nx + 1); ++col)
      dense[r][col] = st.Jacobian[r][BandColumn(c, r, col)];
  return dense;
}

// Gaussian elimination with partial pivoting on a 1-based dense system.
TVector DenseSolve(std::vector<std::vector<double>> a, TVector b) {
  const int n = static_cast<int>(b.size()) - 1;
  for (int k = 1; k <= n; ++k) {
    int pivot = k;
    for (int r = k + 1; r <= n; ++r)
      if (std::fabs(a[r][k]) > std::fabs(a[pivot][k])) pivot = r;
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    for (int r = k + 1; r <= n; ++r) {
      const double q = a[r][k] / a[k][k];
      for (int c = k; c <= n; ++c) a[r][c] -= q * a[k][c];
      b[r] -= q * b[k];
    }
  }
  for (int r = n; r >= 1; --r) {
    double s = b[r];
    for (int c = r + 1; c <= n; ++c) s -= a[r][c] * b[c];
    b[r] = s / a[r][r];
  }
  return b;
}

double LargestMagnitude(const TVector& v) {
  double largest = 0.0;
  for (double x : v) largest = std::max(largest, std::fabs(x));
  return largest;
}

class SparseNewtonSolve : public ::testing::TestWithParam<TGrid> {
 protected:
  void SetUp() override {
    c.Nx = GetParam().Nx;
    c.Ny = GetParam().Ny;
    c.NBlocks = c.Nx * c.Ny;
  }
  TCase c;
  TState st;
  TBandWorkspace work;
};

// Dense elimination, the band solver and the sparse solver agree, and Jacobian is left intact
// (so the band solver can still be run on it afterwards).
TEST_P(SparseNewtonSolve, MatchesDenseEliminationAndTheBandSolver) {
  std::mt19937 random(static_cast<unsigned>(1000 * c.Nx + c.Ny));
  for (bool dominant : {true, false}) {
    FillRandomJacobian(c, st, random, dominant);
    const TMatrix jacobian = st.Jacobian;
    const TVector rhs = st.NewtonRhs;
    const TVector expected = DenseSolve(DenseFromJacobian(c, st), rhs);

    SolveNewtonSparse(c, st);
    const TVector sparse = st.NewtonRhs;
    for (int r = 1; r <= 2 * c.NBlocks; ++r)
      for (int s = 1; s <= 4 * c.Nx + 3; ++s) ASSERT_EQ(st.Jacobian[r][s], jacobian[r][s]);

    st.NewtonRhs = rhs;
    SolveNewtonBand(c, st, work);
    const TVector band = st.NewtonRhs;

    const double scale = LargestMagnitude(expected);
    for (int k = 1; k <= 2 * c.NBlocks; ++k) {
      EXPECT_NEAR(sparse[k], expected[k], 1e-10 * scale) << "dominant " << dominant << " k " << k;
      EXPECT_NEAR(sparse[k], band[k], 1e-10 * scale) << "dominant " << dominant << " k " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, SparseNewtonSolve,
                         ::testing::Values(TGrid{1, 1}, TGrid{4, 1}, TGrid{1, 5}, TGrid{3, 4},
                                           TGrid{7, 6}),
                         [](const ::testing::TestParamInfo<TGrid>& grid) {
                           return std::to_string(grid.param.Nx) + "x" +
                                  std::to_string(grid.param.Ny);
                         });

class SparseNewtonSolveEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    c.Nx = 2;
    c.Ny = 1;
    c.NBlocks = 2;
    DimMatrix(st.Jacobian, 4, 4 * c.Nx + 3);
    DimVector(st.NewtonRhs, 4);
  }
  TCase c;
  TState st;
};

// A second block whose equations and unknowns hold only zeros is left unsolved: its update is 0.
TEST_F(SparseNewtonSolveEdges, TrailingZeroBlockGetsAZeroUpdate) {
  st.Jacobian[1][BandColumn(c, 1, 1)] = 2.0;
  st.Jacobian[1][BandColumn(c, 1, 2)] = 1.0;
  st.Jacobian[2][BandColumn(c, 2, 2)] = 4.0;
  st.NewtonRhs = {0.0, 3.0, 4.0, 5.0, 6.0};
  SolveNewtonSparse(c, st);
  EXPECT_EQ(st.NewtonRhs, (TVector{0.0, 1.0, 1.0, 0.0, 0.0}));
}

// The errors of the matrix pass through, and NewtonRhs is not touched.
TEST_F(SparseNewtonSolveEdges, SingularSystemIsReportedAndNewtonRhsIsKept) {
  // The two equations of block 1 are equal.
  for (int r = 1; r <= 2; ++r) {
    st.Jacobian[r][BandColumn(c, r, 1)] = 1.0;
    st.Jacobian[r][BandColumn(c, r, 2)] = 1.0;
  }
  st.Jacobian[3][BandColumn(c, 3, 3)] = 1.0;
  st.Jacobian[4][BandColumn(c, 4, 4)] = 1.0;
  st.NewtonRhs = {0.0, 1.0, 2.0, 3.0, 4.0};
  try {
    SolveNewtonSparse(c, st);
    ADD_FAILURE() << "no error";
  } catch (const TRunError& error) {
    EXPECT_EQ(std::string(error.what()).rfind("ERROR Matriz singular. No hay solucion. Step=", 0),
              0U)
        << error.what();
  }
  EXPECT_EQ(st.NewtonRhs, (TVector{0.0, 1.0, 2.0, 3.0, 4.0}));
}

}  // namespace
}  // namespace palvane
