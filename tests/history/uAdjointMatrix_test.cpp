// The sparse derivative matrices of the backward sweep against central differences of the residual
// itself (ComputeResidual of the forward run), at every step of the gradient deck with every
// parameter kind selected: every entry of B (the residual of step n + 1 against the state of step
// n) and of D (the residual of step n against each parameter), stored or not.
#include "history/uAdjointMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "HistoryModel.h"
#include "TestSupport.h"
#include "ModelForms.h"
#include "history/uAdjointFiles.h"
#include "implicit/uIMPLICIT.h"
#include "model/uFluid.h"
#include "model/uGrid.h"
#include "model/uRock.h"
#include "wells/uPeaceman.h"

namespace palvane {
namespace {

// R^n(X, XOld) per equation (oil of block k at 2k - 1, water at 2k), as the forward run computes
// it for step n: the start-of-step arrays hold XOld, the well controls and targets those of step n.
TVector ResidualOfStep(int n, const TVector& X, const TVector& XOld) {
  const int savedSteps = NSteps;
  const double savedDt = Dt;
  const TStepWellControls controls(Model.Case, Model.State, n);
  NSteps = n;
  Dt = StepTimes[n] - StepTimes[n - 1];
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int k = BlockNumber(i, j);
      const double p = XOld[2 * k - 1];
      WaterSat[i][j] = XOld[2 * k];
      Poro[i][j] = PorosityAt(i, j, p);
      BOil[i][j] = OilB(p);
      BWater[i][j] = WaterB(p);
    }
  StateVec = X;
  TAssemblyArrays arrays;
  ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
  DimVector(NewtonRhs, 2 * NBlocks);
  ComputeResidual(Model.Case, Model.State);
  TVector residual(NewtonRhs.size(), 0.0);
  for (std::size_t e = 1; e < residual.size(); ++e) residual[e] = -NewtonRhs[e];
  NSteps = savedSteps;
  Dt = savedDt;
  return residual;
}

// The model quantity behind parameter r (POR, PERMX, PERMY, PERMH by block) moved by delta, with the
// transmissibilities and well indices rebuilt (the multipliers, released once the transmissibilities
// are built, are those of the deck: 1).
void MoveParameter(int r, double delta) {
  int i = 0, j = 0;
  BlockCoords(Model.Case, (r - 1) % NBlocks + 1, i, j);
  const int kind = (r - 1) / NBlocks;
  if (kind == 0) PoroRef[i][j] += delta;
  if (kind == 1 || kind == 3) PermX[i][j] += delta;
  if (kind == 2 || kind == 3) PermY[i][j] += delta;
  for (TMatrix* multiplier : {&MultX, &MultY}) {
    DimMatrix(*multiplier, Nx, Ny);
    for (int b = 1; b <= Nx; ++b)
      for (int c = 1; c <= Ny; ++c) (*multiplier)[b][c] = 1.0;
  }
  ComputeWellIndex();
  ComputeTransmissibility();
}

// Entry (r, c) of a sparse matrix, 0 where nothing is stored.
double EntryOf(const TSparseMatrix& A, int r, int c) {
  for (int e = A.RowStart[r - 1]; e < A.RowStart[r]; ++e)
    if (A.Col[e] == c) return A.Values[e];
  return 0.0;
}

double EntryOf(const TBlockDiagonal& B, int u, int e) {
  const int k = (u + 1) / 2;
  if ((e + 1) / 2 != k) return 0.0;
  return B.Values[4 * static_cast<std::size_t>(k - 1) + 2 * ((u + 1) % 2) + (e + 1) % 2];
}

// Expects row `row` of an analytic matrix (entry(e) for equation e) to match the central difference
// of the residual, (plus - minus) / (2 h), to 1e-6 of the row's largest entry.
void ExpectRowMatches(const std::function<double(int)>& entry, const TVector& plus, const TVector& minus, double h,
                      const std::string& row) {
  double scale = 0.0;
  for (std::size_t e = 1; e < plus.size(); ++e) scale = std::max(scale, std::fabs(plus[e] - minus[e]) / (2 * h));
  for (int e = 1; e < static_cast<int>(plus.size()); ++e) {
    const double central = (plus[e] - minus[e]) / (2 * h);
    EXPECT_NEAR(entry(e), central, 1e-6 * scale + 1e-12) << row << ", equation " << e;
  }
}

TEST(SparseAdjointMatrices, EqualCentralDifferencesOfTheResidualAtEveryStep) {
  test::TScratchDir dir("palvane-sparse-adjoint");
  test::TSilentConsole silence;
  test::WriteTextFile(dir.File("grad.dat"), test::GradientDeck());
  test::WriteTextFile(dir.File("grad.obs"), "0\n1.0\n1\nP1 BHP\n1\nTIME 10\n1 2700 10\n");
  test::RunForwardModel(dir.File("grad.dat"));
  ASSERT_EQ(NParams, 4 * NBlocks);
  ASSERT_GT(NSteps, 3);
  const int size = 2 * NBlocks;
  std::vector<TVector> states(static_cast<std::size_t>(NSteps) + 1, TVector(size + 1, 0.0));
  for (int n = 0; n <= NSteps; ++n) ReadStateFile(Model.Case, n, states[n]);

  int stored = 0;
  TAssemblyArrays arrays;
  for (int n = 1; n <= NSteps; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    if (n < NSteps) {  // B of step n: the residual of step n + 1 against the state of step n
      StateVec = states[n];
      ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
      TBlockDiagonal B;
      BuildAccumulationCoupling(Model.Case, Model.State, n, B);
      for (int u = 1; u <= size; ++u) {
        const double h = 1e-6 * std::max(std::fabs(states[n][u]), 1e-3);
        TVector up = states[n], down = states[n];
        up[u] += h;
        down[u] -= h;
        ExpectRowMatches([&](int e) { return EntryOf(B, u, e); }, ResidualOfStep(n + 1, states[n + 1], up),
                         ResidualOfStep(n + 1, states[n + 1], down), h, "B row " + std::to_string(u));
      }
    }
    StateVec = states[n];
    ComputeImplicitPhaseTrans(Model.Case, Model.State, arrays);
    TSparseMatrix D;
    BuildResidualParamDerivs(Model.Case, Model.State, n, states[n - 1], D);
    ASSERT_EQ(D.NRows, NParams);
    ASSERT_EQ(D.NCols, size);
    for (int r = 1; r <= NParams; ++r) {
      EXPECT_LE(D.RowStart[r] - D.RowStart[r - 1], 10) << "row " << r;  // a block and four neighbours
      stored += D.RowStart[r] - D.RowStart[r - 1];
      int i = 0, j = 0;
      BlockCoords(Model.Case, (r - 1) % NBlocks + 1, i, j);
      if (r > NBlocks && BlockActive[i][j] == 0) continue;  // a null block conducts at no permeability
      const double poro = PoroRef[i][j], kx = PermX[i][j], ky = PermY[i][j];
      const double h = 1e-6 * (r <= NBlocks ? poro : kx);
      MoveParameter(r, h);
      const TVector up = ResidualOfStep(n, states[n], states[n - 1]);
      MoveParameter(r, -2 * h);
      const TVector down = ResidualOfStep(n, states[n], states[n - 1]);
      PoroRef[i][j] = poro, PermX[i][j] = kx, PermY[i][j] = ky;
      MoveParameter(r, 0.0);
      ExpectRowMatches([&](int e) { return EntryOf(D, r, e); }, up, down, h, "D row " + std::to_string(r));
    }
  }
  EXPECT_GT(stored, NSteps * NParams);  // the comparison is not one of zeros
  ResetModelState();
}

}  // namespace
}  // namespace palvane
