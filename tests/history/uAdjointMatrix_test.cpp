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
TVector ResidualOfStep(const TCase& c, TState& st, int n, const TVector& X, const TVector& XOld) {
  const int savedSteps = st.NSteps;
  const double savedDt = st.Dt;
  const TStepWellControls controls(c, st, n);
  st.NSteps = n;
  st.Dt = st.StepTimes[n] - st.StepTimes[n - 1];
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int k = BlockNumber(c, i, j);
      const double p = XOld[2 * k - 1];
      st.WaterSat[i][j] = XOld[2 * k];
      st.Poro[i][j] = PorosityAt(c, i, j, p);
      st.BOil[i][j] = OilB(c, p);
      st.BWater[i][j] = WaterB(c, p);
    }
  st.StateVec = X;
  TAssemblyArrays arrays;
  ComputeImplicitPhaseTrans(c, st, arrays);
  DimVector(st.NewtonRhs, 2 * c.NBlocks);
  ComputeResidual(c, st);
  TVector residual(st.NewtonRhs.size(), 0.0);
  for (std::size_t e = 1; e < residual.size(); ++e) residual[e] = -st.NewtonRhs[e];
  st.NSteps = savedSteps;
  st.Dt = savedDt;
  return residual;
}

// The model quantity behind parameter r (POR, PERMX, PERMY, PERMH by block) moved by delta, with the
// transmissibilities and well indices rebuilt (the multipliers, released once the transmissibilities
// are built, are those of the deck: 1).
void MoveParameter(TCase& c, TState& st, int r, double delta) {
  int i = 0, j = 0;
  BlockCoords(c, (r - 1) % c.NBlocks + 1, i, j);
  const int kind = (r - 1) / c.NBlocks;
  if (kind == 0) c.PoroRef[i][j] += delta;
  if (kind == 1 || kind == 3) c.PermX[i][j] += delta;
  if (kind == 2 || kind == 3) c.PermY[i][j] += delta;
  for (TMatrix* multiplier : {&c.MultX, &c.MultY}) {
    DimMatrix(*multiplier, c.Nx, c.Ny);
    for (int b = 1; b <= c.Nx; ++b)
      for (int d = 1; d <= c.Ny; ++d) (*multiplier)[b][d] = 1.0;
  }
  ComputeWellIndex(c);
  // The residual reads the well indices of the state's wells.
  for (int w = 1; w <= c.NWells; ++w) st.Wells[w].WI = c.Wells[w].WI;
  ComputeTransmissibility(c);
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
  TCase c;
  TState st;
  TRunFiles files;
  test::TScratchDir dir("palvane-sparse-adjoint");
  test::TSilentConsole silence;
  test::WriteTextFile(dir.File("grad.dat"), test::GradientDeck());
  test::WriteTextFile(dir.File("grad.obs"), "0\n1.0\n1\nP1 BHP\n1\nTIME 10\n1 2700 10\n");
  test::RunForwardModel(c, st, files, dir.File("grad.dat"));
  ASSERT_EQ(c.NParams, 4 * c.NBlocks);
  ASSERT_GT(st.NSteps, 3);
  const int size = 2 * c.NBlocks;
  std::vector<TVector> states(static_cast<std::size_t>(st.NSteps) + 1, TVector(size + 1, 0.0));
  for (int n = 0; n <= st.NSteps; ++n) ReadStateFile(c, n, states[n]);

  int stored = 0;
  TAssemblyArrays arrays;
  for (int n = 1; n <= st.NSteps; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    if (n < st.NSteps) {  // B of step n: the residual of step n + 1 against the state of step n
      st.StateVec = states[n];
      ComputeImplicitPhaseTrans(c, st, arrays);
      TBlockDiagonal B;
      BuildAccumulationCoupling(c, st, n, B);
      for (int u = 1; u <= size; ++u) {
        const double h = 1e-6 * std::max(std::fabs(states[n][u]), 1e-3);
        TVector up = states[n], down = states[n];
        up[u] += h;
        down[u] -= h;
        ExpectRowMatches([&](int e) { return EntryOf(B, u, e); }, ResidualOfStep(c, st, n + 1, states[n + 1], up),
                         ResidualOfStep(c, st, n + 1, states[n + 1], down), h, "B row " + std::to_string(u));
      }
    }
    st.StateVec = states[n];
    ComputeImplicitPhaseTrans(c, st, arrays);
    TSparseMatrix D;
    BuildResidualParamDerivs(c, st, n, states[n - 1], D);
    ASSERT_EQ(D.NRows, c.NParams);
    ASSERT_EQ(D.NCols, size);
    for (int r = 1; r <= c.NParams; ++r) {
      EXPECT_LE(D.RowStart[r] - D.RowStart[r - 1], 10) << "row " << r;  // a block and four neighbours
      stored += D.RowStart[r] - D.RowStart[r - 1];
      int i = 0, j = 0;
      BlockCoords(c, (r - 1) % c.NBlocks + 1, i, j);
      if (r > c.NBlocks && c.BlockActive[i][j] == 0) continue;  // a null block conducts at no permeability
      const double poro = c.PoroRef[i][j], kx = c.PermX[i][j], ky = c.PermY[i][j];
      const double h = 1e-6 * (r <= c.NBlocks ? poro : kx);
      MoveParameter(c, st, r, h);
      const TVector up = ResidualOfStep(c, st, n, states[n], states[n - 1]);
      MoveParameter(c, st, r, -2 * h);
      const TVector down = ResidualOfStep(c, st, n, states[n], states[n - 1]);
      c.PoroRef[i][j] = poro, c.PermX[i][j] = kx, c.PermY[i][j] = ky;
      MoveParameter(c, st, r, 0.0);
      ExpectRowMatches([&](int e) { return EntryOf(D, r, e); }, up, down, h, "D row " + std::to_string(r));
    }
  }
  EXPECT_GT(stored, st.NSteps * c.NParams);  // the comparison is not one of zeros
}

}  // namespace
}  // namespace palvane
