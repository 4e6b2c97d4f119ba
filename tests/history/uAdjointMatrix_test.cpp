// The sparse derivative matrices of the backward sweep against the full matrices that held the same
// derivatives before: every entry of B (coupling of step n + 1 to step n) and of D (dR/dm) at every
// step of the gradient deck, with every parameter kind selected. The full matrices are built here,
// in the test only, from the formulas of the residual, one entry at a time.
#include "history/uAdjointMatrix.h"

#include <gtest/gtest.h>

#include <string>

#include "HistoryModel.h"
#include "TestSupport.h"
#include "core/uGlobalVariables.h"
#include "history/uAdjointFiles.h"
#include "implicit/uIMPLICIT.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/uSourceTerm.h"

namespace palvane {
namespace {

double StepSize(int n) { return StepTimes[n] - StepTimes[n - 1]; }

// B as a full (2 NBlocks + 1)^2 matrix, row = unknown of step n, column = equation of step n + 1.
TMatrix DenseCoupling(int n) {
  TMatrix B;
  DimMatrix(B, 2 * NBlocks, 2 * NBlocks);
  const double alpha = BulkVolume / StepSize(n + 1);
  for (int k = 1; k <= NBlocks; ++k) {
    int i = 0, j = 0;
    BlockCoords(k, i, j);
    const double p = StateVec[2 * k - 1], s = StateVec[2 * k];
    const double bo = OilB(p), bw = WaterB(p);
    const double phi = PorosityAt(i, j, p), dPhi = RockComp * PoroRef[i][j];
    B[2 * k - 1][2 * k - 1] = alpha * (1.0 - s) * (bo * dPhi + phi * OilBDeriv);
    B[2 * k - 1][2 * k] = alpha * s * (bw * dPhi + phi * WaterBDeriv);
    B[2 * k][2 * k - 1] = -alpha * phi * bo;
    B[2 * k][2 * k] = alpha * phi * bw;
  }
  return B;
}

// The permeability terms of row r in direction dir: each face's flux change T dlnT/dk (p_m - p_k)
// in both blocks' equations, and the "BHP" well term with a minus sign.
void AddDensePermTerms(TMatrix& D, int r, int k, int dir, int n) {
  int i = 0, j = 0;
  BlockCoords(k, i, j);
  const double p = StateVec[2 * k - 1], s = StateVec[2 * k];
  const auto face = [&](int m, double oilTrans, double waterTrans, double logDeriv) {
    const double g = logDeriv * (StateVec[2 * m - 1] - p);
    D[r][2 * k - 1] += g * oilTrans;
    D[r][2 * k] += g * waterTrans;
    D[r][2 * m - 1] += -g * oilTrans;
    D[r][2 * m] += -g * waterTrans;
  };
  if (dir == 1) {
    if (i > 1) face(k - 1, TransOilX[i - 1][j], TransWaterX[i - 1][j], DLogTransXDPermX(i, j, -1));
    if (i < Nx) face(k + 1, TransOilX[i][j], TransWaterX[i][j], DLogTransXDPermX(i, j, +1));
  } else {
    if (j > 1) face(k - Nx, TransOilY[i][j - 1], TransWaterY[i][j - 1], DLogTransYDPermY(i, j, -1));
    if (j < Ny) face(k + Nx, TransOilY[i][j], TransWaterY[i][j], DLogTransYDPermY(i, j, +1));
  }
  D[r][2 * k - 1] -= OilRateDPerm(i, j, n, s, p, dir);
  D[r][2 * k] -= WaterRateDPerm(i, j, n, s, p, dir);
}

// D as a full NParams x 2 NBlocks matrix, with the controls of step n in place.
TMatrix DenseParamDerivs(int n, const TVector& XOld) {
  const TStepWellControls controls(n);
  TMatrix D;
  DimMatrix(D, NParams, 2 * NBlocks);
  const double alpha = BulkVolume / StepSize(n);
  int r0 = 0;
  if (ParamPor) {
    for (int k = 1; k <= NBlocks; ++k) {
      const double p = StateVec[2 * k - 1], s = StateVec[2 * k];
      const double pOld = XOld[2 * k - 1], sOld = XOld[2 * k];
      const double oil = OilB(p) * PoroMultiplier(p), oilOld = OilB(pOld) * PoroMultiplier(pOld);
      const double water = WaterB(p) * PoroMultiplier(p), waterOld = WaterB(pOld) * PoroMultiplier(pOld);
      D[k][2 * k - 1] = -alpha * ((1.0 - s) * (oil - oilOld) - (s - sOld) * oilOld);
      D[k][2 * k] = -alpha * ((water - waterOld) * s + (s - sOld) * waterOld);
    }
    r0 += NBlocks;
  }
  for (const int dir : {1, 2}) {
    if (!(dir == 1 ? ParamPermX : ParamPermY)) continue;
    for (int k = 1; k <= NBlocks; ++k) AddDensePermTerms(D, r0 + k, k, dir, n);
    r0 += NBlocks;
  }
  if (ParamPermH)
    for (int k = 1; k <= NBlocks; ++k) {
      AddDensePermTerms(D, r0 + k, k, 1, n);
      AddDensePermTerms(D, r0 + k, k, 2, n);
    }
  return D;
}

// Entry (r, c) of a sparse matrix, 0 where nothing is stored.
double EntryOf(const TSparseMatrix& A, int r, int c) {
  for (int e = A.RowStart[r - 1]; e < A.RowStart[r]; ++e)
    if (A.Col[e] == c) return A.Values[e];
  return 0.0;
}

double EntryOf(const TBlockDiagonal& B, int r, int c) {
  const int k = (r + 1) / 2;
  if ((c + 1) / 2 != k) return 0.0;
  return B.Values[4 * static_cast<std::size_t>(k - 1) + 2 * ((r + 1) % 2) + (c + 1) % 2];
}

TEST(SparseAdjointMatrices, EqualTheFullMatricesEntryByEntryAtEveryStep) {
  test::TScratchDir dir("palvane-sparse-adjoint");
  test::TSilentConsole silence;
  test::WriteTextFile(dir.File("grad.dat"), test::GradientDeck());
  test::WriteTextFile(dir.File("grad.obs"), "0\n1.0\n1\nP1 BHP\n1\nTIME 10\n1 2700 10\n");
  test::RunForwardModel(dir.File("grad.dat"));
  ASSERT_EQ(NParams, 4 * NBlocks);
  ASSERT_GT(NSteps, 3);
  const int size = 2 * NBlocks;
  TVector XOld;
  DimVector(StateVec, size);
  DimVector(XOld, size);
  int nonzeroD = 0;
  for (int n = 1; n <= NSteps; ++n) {
    SCOPED_TRACE("step " + std::to_string(n));
    ReadStateFile(n, StateVec);
    ReadStateFile(n - 1, XOld);
    ComputeImplicitPhaseTrans();
    if (n < NSteps) {
      TBlockDiagonal B;
      BuildAccumulationCoupling(n, B);
      const TMatrix dense = DenseCoupling(n);
      ASSERT_EQ(B.NBlocks, NBlocks);
      for (int r = 1; r <= size; ++r)
        for (int c = 1; c <= size; ++c) ASSERT_EQ(EntryOf(B, r, c), dense[r][c]) << r << ", " << c;
    }
    TSparseMatrix D;
    BuildResidualParamDerivs(n, XOld, D);
    const TMatrix dense = DenseParamDerivs(n, XOld);
    ASSERT_EQ(D.NRows, NParams);
    ASSERT_EQ(D.NCols, size);
    for (int r = 1; r <= NParams; ++r) {
      EXPECT_LE(D.RowStart[r] - D.RowStart[r - 1], 10) << "row " << r;  // a block and four neighbours
      for (int c = 1; c <= size; ++c) {
        ASSERT_EQ(EntryOf(D, r, c), dense[r][c]) << r << ", " << c;
        nonzeroD += dense[r][c] != 0.0;
      }
    }
  }
  EXPECT_GT(nonzeroD, NSteps * NParams);  // the comparison is not one of zeros
  ResetModelState();
}

}  // namespace
}  // namespace palvane
