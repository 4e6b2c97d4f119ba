#include "history/uAdjointMatrix.h"

#include <array>
#include <string>
#include <vector>

#include "core/BandLayout.h"
#include "core/Errors.h"
#include "core/uGlobalVariables.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "wells/uSourceTerm.h"

namespace palvane {

namespace {

// Delta t of step n, days (StepTimes[0] is 0, so step 1 takes StepTimes[1]).
double StepSize(int n) { return StepTimes[n] - StepTimes[n - 1]; }

void RequireStep(int n, int last, const char* what) {
  if (n < 1 || n > last || static_cast<int>(StepTimes.size()) <= last)
    throw TRunError(std::string(what) + ": time step " + std::to_string(n) + " is not between 1 and " +
                    std::to_string(last));
}

// Rows of POR: d(-alpha (phi b (1 - S) at n - phi b (1 - S) at n - 1))/dPoroRef for the oil
// equation of block k, and the same with b_w S for its water equation.
void SetPorosityRow(TMatrix& D, int r, int k, double alpha, const TVector& XOld) {
  const double p = StateVec[2 * k - 1], s = StateVec[2 * k];
  const double pOld = XOld[2 * k - 1], sOld = XOld[2 * k];
  const double oil = OilB(p) * PoroMultiplier(p), oilOld = OilB(pOld) * PoroMultiplier(pOld);
  const double water = WaterB(p) * PoroMultiplier(p), waterOld = WaterB(pOld) * PoroMultiplier(pOld);
  D[r][2 * k - 1] = -alpha * ((1.0 - s) * (oil - oilOld) - (s - sOld) * oilOld);
  D[r][2 * k] = -alpha * ((water - waterOld) * s + (s - sOld) * waterOld);
}

// A face of block k in one direction: the neighbour's block number, the upstream phase
// transmissibilities of the face and d ln(face transmissibility)/d(block k's permeability).
struct TPermFace {
  int Neighbour = 0;
  double OilTrans = 0.0, WaterTrans = 0.0, LogDeriv = 0.0;
};

// The faces of block (i, j) in direction dir (1 = x, 2 = y) that lie inside the grid, lower
// neighbour first; returns how many.
int PermFaces(int i, int j, int dir, std::array<TPermFace, 2>& faces) {
  const int k = BlockNumber(i, j);
  int count = 0;
  if (dir == 1) {
    if (i > 1)
      faces[count++] = {k - 1, TransOilX[i - 1][j], TransWaterX[i - 1][j], DLogTransXDPermX(i, j, -1)};
    if (i < Nx) faces[count++] = {k + 1, TransOilX[i][j], TransWaterX[i][j], DLogTransXDPermX(i, j, +1)};
  } else {
    if (j > 1)
      faces[count++] = {k - Nx, TransOilY[i][j - 1], TransWaterY[i][j - 1], DLogTransYDPermY(i, j, -1)};
    if (j < Ny) faces[count++] = {k + Nx, TransOilY[i][j], TransWaterY[i][j], DLogTransYDPermY(i, j, +1)};
  }
  return count;
}

// Adds to row r of D the derivative of the residual with respect to the permeability of block k in
// direction dir: the flux T (p_m - p_k) of each face of that direction changes by
// T dlnT/dk (p_m - p_k) in block k's equations and by the opposite in neighbour m's; the well
// term of a "BHP" well changes through its well index and enters with a minus sign.
void AddPermeabilityTerms(TMatrix& D, int r, int k, int dir, int n) {
  int i = 0, j = 0;
  BlockCoords(k, i, j);
  const double p = StateVec[2 * k - 1], s = StateVec[2 * k];
  std::array<TPermFace, 2> faces{};
  const int count = PermFaces(i, j, dir, faces);
  for (int f = 0; f < count; ++f) {
    const TPermFace& face = faces[f];
    const int m = face.Neighbour;
    const double g = face.LogDeriv * (StateVec[2 * m - 1] - p);
    D[r][2 * k - 1] += g * face.OilTrans;
    D[r][2 * k] += g * face.WaterTrans;
    D[r][2 * m - 1] += -g * face.OilTrans;
    D[r][2 * m] += -g * face.WaterTrans;
  }
  D[r][2 * k - 1] -= OilRateDPerm(i, j, n, s, p, dir);
  D[r][2 * k] -= WaterRateDPerm(i, j, n, s, p, dir);
}

}  // namespace

// The rate derivatives read each well's Target, which after the run holds the value in force at
// its end. Step n was simulated with the target of that step, which the history of the well's
// control records (OprHist for "OPR", BhpHist for "BHP", ...); it is put in place for the assembly
// and the final targets are restored afterwards.
void BuildAdjointJacobian(int n) {
  RequireStep(n, NSteps, "BuildAdjointJacobian");
  std::vector<double> finalTargets(Wells.size(), 0.0);
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    finalTargets[w] = well.Target;
    if (const TVector* history = ControlHistory(well, well.Control[n])) well.Target = (*history)[n];
  }
  DimMatrix(Jacobian, 2 * NBlocks, BandRowLength(ImplicitHalfWidth(Nx)));
  AssembleJacobianAt(StepSize(n), n, true);
  for (int w = 1; w <= NWells; ++w) Wells[w].Target = finalTargets[w];
}

// Acc_o = phi(p) b_o(p) (1 - S) and Acc_w = phi(p) b_w(p) S enter R^(n+1) as +alpha Acc(X^n).
void BuildAccumulationCoupling(int n, TMatrix& B) {
  RequireStep(n + 1, NSteps, "BuildAccumulationCoupling");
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
}

void BuildResidualParamDerivs(int n, const TVector& XOld, TMatrix& D) {
  RequireStep(n, NSteps, "BuildResidualParamDerivs");
  if (D.Rows() < NParams + 1 || D.Cols() < 2 * NBlocks + 1 || static_cast<int>(XOld.size()) < 2 * NBlocks + 1)
    throw TRunError("BuildResidualParamDerivs: the matrix or the old state is not sized for the model");
  const double alpha = BulkVolume / StepSize(n);
  int r0 = 0;
  if (ParamPor) {
    for (int k = 1; k <= NBlocks; ++k) SetPorosityRow(D, r0 + k, k, alpha, XOld);
    r0 += NBlocks;
  }
  if (ParamPermX) {
    for (int k = 1; k <= NBlocks; ++k) AddPermeabilityTerms(D, r0 + k, k, 1, n);
    r0 += NBlocks;
  }
  if (ParamPermY) {
    for (int k = 1; k <= NBlocks; ++k) AddPermeabilityTerms(D, r0 + k, k, 2, n);
    r0 += NBlocks;
  }
  if (ParamPermH) {
    for (int k = 1; k <= NBlocks; ++k) {
      AddPermeabilityTerms(D, r0 + k, k, 1, n);
      AddPermeabilityTerms(D, r0 + k, k, 2, n);
    }
  }
}

// The pair at which a count over j = 1..Ny (outer) and i = 1..Nx (inner) reaches k.
void BlockCoords(int k, int& i, int& j) {
  i = (k - 1) % Nx + 1;
  j = (k - 1) / Nx + 1;
}

double PoroMultiplier(double p) { return 1.0 - (PRefRock - p) * RockComp; }

// With equal block sizes TransX is proportional to the harmonic mean 2/(1/k1 + 1/k2), whose
// logarithmic derivative in k1 is k2/(k1 (k1 + k2)).
double DLogTransXDPermX(int i, int j, int d) {
  const double k1 = PermX[i][j], k2 = PermX[i + d][j];
  if (!(k1 > 0.0)) return 0.0;
  return k2 / (k1 * k1 + k2 * k1);
}

double DLogTransYDPermY(int i, int j, int d) {
  const double k1 = PermY[i][j], k2 = PermY[i][j + d];
  if (!(k1 > 0.0)) return 0.0;
  return k2 / (k1 * k1 + k2 * k1);
}

}  // namespace palvane
