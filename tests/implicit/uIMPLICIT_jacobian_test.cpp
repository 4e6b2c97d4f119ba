// Residual, phase transmissibilities and the analytic Jacobian of the fully implicit formulation,
// checked against central finite differences of the residual itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ImplicitModel.h"
#include "core/Errors.h"
#include "ModelForms.h"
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
void SetVariedState() {
  test::LoadStateFromBlocks();
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      const double p = 3000.0 + 37.0 * ((5 * i + 3 * j) % 7) - 11.0 * i;
      const double s = 0.25 + 0.125 * ((3 * i + 2 * j) % 5);
      StateVec[2 * n - 1] = p;
      StateVec[2 * n] = s;
      Pressure[i][j] = p - 20.0;
      WaterSat[i][j] = s - 0.03;
      Poro[i][j] = PorosityAt(i, j, Pressure[i][j]);
      BOil[i][j] = OilB(Pressure[i][j]);
      BWater[i][j] = WaterB(Pressure[i][j]);
    }
  }
  Dt = 3.0;
  NSteps = 1;  // the step the well terms are taken at
}

// Residual R of every equation (NewtonRhs holds -R) at the current StateVec.
TVector Residual() {
  TAssemblyArrays arrays;  // scratch of the assembly
  DimVector(NewtonRhs, 2 * NBlocks);
  ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
  ComputeResidual(Model.Case, Model.State);
  TVector r(NewtonRhs.size());
  for (std::size_t k = 1; k < r.size(); ++k) r[k] = -NewtonRhs[k];
  return r;
}

// Dense dR/dx by central differences, J[r][c] with r, c = 1..2*NBlocks.
std::vector<TVector> FiniteDifferenceJacobian() {
  const int size = 2 * NBlocks;
  std::vector<TVector> fd(static_cast<std::size_t>(size) + 1, TVector(static_cast<std::size_t>(size) + 1));
  for (int c = 1; c <= size; ++c) {
    const double h = (c % 2 == 1) ? 1e-2 : 1e-5;  // pressure (psi) or saturation
    const double x = StateVec[c];
    StateVec[c] = x + h;
    const TVector plus = Residual();
    StateVec[c] = x - h;
    const TVector minus = Residual();
    StateVec[c] = x;
    for (int r = 1; r <= size; ++r) fd[r][c] = (plus[r] - minus[r]) / (2.0 * h);
  }
  return fd;
}

// Entry (r, c) of the assembled band Jacobian, 0 outside the band.
double BandEntry(int r, int c) {
  const int column = c - r + 2 * Nx + 2;
  if (column < 1 || column > 4 * Nx + 3) return 0.0;
  return Jacobian[r][column];
}

// Assembles the Jacobian at StateVec and compares every band position with the finite
// differences; band positions that fall outside the matrix must stay zero.
void ExpectJacobianMatchesFiniteDifferences(const std::string& label) {
  TAssemblyArrays arrays;  // scratch of the assembly
  const int size = 2 * NBlocks;
  const std::vector<TVector> fd = FiniteDifferenceJacobian();
  ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
  DimMatrix(Jacobian, size, 4 * Nx + 3);
  AssembleJacobian(Model.Case, Model.State, arrays, Dt);
  for (int r = 1; r <= size; ++r) {
    double rowScale = 0.0;
    for (int c = 1; c <= size; ++c) rowScale = std::max(rowScale, std::fabs(fd[r][c]));
    for (int c = 1; c <= size; ++c) {
      const double tolerance = 1e-7 * std::fabs(fd[r][c]) + 1e-9 * rowScale + 1e-9;
      EXPECT_NEAR(BandEntry(r, c), fd[r][c], tolerance) << label << ": row " << r << ", unknown " << c;
    }
    for (int column = 1; column <= 4 * Nx + 3; ++column) {
      const int c = column + r - (2 * Nx + 2);
      if (c < 1 || c > size) {
        EXPECT_EQ(Jacobian[r][column], 0.0) << label << ": row " << r;
      }
    }
  }
}

TEST(ImplicitJacobian, MatchesCentralDifferencesOfTheResidualWithWellsOfEveryKind) {
  const TWellSetUp setUps[] = {TWellSetUp::kOilRateProducer, TWellSetUp::kLiquidRateProducer,
                               TWellSetUp::kBhpProducer, TWellSetUp::kRateInjector,
                               TWellSetUp::kBhpInjector};
  struct TGrid {
    int Nx, Ny;
  };
  for (const TGrid grid : {TGrid{1, 1}, TGrid{4, 1}, TGrid{1, 4}, TGrid{3, 3}}) {
    for (int rotation = 0; rotation < 5; ++rotation) {
      test::SetUpImplicitModel(grid.Nx, grid.Ny);
      // Wells in distinct blocks, the set-ups rotated so that each sits in a different place.
      const int nWells = std::min(5, grid.Nx * grid.Ny);
      for (int w = 0; w < nWells; ++w)
        test::AddWell(setUps[(rotation + w) % 5], w % grid.Nx + 1, w / grid.Nx + 1);
      SetVariedState();
      ExpectJacobianMatchesFiniteDifferences(std::to_string(grid.Nx) + "x" + std::to_string(grid.Ny) +
                                             " rotation " + std::to_string(rotation));
    }
  }
}

// Two wells in one block both enter its equations: every pair of set-ups shares a block of a 2 x 2
// grid (a producer with an injector, two producers on different controls), and the Jacobian is
// still the derivative of the residual, whose rates are the two wells' sums.
TEST(ImplicitJacobian, MatchesCentralDifferencesWithTwoWellsInOneBlock) {
  const TWellSetUp setUps[] = {TWellSetUp::kOilRateProducer, TWellSetUp::kLiquidRateProducer,
                               TWellSetUp::kBhpProducer, TWellSetUp::kRateInjector,
                               TWellSetUp::kBhpInjector};
  for (int a = 0; a < 5; ++a) {
    for (int b = a; b < 5; ++b) {
      test::SetUpImplicitModel(2, 2);
      test::AddWell(setUps[a], 2, 1);
      test::AddWell(setUps[b], 2, 1);
      SetVariedState();
      const int n = BlockNumber(2, 1);
      const double p = StateVec[2 * n - 1], s = StateVec[2 * n];
      ASSERT_NE(OilRate(Model.Case, Model.State, 2, 1, s, p) + WaterRate(Model.Case, Model.State, 2, 1, s, p),
                0.0);
      ExpectJacobianMatchesFiniteDifferences("set-ups " + std::to_string(a) + " and " + std::to_string(b));
    }
  }
}

// Saturations on both sides of each end point where a relative permeability is held constant
// (below Swc kro = KroMax, above 1 - Sor krw = KrwMax, and the zero sides): the Jacobian must be
// the derivative of the residual there too, with the power law and with the table.
TEST(ImplicitJacobian, MatchesCentralDifferencesOnBothSidesOfEachRelativePermeabilityCut) {
  for (const bool table : {false, true}) {
    test::SetUpImplicitModel(4, 2);
    if (table) {
      RelPermModel = "TABLE";
      RelPermTable = {{0, 0, 0}, {0.2, 0.0, 0.9}, {0.5, 0.2, 0.3}, {0.85, 0.6, 0.0}};
      NRelPermRows = 3;
      Swc = 0.2, Sor = 0.15, KroMax = 0.9, KrwMax = 0.6;
    }
    test::AddWell(TWellSetUp::kBhpProducer, 4, 2);
    test::AddWell(TWellSetUp::kRateInjector, 1, 1);
    SetVariedState();
    // Eight blocks: 5e-3 below and above Swc, and below and above 1 - Sor, twice each; the
    // central differences step 1e-5 and so stay on one side.
    const double offsets[] = {-5e-3, 5e-3};
    for (int n = 1; n <= NBlocks; ++n) {
      const double cut = (n % 4 < 2) ? Swc : 1.0 - Sor;
      StateVec[2 * n] = cut + offsets[n % 2];
    }
    ExpectJacobianMatchesFiniteDifferences(table ? "table" : "power law");
  }
}

// The block matrix of the grid pattern receives exactly the band assembly's entries, plain and
// transposed, on the grids and wells of the finite-difference cases; every entry outside the
// pattern is zero in the band too.
TEST(ImplicitJacobian, TheSparseAssemblyEqualsTheBandAssemblyEntryByEntry) {
  TAssemblyArrays arrays;  // scratch of the assembly
  struct TGrid {
    int Nx, Ny;
  };
  for (const TGrid grid : {TGrid{1, 1}, TGrid{4, 1}, TGrid{1, 4}, TGrid{3, 3}, TGrid{5, 2}}) {
    test::SetUpImplicitModel(grid.Nx, grid.Ny);
    test::AddWell(TWellSetUp::kBhpProducer, grid.Nx, grid.Ny);
    test::AddWell(TWellSetUp::kRateInjector, 1, 1);
    if (grid.Nx * grid.Ny > 2) test::AddWell(TWellSetUp::kOilRateProducer, 1, grid.Ny);
    SetVariedState();
    ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
    TBlockCsrMatrix sparse = GridBlockPattern(Nx, Ny);
    std::fill(sparse.Values.begin(), sparse.Values.end(), 7.0);  // cleared by the assembly
    for (const bool transposed : {false, true}) {
      DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
      AssembleJacobianAt(Model.Case, Model.State, arrays, Dt, NSteps, transposed);
      AssembleBlockJacobianAt(Model.Case, Model.State, arrays, Dt, NSteps, transposed, sparse);
      const std::string label = std::to_string(Nx) + "x" + std::to_string(Ny) + (transposed ? " transposed" : "");
      int nonZero = 0;
      for (int r = 1; r <= 2 * NBlocks; ++r) {
        for (int c = 1; c <= 2 * NBlocks; ++c) {
          const double band = BandEntry(r, c);  // of the transposed matrix when transposed
          double value = 0.0;
          const int row = (r - 1) / 2, col = (c - 1) / 2;
          for (int k = sparse.RowStart[row]; k < sparse.RowStart[row + 1]; ++k)
            if (sparse.Col[k] == col) value = sparse.Values[4 * k + 2 * ((r - 1) % 2) + (c - 1) % 2];
          EXPECT_EQ(value, band) << label << ": row " << r << ", unknown " << c;
          nonZero += band != 0.0;
        }
      }
      EXPECT_GT(nonZero, 2 * NBlocks) << label;
    }
  }
  // A matrix of another grid's pattern is refused, not overrun.
  TBlockCsrMatrix other = GridBlockPattern(2, 2);
  EXPECT_THROW(AssembleBlockJacobianAt(Model.Case, Model.State, arrays, Dt, NSteps, false, other), TRunError);
}

// On grids wider than tall the band numbered across the shorter side, the band in the natural
// numbering and the sparse LU of the block matrix solve the same Newton system to rounding.
TEST(ImplicitJacobian, TheBandAcrossTheShorterSideSolvesTheNaturalBandsSystem) {
  TAssemblyArrays arrays;  // scratch of the assembly
  struct TGrid {
    int Nx, Ny;
  };
  for (const TGrid grid : {TGrid{5, 2}, TGrid{7, 3}, TGrid{4, 1}, TGrid{2, 1}}) {
    const std::string label = std::to_string(grid.Nx) + "x" + std::to_string(grid.Ny);
    test::SetUpImplicitModel(grid.Nx, grid.Ny);
    test::AddWell(TWellSetUp::kBhpProducer, grid.Nx, grid.Ny);
    test::AddWell(TWellSetUp::kRateInjector, 1, 1);
    SetVariedState();
    Residual();  // leaves NewtonRhs = -R
    const TVector rhs = NewtonRhs;

    DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
    AssembleJacobian(Model.Case, Model.State, arrays, Dt);
    TBandWorkspace bandWork;
    SolveNewtonBand(Model.Case, Model.State, bandWork);
    const TVector natural = NewtonRhs;

    TCrossBand band(Nx, Ny);
    AssembleCrossBandJacobian(Model.Case, Model.State, arrays, Dt, band);
    TVector across = rhs;
    ASSERT_TRUE(band.Solve(across).Converged) << label;

    TBlockCsrMatrix a = GridBlockPattern(Nx, Ny);
    AssembleBlockJacobianAt(Model.Case, Model.State, arrays, Dt, NSteps, false, a);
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
  TAssemblyArrays arrays;  // scratch of the assembly
  test::SetUpImplicitModel(3, 2);
  test::AddWell(TWellSetUp::kBhpProducer, 3, 2);
  test::AddWell(TWellSetUp::kBhpInjector, 1, 1);
  SetVariedState();
  const int size = 2 * NBlocks;
  const int diagonal = 2 * Nx + 2;
  ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
  DimMatrix(Jacobian, size, 4 * Nx + 3);
  AssembleJacobian(Model.Case, Model.State, arrays, Dt);
  const TMatrix plain = Jacobian;

  // The well derivatives are taken at the step given: at step 2 the wells are closed.
  NSteps = 2;
  SizeStepHistories(2);
  for (int w = 1; w <= NWells; ++w) Wells[w].Status[2] = "CLOSED";
  NSteps = 1;
  DimMatrix(Jacobian, size, 4 * Nx + 3);
  AssembleJacobianAt(Model.Case, Model.State, arrays, Dt, 1, true);
  for (int r = 1; r <= size; ++r) {
    for (int c = std::max(1, r - diagonal + 1); c <= std::min(size, r + diagonal - 1); ++c)
      EXPECT_EQ(Jacobian[c][r - c + diagonal], plain[r][c - r + diagonal]) << r << ", " << c;
  }

  DimMatrix(Jacobian, size, 4 * Nx + 3);
  AssembleJacobianAt(Model.Case, Model.State, arrays, 2.0 * Dt, 2, false);
  const int producerOil = 2 * BlockNumber(3, 2) - 1;
  const double v = BulkVolume / Dt;
  const double p = StateVec[producerOil];
  const double s = StateVec[producerOil + 1];
  const double phi = PorosityAt(3, 2, p);
  const double accumulationDs = v * phi * OilB(p);
  // Without the well and with half the accumulation the oil-row saturation entry moves by
  // the well derivative and half the accumulation derivative.
  const double expected =
      plain[producerOil][diagonal + 1] + OilRateDSw(Model.Case, Model.State, 3, 2, 1, s, p) - 0.5 * accumulationDs;
  EXPECT_NEAR(Jacobian[producerOil][diagonal + 1], expected, 1e-9 * std::fabs(accumulationDs));
  EXPECT_NE(OilRateDSw(Model.Case, Model.State, 3, 2, 1, s, p), 0.0);
}

TEST(ImplicitResidual, ConservesMassAcrossFacesAndVanishesAtRestWithoutWells) {
  // The face fluxes cancel in the sum over blocks, so the summed residual is minus the well rates
  // minus the change of mass in place.
  test::SetUpImplicitModel(4, 3);
  test::AddWell(TWellSetUp::kBhpProducer, 4, 3);
  test::AddWell(TWellSetUp::kRateInjector, 1, 1);
  SetVariedState();
  const TVector r = Residual();
  double oilSum = 0.0, waterSum = 0.0, oilExpected = 0.0, waterExpected = 0.0;
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      const double p = StateVec[2 * n - 1], s = StateVec[2 * n];
      const double v = BulkVolume / Dt;
      const double phi = PorosityAt(i, j, p);
      oilSum += r[2 * n - 1];
      waterSum += r[2 * n];
      oilExpected -= OilRate(Model.Case, Model.State, i, j, s, p) +
                     v * (phi * OilB(p) * (1 - s) - Poro[i][j] * BOil[i][j] * (1 - WaterSat[i][j]));
      waterExpected -= WaterRate(Model.Case, Model.State, i, j, s, p) +
                       v * (phi * WaterB(p) * s - Poro[i][j] * BWater[i][j] * WaterSat[i][j]);
    }
  }
  EXPECT_NEAR(oilSum, oilExpected, 1e-9 * std::fabs(oilExpected));
  EXPECT_NEAR(waterSum, waterExpected, 1e-9 * std::fabs(waterExpected));
  EXPECT_NE(oilExpected, 0.0);

  // At the start-of-step state, uniform pressure and no wells: nothing flows and nothing changes.
  test::SetUpImplicitModel(3, 2);
  test::LoadStateFromBlocks();
  for (const double value : Residual()) EXPECT_EQ(value, 0.0);
}

TEST(ImplicitPhaseTrans, TheHigherPressureIsUpstreamAndATieGoesToTheHigherNumberedBlock) {
  TAssemblyArrays arrays;  // scratch of the assembly
  test::SetUpImplicitModel(2, 2);
  test::LoadStateFromBlocks();
  // Block 1 (1,1) at 3100 psi, Sw 0.3; block 2 (2,1) at 3100 psi, Sw 0.6 (a tie in x);
  // block 3 (1,2) at 2900 psi, Sw 0.7; block 4 (2,2) at 3200 psi, Sw 0.4.
  const double p[] = {0, 3100, 3100, 2900, 3200};
  const double s[] = {0, 0.3, 0.6, 0.7, 0.4};
  for (int n = 1; n <= 4; ++n) {
    StateVec[2 * n - 1] = p[n];
    StateVec[2 * n] = s[n];
  }
  ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
  auto oil = [&](int n) { return OilRelPerm(s[n]) * OilB(p[n]) / OilVisc; };
  auto water = [&](int n) { return WaterRelPerm(s[n]) * WaterB(p[n]) / WaterVisc; };
  EXPECT_DOUBLE_EQ(TransOilX[1][1], oil(2) * TransX[1][1]);  // tie: block 2
  EXPECT_DOUBLE_EQ(TransWaterX[1][1], water(2) * TransX[1][1]);
  EXPECT_DOUBLE_EQ(TransOilX[1][2], oil(4) * TransX[1][2]);
  EXPECT_DOUBLE_EQ(TransOilY[1][1], oil(1) * TransY[1][1]);  // block 1 above block 3
  EXPECT_DOUBLE_EQ(TransWaterY[2][1], water(4) * TransY[2][1]);
  EXPECT_EQ(TransOilX[2][1], 0.0);  // no face beyond the grid
  EXPECT_EQ(TransOilY[1][2], 0.0);

  // Mobility derivatives: only the upstream side of a face has one, both sides on a tie.
  EXPECT_EQ(DOilMobDSw(Model.Case, Model.State, +2, 1), OilRelPermDeriv(s[1]) * OilB(p[1]) / OilVisc);
  EXPECT_EQ(DOilMobDSw(Model.Case, Model.State, -2, 3), OilRelPermDeriv(s[2]) * OilB(p[2]) / OilVisc);
  EXPECT_EQ(DWaterMobDp(Model.Case, Model.State, +4, 1), WaterRelPerm(s[1]) * WaterBStd * WaterComp / WaterVisc);
  EXPECT_EQ(DWaterMobDp(Model.Case, Model.State, -4, 5), 0.0);  // block 3 is below block 1
  EXPECT_EQ(DOilMobDp(Model.Case, Model.State, +4, 3), 0.0);    // block 2 is below block 4
}

}  // namespace
}  // namespace palvane
