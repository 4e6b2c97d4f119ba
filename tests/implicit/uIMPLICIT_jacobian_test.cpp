// Residual, phase transmissibilities and the analytic Jacobian of the fully implicit formulation,
// checked against central finite differences of the residual itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ImplicitModel.h"
#include "core/Errors.h"
#include "implicit/uIMPLICIT.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "solvers/CrossBand.h"
#include "solvers/GridPattern.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/SparseLu.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

using test::TWellSetUp;

// A state that makes faces flow both ways in x and y (pressure differences of -148 to +174 psi, all
// far from a tie), saturations inside the mobile range, and a start-of-step state that differs
// from it, so that every accumulation term is non-zero.
void SetVariedState(const TCase& c, TState& st) {
  test::LoadStateFromBlocks(c, st);
  for (int j = 1; j <= c.Ny; ++j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      const double p = 3000.0 + 37.0 * ((5 * i + 3 * j) % 7) - 11.0 * i;
      const double s = 0.25 + 0.125 * ((3 * i + 2 * j) % 5);
      st.StateVec[2 * n - 1] = p;
      st.StateVec[2 * n] = s;
      st.Pressure[i][j] = p - 20.0;
      st.WaterSat[i][j] = s - 0.03;
      st.Poro[i][j] = PorosityAt(c, i, j, st.Pressure[i][j]);
      st.BOil[i][j] = OilB(c, st.Pressure[i][j]);
      st.BWater[i][j] = WaterB(c, st.Pressure[i][j]);
    }
  }
  st.Dt = 3.0;
  st.NSteps = 1;  // the step the well terms are taken at
}

// Residual R of every equation (NewtonRhs holds -R) at the current StateVec.
TVector Residual(const TCase& c, TState& st) {
  TAssemblyArrays arrays;  // scratch of the assembly
  DimVector(st.NewtonRhs, 2 * c.NBlocks);
  ComputeImplicitPhaseTrans(c, st, arrays);
  ComputeResidual(c, st);
  TVector r(st.NewtonRhs.size());
  for (std::size_t k = 1; k < r.size(); ++k) r[k] = -st.NewtonRhs[k];
  return r;
}

// Dense dR/dx by central differences, J[r][c] with r, c = 1..2*NBlocks.
std::vector<TVector> FiniteDifferenceJacobian(const TCase& c, TState& st) {
  const int size = 2 * c.NBlocks;
  std::vector<TVector> fd(static_cast<std::size_t>(size) + 1, TVector(static_cast<std::size_t>(size) + 1));
  for (int u = 1; u <= size; ++u) {
    const double h = (u % 2 == 1) ? 1e-2 : 1e-5;  // pressure (psi) or saturation
    const double x = st.StateVec[u];
    st.StateVec[u] = x + h;
    const TVector plus = Residual(c, st);
    st.StateVec[u] = x - h;
    const TVector minus = Residual(c, st);
    st.StateVec[u] = x;
    for (int r = 1; r <= size; ++r) fd[r][u] = (plus[r] - minus[r]) / (2.0 * h);
  }
  return fd;
}

// Entry (r, c) of the assembled band Jacobian, 0 outside the band.
double BandEntry(const TCase& c, const TState& st, int r, int u) {
  const int column = u - r + 2 * c.Nx + 2;
  if (column < 1 || column > 4 * c.Nx + 3) return 0.0;
  return st.Jacobian[r][column];
}

// Assembles the Jacobian at StateVec and compares every band position with the finite
// differences; band positions that fall outside the matrix must stay zero.
void ExpectJacobianMatchesFiniteDifferences(const TCase& c, TState& st, const std::string& label) {
  TAssemblyArrays arrays;  // scratch of the assembly
  const int size = 2 * c.NBlocks;
  const std::vector<TVector> fd = FiniteDifferenceJacobian(c, st);
  ComputeImplicitPhaseTrans(c, st, arrays);
  DimMatrix(st.Jacobian, size, 4 * c.Nx + 3);
  AssembleJacobian(c, st, arrays, st.Dt);
  for (int r = 1; r <= size; ++r) {
    double rowScale = 0.0;
    for (int u = 1; u <= size; ++u) rowScale = std::max(rowScale, std::fabs(fd[r][u]));
    for (int u = 1; u <= size; ++u) {
      const double tolerance = 1e-7 * std::fabs(fd[r][u]) + 1e-9 * rowScale + 1e-9;
      EXPECT_NEAR(BandEntry(c, st, r, u), fd[r][u], tolerance) << label << ": row " << r << ", unknown " << u;
    }
    for (int column = 1; column <= 4 * c.Nx + 3; ++column) {
      const int u = column + r - (2 * c.Nx + 2);
      if (u < 1 || u > size) {
        EXPECT_EQ(st.Jacobian[r][column], 0.0) << label << ": row " << r;
      }
    }
  }
}

TEST(ImplicitJacobian, MatchesCentralDifferencesOfTheResidualWithWellsOfEveryKind) {
  TCase c;
  TState st;
  const TWellSetUp setUps[] = {TWellSetUp::kOilRateProducer, TWellSetUp::kLiquidRateProducer,
                               TWellSetUp::kBhpProducer, TWellSetUp::kRateInjector,
                               TWellSetUp::kBhpInjector};
  struct TGrid {
    int Nx, Ny;
  };
  for (const TGrid grid : {TGrid{1, 1}, TGrid{4, 1}, TGrid{1, 4}, TGrid{3, 3}}) {
    for (int rotation = 0; rotation < 5; ++rotation) {
      test::SetUpImplicitModel(c, st, grid.Nx, grid.Ny);
      // Wells in distinct blocks, the set-ups rotated so that each sits in a different place.
      const int nWells = std::min(5, grid.Nx * grid.Ny);
      for (int w = 0; w < nWells; ++w)
        test::AddWell(c, st, setUps[(rotation + w) % 5], w % grid.Nx + 1, w / grid.Nx + 1);
      SetVariedState(c, st);
      ExpectJacobianMatchesFiniteDifferences(c, st, std::to_string(grid.Nx) + "x" + std::to_string(grid.Ny) +
                                             " rotation " + std::to_string(rotation));
    }
  }
}

// Two wells in one block both enter its equations: every pair of set-ups shares a block of a 2 x 2
// grid (a producer with an injector, two producers on different controls), and the Jacobian is
// still the derivative of the residual, whose rates are the two wells' sums.
TEST(ImplicitJacobian, MatchesCentralDifferencesWithTwoWellsInOneBlock) {
  TCase c;
  TState st;
  const TWellSetUp setUps[] = {TWellSetUp::kOilRateProducer, TWellSetUp::kLiquidRateProducer,
                               TWellSetUp::kBhpProducer, TWellSetUp::kRateInjector,
                               TWellSetUp::kBhpInjector};
  for (int a = 0; a < 5; ++a) {
    for (int b = a; b < 5; ++b) {
      test::SetUpImplicitModel(c, st, 2, 2);
      test::AddWell(c, st, setUps[a], 2, 1);
      test::AddWell(c, st, setUps[b], 2, 1);
      SetVariedState(c, st);
      const int n = BlockNumber(c, 2, 1);
      const double p = st.StateVec[2 * n - 1], s = st.StateVec[2 * n];
      ASSERT_NE(OilRate(c, st, 2, 1, s, p) + WaterRate(c, st, 2, 1, s, p),
                0.0);
      ExpectJacobianMatchesFiniteDifferences(c, st, "set-ups " + std::to_string(a) + " and " + std::to_string(b));
    }
  }
}

// Saturations on both sides of each end point where a relative permeability is held constant
// (below Swc kro = KroMax, above 1 - Sor krw = KrwMax, and the zero sides): the Jacobian must be
// the derivative of the residual there too, with the power law and with the table.
TEST(ImplicitJacobian, MatchesCentralDifferencesOnBothSidesOfEachRelativePermeabilityCut) {
  TCase c;
  TState st;
  for (const bool table : {false, true}) {
    test::SetUpImplicitModel(c, st, 4, 2);
    if (table) {
      c.RelPermModel = "TABLE";
      c.RelPermTable = {{0, 0, 0}, {0.2, 0.0, 0.9}, {0.5, 0.2, 0.3}, {0.85, 0.6, 0.0}};
      c.NRelPermRows = 3;
      c.Swc = 0.2, c.Sor = 0.15, c.KroMax = 0.9, c.KrwMax = 0.6;
    }
    test::AddWell(c, st, TWellSetUp::kBhpProducer, 4, 2);
    test::AddWell(c, st, TWellSetUp::kRateInjector, 1, 1);
    SetVariedState(c, st);
    // Eight blocks: 5e-3 below and above Swc, and below and above 1 - Sor, twice each; the
    // central differences step 1e-5 and so stay on one side.
    const double offsets[] = {-5e-3, 5e-3};
    for (int n = 1; n <= c.NBlocks; ++n) {
      const double cut = (n % 4 < 2) ? c.Swc : 1.0 - c.Sor;
      st.StateVec[2 * n] = cut + offsets[n % 2];
    }
    ExpectJacobianMatchesFiniteDifferences(c, st, table ? "table" : "power law");
  }
}

// The block matrix of the grid pattern receives exactly the band assembly's entries, plain and
// transposed, on the grids and wells of the finite-difference cases; every entry outside the
// pattern is zero in the band too.
TEST(ImplicitJacobian, TheSparseAssemblyEqualsTheBandAssemblyEntryByEntry) {
  TCase c;
  TState st;
  TAssemblyArrays arrays;  // scratch of the assembly
  struct TGrid {
    int Nx, Ny;
  };
  for (const TGrid grid : {TGrid{1, 1}, TGrid{4, 1}, TGrid{1, 4}, TGrid{3, 3}, TGrid{5, 2}}) {
    test::SetUpImplicitModel(c, st, grid.Nx, grid.Ny);
    test::AddWell(c, st, TWellSetUp::kBhpProducer, grid.Nx, grid.Ny);
    test::AddWell(c, st, TWellSetUp::kRateInjector, 1, 1);
    if (grid.Nx * grid.Ny > 2) test::AddWell(c, st, TWellSetUp::kOilRateProducer, 1, grid.Ny);
    SetVariedState(c, st);
    ComputeImplicitPhaseTrans(c, st, arrays);
    TBlockCsrMatrix sparse = GridBlockPattern(c.Nx, c.Ny);
    std::fill(sparse.Values.begin(), sparse.Values.end(), 7.0);  // cleared by the assembly
    for (const bool transposed : {false, true}) {
      DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
      AssembleJacobianAt(c, st, arrays, st.Dt, st.NSteps, transposed);
      AssembleBlockJacobianAt(c, st, arrays, st.Dt, st.NSteps, transposed, sparse);
      const std::string label = std::to_string(c.Nx) + "x" + std::to_string(c.Ny) + (transposed ? " transposed" : "");
      int nonZero = 0;
      for (int r = 1; r <= 2 * c.NBlocks; ++r) {
        for (int u = 1; u <= 2 * c.NBlocks; ++u) {
          const double band = BandEntry(c, st, r, u);  // of the transposed matrix when transposed
          double value = 0.0;
          const int row = (r - 1) / 2, col = (u - 1) / 2;
          for (int k = sparse.RowStart[row]; k < sparse.RowStart[row + 1]; ++k)
            if (sparse.Col[k] == col) value = sparse.Values[4 * k + 2 * ((r - 1) % 2) + (u - 1) % 2];
          EXPECT_EQ(value, band) << label << ": row " << r << ", unknown " << u;
          nonZero += band != 0.0;
        }
      }
      EXPECT_GT(nonZero, 2 * c.NBlocks) << label;
    }
  }
  // A matrix of another grid's pattern is refused, not overrun.
  TBlockCsrMatrix other = GridBlockPattern(2, 2);
  EXPECT_THROW(AssembleBlockJacobianAt(c, st, arrays, st.Dt, st.NSteps, false, other), TRunError);
}

// On grids wider than tall the band numbered across the shorter side, the band in the natural
// numbering and the sparse LU of the block matrix solve the same Newton system to rounding.
TEST(ImplicitJacobian, TheBandAcrossTheShorterSideSolvesTheNaturalBandsSystem) {
  TCase c;
  TState st;
  TAssemblyArrays arrays;  // scratch of the assembly
  struct TGrid {
    int Nx, Ny;
  };
  for (const TGrid grid : {TGrid{5, 2}, TGrid{7, 3}, TGrid{4, 1}, TGrid{2, 1}}) {
    const std::string label = std::to_string(grid.Nx) + "x" + std::to_string(grid.Ny);
    test::SetUpImplicitModel(c, st, grid.Nx, grid.Ny);
    test::AddWell(c, st, TWellSetUp::kBhpProducer, grid.Nx, grid.Ny);
    test::AddWell(c, st, TWellSetUp::kRateInjector, 1, 1);
    SetVariedState(c, st);
    Residual(c, st);  // leaves st.NewtonRhs = -R
    const TVector rhs = st.NewtonRhs;

    DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
    AssembleJacobian(c, st, arrays, st.Dt);
    TBandWorkspace bandWork;
    SolveNewtonBand(c, st, bandWork);
    const TVector natural = st.NewtonRhs;

    TCrossBand band(c.Nx, c.Ny);
    AssembleCrossBandJacobian(c, st, arrays, st.Dt, band);
    TVector across = rhs;
    ASSERT_TRUE(band.Solve(across).Converged) << label;

    TBlockCsrMatrix a = GridBlockPattern(c.Nx, c.Ny);
    AssembleBlockJacobianAt(c, st, arrays, st.Dt, st.NSteps, false, a);
    TSparseLuBlockSolver lu;
    lu.Analyse(a);
    std::vector<double> b(rhs.begin() + 1, rhs.end()), x(b.size());
    ASSERT_TRUE(lu.Solve(a, b, x, false).Converged) << label;

    double scale = 0.0;
    for (std::size_t k = 1; k < natural.size(); ++k) scale = std::max(scale, std::fabs(natural[k]));
    ASSERT_GT(scale, 0.0);
    for (std::size_t k = 1; k < natural.size(); ++k) {
      EXPECT_NEAR(across[k], natural[k], 1e-11 * scale) << label << ", unknown " << k;
      EXPECT_NEAR(x[k - 1], natural[k], 1e-11 * scale) << label << ", unknown " << k;
    }
    TVector wrongSize(rhs.size() + 1);
    EXPECT_THROW(band.Solve(wrongSize), TRunError) << label;
  }
}

TEST(ImplicitJacobian, TheTransposedAssemblyHoldsTheSameEntriesAndTakesTheGivenStepAndDt) {
  TCase c;
  TState st;
  TAssemblyArrays arrays;  // scratch of the assembly
  test::SetUpImplicitModel(c, st, 3, 2);
  test::AddWell(c, st, TWellSetUp::kBhpProducer, 3, 2);
  test::AddWell(c, st, TWellSetUp::kBhpInjector, 1, 1);
  SetVariedState(c, st);
  const int size = 2 * c.NBlocks;
  const int diagonal = 2 * c.Nx + 2;
  ComputeImplicitPhaseTrans(c, st, arrays);
  DimMatrix(st.Jacobian, size, 4 * c.Nx + 3);
  AssembleJacobian(c, st, arrays, st.Dt);
  const TMatrix plain = st.Jacobian;

  // The well derivatives are taken at the step given: at step 2 the wells are closed.
  st.NSteps = 2;
  SizeStepHistories(st, 2);
  for (int w = 1; w <= c.NWells; ++w) st.Wells[w].Status[2] = "CLOSED";
  st.NSteps = 1;
  DimMatrix(st.Jacobian, size, 4 * c.Nx + 3);
  AssembleJacobianAt(c, st, arrays, st.Dt, 1, true);
  for (int r = 1; r <= size; ++r) {
    for (int u = std::max(1, r - diagonal + 1); u <= std::min(size, r + diagonal - 1); ++u)
      EXPECT_EQ(st.Jacobian[u][r - u + diagonal], plain[r][u - r + diagonal]) << r << ", " << u;
  }

  DimMatrix(st.Jacobian, size, 4 * c.Nx + 3);
  AssembleJacobianAt(c, st, arrays, 2.0 * st.Dt, 2, false);
  const int producerOil = 2 * BlockNumber(c, 3, 2) - 1;
  const double v = c.BulkVolume / st.Dt;
  const double p = st.StateVec[producerOil];
  const double s = st.StateVec[producerOil + 1];
  const double phi = PorosityAt(c, 3, 2, p);
  const double accumulationDs = v * phi * OilB(c, p);
  // Without the well and with half the accumulation the oil-row saturation entry moves by
  // the well derivative and half the accumulation derivative.
  const double expected =
      plain[producerOil][diagonal + 1] + OilRateDSw(c, st, 3, 2, 1, s, p) - 0.5 * accumulationDs;
  EXPECT_NEAR(st.Jacobian[producerOil][diagonal + 1], expected, 1e-9 * std::fabs(accumulationDs));
  EXPECT_NE(OilRateDSw(c, st, 3, 2, 1, s, p), 0.0);
}

TEST(ImplicitResidual, ConservesMassAcrossFacesAndVanishesAtRestWithoutWells) {
  TCase c;
  TState st;
  // The face fluxes cancel in the sum over blocks, so the summed residual is minus the well rates
  // minus the change of mass in place.
  test::SetUpImplicitModel(c, st, 4, 3);
  test::AddWell(c, st, TWellSetUp::kBhpProducer, 4, 3);
  test::AddWell(c, st, TWellSetUp::kRateInjector, 1, 1);
  SetVariedState(c, st);
  const TVector r = Residual(c, st);
  double oilSum = 0.0, waterSum = 0.0, oilExpected = 0.0, waterExpected = 0.0;
  for (int j = 1; j <= c.Ny; ++j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      const double p = st.StateVec[2 * n - 1], s = st.StateVec[2 * n];
      const double v = c.BulkVolume / st.Dt;
      const double phi = PorosityAt(c, i, j, p);
      oilSum += r[2 * n - 1];
      waterSum += r[2 * n];
      oilExpected -= OilRate(c, st, i, j, s, p) +
                     v * (phi * OilB(c, p) * (1 - s) - st.Poro[i][j] * st.BOil[i][j] * (1 - st.WaterSat[i][j]));
      waterExpected -= WaterRate(c, st, i, j, s, p) +
                       v * (phi * WaterB(c, p) * s - st.Poro[i][j] * st.BWater[i][j] * st.WaterSat[i][j]);
    }
  }
  EXPECT_NEAR(oilSum, oilExpected, 1e-9 * std::fabs(oilExpected));
  EXPECT_NEAR(waterSum, waterExpected, 1e-9 * std::fabs(waterExpected));
  EXPECT_NE(oilExpected, 0.0);

  // At the start-of-step state, uniform pressure and no wells: nothing flows and nothing changes.
  test::SetUpImplicitModel(c, st, 3, 2);
  test::LoadStateFromBlocks(c, st);
  for (const double value : Residual(c, st)) EXPECT_EQ(value, 0.0);
}

TEST(ImplicitPhaseTrans, TheHigherPressureIsUpstreamAndATieGoesToTheHigherNumberedBlock) {
  TCase c;
  TState st;
  TAssemblyArrays arrays;  // scratch of the assembly
  test::SetUpImplicitModel(c, st, 2, 2);
  test::LoadStateFromBlocks(c, st);
  // Block 1 (1,1) at 3100 psi, Sw 0.3; block 2 (2,1) at 3100 psi, Sw 0.6 (a tie in x);
  // block 3 (1,2) at 2900 psi, Sw 0.7; block 4 (2,2) at 3200 psi, Sw 0.4.
  const double p[] = {0, 3100, 3100, 2900, 3200};
  const double s[] = {0, 0.3, 0.6, 0.7, 0.4};
  for (int n = 1; n <= 4; ++n) {
    st.StateVec[2 * n - 1] = p[n];
    st.StateVec[2 * n] = s[n];
  }
  ComputeImplicitPhaseTrans(c, st, arrays);
  auto oil = [&](int n) { return OilRelPerm(c, s[n]) * OilB(c, p[n]) / c.OilVisc; };
  auto water = [&](int n) { return WaterRelPerm(c, s[n]) * WaterB(c, p[n]) / c.WaterVisc; };
  EXPECT_DOUBLE_EQ(st.TransOilX[1][1], oil(2) * c.TransX[1][1]);  // tie: block 2
  EXPECT_DOUBLE_EQ(st.TransWaterX[1][1], water(2) * c.TransX[1][1]);
  EXPECT_DOUBLE_EQ(st.TransOilX[1][2], oil(4) * c.TransX[1][2]);
  EXPECT_DOUBLE_EQ(st.TransOilY[1][1], oil(1) * c.TransY[1][1]);  // block 1 above block 3
  EXPECT_DOUBLE_EQ(st.TransWaterY[2][1], water(4) * c.TransY[2][1]);
  EXPECT_EQ(st.TransOilX[2][1], 0.0);  // no face beyond the grid
  EXPECT_EQ(st.TransOilY[1][2], 0.0);

  // Mobility derivatives: only the upstream side of a face has one, both sides on a tie.
  EXPECT_EQ(DOilMobDSw(c, st, +2, 1), OilRelPermDeriv(c, s[1]) * OilB(c, p[1]) / c.OilVisc);
  EXPECT_EQ(DOilMobDSw(c, st, -2, 3), OilRelPermDeriv(c, s[2]) * OilB(c, p[2]) / c.OilVisc);
  EXPECT_EQ(DWaterMobDp(c, st, +4, 1), WaterRelPerm(c, s[1]) * c.WaterBStd * c.WaterComp / c.WaterVisc);
  EXPECT_EQ(DWaterMobDp(c, st, -4, 5), 0.0);  // block 3 is below block 1
  EXPECT_EQ(DOilMobDp(c, st, +4, 3), 0.0);    // block 2 is below block 4
}

}  // namespace
}  // namespace palvane
