// CPR and SPARSELU on the Newton systems the implicit assembly produces, against the band solve of
// the same system and, in the adjoint direction, against the band solve of the transposed assembly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ImplicitModel.h"
#include "core/Errors.h"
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
void SetUpCase(TCase& c, TState& st, const TSetUp& setUp) {
  test::SetUpImplicitModel(c, st, setUp.Nx, setUp.Ny);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const double spread = std::exp(2.0 * std::sin(1.7 * i + 2.3 * j) * std::cos(0.9 * i * j));
      c.TransX[i][j] *= (c.Nx > 2 && i == c.Nx / 2) ? 0.0 : spread;
      c.TransY[i][j] *= spread;
    }
  const TWellSetUp setUps[] = {TWellSetUp::kBhpInjector, TWellSetUp::kLiquidRateProducer,
                               TWellSetUp::kRateInjector, TWellSetUp::kOilRateProducer,
                               TWellSetUp::kBhpProducer};
  const int wells = std::min(5, c.NBlocks);
  for (int w = 0; w < wells; ++w) {
    const int block = (w * (c.NBlocks - 1)) / std::max(1, wells - 1);
    test::AddWell(c, st, setUps[w], block % c.Nx + 1, block / c.Nx + 1);
  }
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const double distance = (i - 1 + j - 1) / std::max(1.0, c.Nx - 1.0 + c.Ny - 1.0);
      st.Pressure[i][j] = 3400.0 - 800.0 * distance;
      st.WaterSat[i][j] = setUp.AtConnate ? c.Swc : (distance < 0.33 ? 0.75 - distance : c.Swc + 0.01);
      st.Poro[i][j] = PorosityAt(c, i, j, st.Pressure[i][j]);
      st.BOil[i][j] = OilB(c, st.Pressure[i][j]);
      st.BWater[i][j] = WaterB(c, st.Pressure[i][j]);
    }
  test::LoadStateFromBlocks(c, st);
  st.NSteps = 1;
  st.Dt = setUp.Dt;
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
  TCase c;
  TState st;
  TAssemblyArrays arrays;  // scratch of the assembly
  TBandWorkspace bandWork;
  const TSetUp setUps[] = {
      {"9 x 7, 3 days", 9, 7, 3.0, false},
      {"12 x 5, 100 days", 12, 5, 100.0, false},
      {"6 x 8 at connate water, 0.05 day", 6, 8, 0.05, true},
      {"1 x 6, 10 days", 1, 6, 10.0, false},
  };
  for (const TSetUp& setUp : setUps) {
    SCOPED_TRACE(setUp.Name);
    SetUpCase(c, st, setUp);
    DimVector(st.NewtonRhs, 2 * c.NBlocks);
    ComputeImplicitPhaseTrans(c, st, arrays);
    ComputeResidual(c, st);
    const TVector rhs = st.NewtonRhs;
    DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
    AssembleJacobian(c, st, arrays, st.Dt);
    const TBlockCsrMatrix a = BlockMatrixOfBand(st.Jacobian, c.Nx, c.Ny);
    SolveNewtonBand(c, st, bandWork);
    const TVector forward = st.NewtonRhs;
    DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
    AssembleJacobianAt(c, st, arrays, st.Dt, st.NSteps, true);
    st.NewtonRhs = rhs;
    SolveNewtonBand(c, st, bandWork);
    const TVector backward = st.NewtonRhs;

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
  TCase c;
  TState st;
  TAssemblyArrays arrays;  // scratch of the assembly
  SetUpCase(c, st, {"4 x 3", 4, 3, 1.0, false});
  DimMatrix(st.Jacobian, 2 * c.NBlocks, 4 * c.Nx + 3);
  AssembleJacobian(c, st, arrays, st.Dt);
  EXPECT_NO_THROW(BlockMatrixOfBand(st.Jacobian, c.Nx, c.Ny));
  // Block 4 ends the first row of the grid; block 5 starts the next one: no face between them.
  const int r = 2 * 4, u = 2 * 5 - 1;
  st.Jacobian[r][u - r + 2 * c.Nx + 2] = 1.0;
  EXPECT_THROW(BlockMatrixOfBand(st.Jacobian, c.Nx, c.Ny), TRunError);
  EXPECT_THROW(BlockMatrixOfBand(st.Jacobian, c.Nx + 1, c.Ny), TRunError);
}

}  // namespace
}  // namespace palvane
