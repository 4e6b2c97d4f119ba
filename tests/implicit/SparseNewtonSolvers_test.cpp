// CPR and SPARSELU on the Newton systems the implicit assembly produces, against the band solve of
// the same system and, in the adjoint direction, against the band solve of the transposed assembly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ImplicitModel.h"
#include "core/Errors.h"
#include "ModelForms.h"
#include "implicit/uIMPLICIT.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/SolverFactory.h"
#include "solvers/SparseTools.h"

namespace palvane {
namespace {

using test::TWellSetUp;

struct TSetUp {
  const char* Name;
  int Nx, Ny;
  double Dt;       // days
  bool AtConnate;  // the first step of a run: water at Swc everywhere, immobile
};

// Transmissibilities spread over three orders of magnitude with a sealing fault across x, five
// wells of every kind, and a flood under way (pressure falling from the first block to the last,
// water swept over the third of the grid nearest it) or, AtConnate, the untouched initial state.
void SetUpCase(const TSetUp& c) {
  test::SetUpImplicitModel(c.Nx, c.Ny);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const double spread = std::exp(2.0 * std::sin(1.7 * i + 2.3 * j) * std::cos(0.9 * i * j));
      TransX[i][j] *= (Nx > 2 && i == Nx / 2) ? 0.0 : spread;
      TransY[i][j] *= spread;
    }
  const TWellSetUp setUps[] = {TWellSetUp::kBhpInjector, TWellSetUp::kLiquidRateProducer,
                               TWellSetUp::kRateInjector, TWellSetUp::kOilRateProducer,
                               TWellSetUp::kBhpProducer};
  const int wells = std::min(5, NBlocks);
  for (int w = 0; w < wells; ++w) {
    const int block = (w * (NBlocks - 1)) / std::max(1, wells - 1);
    test::AddWell(setUps[w], block % Nx + 1, block / Nx + 1);
  }
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const double distance = (i - 1 + j - 1) / std::max(1.0, Nx - 1.0 + Ny - 1.0);
      Pressure[i][j] = 3400.0 - 800.0 * distance;
      WaterSat[i][j] = c.AtConnate ? Swc : (distance < 0.33 ? 0.75 - distance : Swc + 0.01);
      Poro[i][j] = PorosityAt(i, j, Pressure[i][j]);
      BOil[i][j] = OilB(Pressure[i][j]);
      BWater[i][j] = WaterB(Pressure[i][j]);
    }
  test::LoadStateFromBlocks();
  NSteps = 1;
  Dt = c.Dt;
}

double RelativeDifference(const std::vector<double>& x, const TVector& reference) {
  double scale = 0.0, difference = 0.0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    scale = std::max(scale, std::fabs(reference[k + 1]));
    difference = std::max(difference, std::fabs(x[k] - reference[k + 1]));
  }
  return difference / scale;
}

TEST(SparseNewtonSolvers, SolveAssembledJacobiansBothWaysLikeTheBandSolver) {
  TAssemblyArrays arrays;  // scratch of the assembly
  TBandWorkspace bandWork;
  const TSetUp setUps[] = {
      {"9 x 7, 3 days", 9, 7, 3.0, false},
      {"12 x 5, 100 days", 12, 5, 100.0, false},
      {"6 x 8 at connate water, 0.05 day", 6, 8, 0.05, true},
      {"1 x 6, 10 days", 1, 6, 10.0, false},
  };
  for (const TSetUp& c : setUps) {
    SCOPED_TRACE(c.Name);
    SetUpCase(c);
    DimVector(NewtonRhs, 2 * NBlocks);
    ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
    ComputeResidual(Model.Case, Model.State);
    const TVector rhs = NewtonRhs;
    DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
    AssembleJacobian(Model.Case, Model.State, arrays, Dt);
    const TBlockCsrMatrix a = BlockMatrixOfBand(Jacobian, Nx, Ny);
    SolveNewtonBand(Model.Case, Model.State, bandWork);
    const TVector forward = NewtonRhs;
    DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
    AssembleJacobianAt(Model.Case, Model.State, arrays, Dt, NSteps, true);
    NewtonRhs = rhs;
    SolveNewtonBand(Model.Case, Model.State, bandWork);
    const TVector backward = NewtonRhs;

    const std::vector<double> b(rhs.begin() + 1, rhs.end());
    TKrylovSettings settings;
    settings.RelativeTolerance = 1e-11;
    for (const TSolverKind kind : {TSolverKind::kSparseLu, TSolverKind::kCpr}) {
      SCOPED_TRACE(SolverWord(kind));
      auto solver = MakeBlockSolver(kind, settings);
      solver->Analyse(a);
      for (bool transposed : {false, true}) {
        std::vector<double> x;
        const TLinearSolveStatus status = solver->Solve(a, b, x, transposed);
        EXPECT_TRUE(status.Converged) << status.Reason;
        EXPECT_FALSE(status.FellBack) << status.Reason;
        EXPECT_LT(RelativeDifference(x, transposed ? backward : forward), 1e-8) << (transposed ? "transposed" : "");
      }
    }
  }
}

TEST(SparseNewtonSolvers, TheBlockMatrixOfABandRefusesEntriesOutsideTheGridPattern) {
  TAssemblyArrays arrays;  // scratch of the assembly
  SetUpCase({"4 x 3", 4, 3, 1.0, false});
  DimMatrix(Jacobian, 2 * NBlocks, 4 * Nx + 3);
  AssembleJacobian(Model.Case, Model.State, arrays, Dt);
  EXPECT_NO_THROW(BlockMatrixOfBand(Jacobian, Nx, Ny));
  // Block 4 ends the first row of the grid; block 5 starts the next one: no face between them.
  const int r = 2 * 4, c = 2 * 5 - 1;
  Jacobian[r][c - r + 2 * Nx + 2] = 1.0;
  EXPECT_THROW(BlockMatrixOfBand(Jacobian, Nx, Ny), TRunError);
  EXPECT_THROW(BlockMatrixOfBand(Jacobian, Nx + 1, Ny), TRunError);
}

}  // namespace
}  // namespace palvane
