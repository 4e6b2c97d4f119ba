#include "history/uAdjointMatrix.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/BandLayout.h"
#include "core/Errors.h"
#include "implicit/uIMPLICIT.h"
#include "input/uReadInputData.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "solvers/GridPattern.h"
#include "solvers/ImplicitBandSolve.h"
#include "solvers/SolverFactory.h"
#include "solvers/uSparLin.h"
#include "wells/uSourceTerm.h"

namespace palvane {

namespace {

// Delta t of step n, days (StepTimes[0] is 0, so step 1 takes StepTimes[1]).
double StepSize(const TState& st, int n) { return st.StepTimes[n] - st.StepTimes[n - 1]; }

void RequireStep(const TState& st, int n, int last, const char* what) {
  if (n < 1 || n > last || static_cast<int>(st.StepTimes.size()) <= last)
    throw TRunError(std::string(what) + ": time step " + std::to_string(n) + " is not between 1 and " +
                    std::to_string(last));
}

// Row r of POR: d(-alpha (phi b (1 - S) at n - phi b (1 - S) at n - 1))/dPoroRef for the oil
// equation of block k, and the same with b_w S for its water equation.
void AddPorosityRow(const TCase& c, const TState& st, TSparseMatrixBuilder& D, int r, int k, double alpha,
                    const TVector& XOld) {
  const double p = st.StateVec[2 * k - 1], s = st.StateVec[2 * k];
  const double pOld = XOld[2 * k - 1], sOld = XOld[2 * k];
  const double oil = OilB(c, p) * PoroMultiplier(c, p), oilOld = OilB(c, pOld) * PoroMultiplier(c, pOld);
  const double water = WaterB(c, p) * PoroMultiplier(c, p), waterOld = WaterB(c, pOld) * PoroMultiplier(c, pOld);
  D.Add(r, 2 * k - 1, -alpha * ((1.0 - s) * (oil - oilOld) - (s - sOld) * oilOld));
  D.Add(r, 2 * k, -alpha * ((water - waterOld) * s + (s - sOld) * waterOld));
}

// A face of block k in one direction: the neighbour's block number, the upstream phase
// transmissibilities of the face and d ln(face transmissibility)/d(block k's permeability).
struct TPermFace {
  int Neighbour = 0;
  double OilTrans = 0.0, WaterTrans = 0.0, LogDeriv = 0.0;
};

// The faces of block (i, j) in direction dir (1 = x, 2 = y) that lie inside the grid, lower
// neighbour first; returns how many.
int PermFaces(const TCase& c, const TState& st, int i, int j, int dir, std::array<TPermFace, 2>& faces) {
  const int k = BlockNumber(c, i, j);
  int count = 0;
  if (dir == 1) {
    if (i > 1)
      faces[count++] = {k - 1, st.TransOilX[i - 1][j], st.TransWaterX[i - 1][j],
                        DLogTransXDPermX(c, i, j, -1)};
    if (i < c.Nx)
      faces[count++] = {k + 1, st.TransOilX[i][j], st.TransWaterX[i][j], DLogTransXDPermX(c, i, j, +1)};
  } else {
    if (j > 1)
      faces[count++] = {k - c.Nx, st.TransOilY[i][j - 1], st.TransWaterY[i][j - 1],
                        DLogTransYDPermY(c, i, j, -1)};
    if (j < c.Ny)
      faces[count++] = {k + c.Nx, st.TransOilY[i][j], st.TransWaterY[i][j], DLogTransYDPermY(c, i, j, +1)};
  }
  return count;
}

// Adds to row r of D the derivative of the residual with respect to the permeability of block k in
// direction dir: the flux T (p_m - p_k) of each face of that direction changes by
// T dlnT/dk (p_m - p_k) in block k's equations and by the opposite in neighbour m's; the well
// term of a "BHP" well changes through its well index and enters with a minus sign.
void AddPermeabilityTerms(const TCase& c, const TState& st, TSparseMatrixBuilder& D, int r, int k, int dir,
                          int n) {
  int i = 0, j = 0;
  BlockCoords(c, k, i, j);
  const double p = st.StateVec[2 * k - 1], s = st.StateVec[2 * k];
  std::array<TPermFace, 2> faces{};
  const int count = PermFaces(c, st, i, j, dir, faces);
  for (int f = 0; f < count; ++f) {
    const TPermFace& face = faces[f];
    const int m = face.Neighbour;
    const double g = face.LogDeriv * (st.StateVec[2 * m - 1] - p);
    D.Add(r, 2 * k - 1, g * face.OilTrans);
    D.Add(r, 2 * k, g * face.WaterTrans);
    D.Add(r, 2 * m - 1, -g * face.OilTrans);
    D.Add(r, 2 * m, -g * face.WaterTrans);
  }
  D.Add(r, 2 * k - 1, -OilRateDPerm(c, st, i, j, n, s, p, dir));
  D.Add(r, 2 * k, -WaterRateDPerm(c, st, i, j, n, s, p, dir));
}

}  // namespace

TControlKind SolvedControlAt(const TWell& well, int n) {
  if (n >= 0 && n < static_cast<int>(well.SolvedControl.size()) &&
      well.SolvedControl[n] != TControlKind::kNone)
    return well.SolvedControl[n];
  return well.Control[n];
}

// The rate derivatives read each well's Control[n] and Target, which after the run hold the value
// in force at its end. Step n was solved with the target of that step, which the history of the
// well's control records (OprHist for "OPR", BhpHist for "BHP", ...).
TStepWellControls::TStepWellControls(const TCase& c, TState& st, int n)
    : wells_(st.Wells), nwells_(c.NWells), step_(n), controls_(wells_.size()), targets_(wells_.size(), 0.0) {
  for (int w = 1; w <= nwells_; ++w) {
    TWell& well = wells_[w];
    if (n < 0 || n >= static_cast<int>(well.Control.size())) continue;
    controls_[w] = well.Control[n];
    targets_[w] = well.Target;
    well.Control[n] = SolvedControlAt(well, n);
    if (const TVector* history = ControlHistory(well, well.Control[n])) well.Target = (*history)[n];
  }
}

TStepWellControls::~TStepWellControls() {
  for (int w = 1; w <= nwells_ && w < static_cast<int>(controls_.size()); ++w) {
    TWell& well = wells_[w];
    if (step_ < 0 || step_ >= static_cast<int>(well.Control.size())) continue;
    well.Control[step_] = controls_[w];
    well.Target = targets_[w];
  }
}

void BuildAdjointJacobian(const TCase& c, TState& st, TAssemblyArrays& arrays, int n) {
  RequireStep(st, n, st.NSteps, "BuildAdjointJacobian");
  const TStepWellControls controls(c, st, n);
  DimMatrix(st.Jacobian, 2 * c.NBlocks, BandRowLength(ImplicitHalfWidth(c.Nx)));
  AssembleJacobianAt(c, st, arrays, StepSize(st, n), n, true);
}

namespace {

// The iteration of the adjoint systems goes further than the Newton solves: the gradient of a
// parameter with a small effect is a small difference of large terms, and the Newton iteration
// itself corrects an inexact update while the sweep has nothing that corrects lambda.
TKrylovSettings AdjointKrylovSettings() {
  TKrylovSettings settings;
  settings.RelativeTolerance = 1e-12;
  settings.MaxIterations = 300;
  return settings;
}

}  // namespace

TAdjointSystem::TAdjointSystem(const TCase& c, TThreadPool* pool) : pool_(pool), sparse_(IsSparseSolver(c.LinSolver)) {
  if (!sparse_) return;
  jacobian_ = GridBlockPattern(c.Nx, c.Ny);
  solver_ = MakeBlockSolver(c.LinSolver, AdjointKrylovSettings(), pool);
  solver_->Analyse(jacobian_);
  b_.assign(2 * static_cast<std::size_t>(c.NBlocks), 0.0);
  x_ = b_;
}

void TAdjointSystem::Assemble(const TCase& c, TState& st, int n) {
  step_ = n;
  if (!sparse_) {
    BuildAdjointJacobian(c, st, Assembly, n);
    return;
  }
  RequireStep(st, n, st.NSteps, "TAdjointSystem::Assemble");
  const TStepWellControls controls(c, st, n);
  AssembleBlockJacobianAt(c, st, Assembly, StepSize(st, n), n, false, jacobian_, pool_);
}

// The band solvers overwrite what they are given: the band drivers take copies of rhs.
void TAdjointSystem::Solve(const TCase& c, TState& st, const TVector& rhs, TVector& lambda) {
  const std::size_t size = 2 * static_cast<std::size_t>(c.NBlocks);
  if (!sparse_) {
    TVector b(rhs.begin(), rhs.begin() + static_cast<std::ptrdiff_t>(size) + 1);
    if (c.LinSolver == TSolverKind::kSparlin) {
      st.NewtonRhs = b;
      SolveNewtonSparse(c, st);
      CopyVectorRange(lambda, st.NewtonRhs, 1, static_cast<int>(size));
      DimVector(st.NewtonRhs, -1);
    } else {
      SolveAdjointBand(c, st, band_, b, lambda);
    }
    return;
  }
  std::copy(rhs.begin() + 1, rhs.begin() + static_cast<std::ptrdiff_t>(size) + 1, b_.begin());
  std::fill(x_.begin(), x_.end(), 0.0);
  const TLinearSolveStatus status = solver_->Solve(jacobian_, b_, x_, true);
  if (!status.Converged)
    throw TRunError("the adjoint system of time step " + std::to_string(step_) + " could not be solved (" +
                    SolverWord(c.LinSolver) + ": " + status.Reason + ")");
  std::copy(x_.begin(), x_.end(), lambda.begin() + 1);
}

// Acc_o = phi(p) b_o(p) (1 - S) and Acc_w = phi(p) b_w(p) S enter R^(n+1) as +alpha Acc(X^n).
void BuildAccumulationCoupling(const TCase& c, const TState& st, int n, TBlockDiagonal& B) {
  RequireStep(st, n + 1, st.NSteps, "BuildAccumulationCoupling");
  B.NBlocks = c.NBlocks;
  B.Values.assign(4 * static_cast<std::size_t>(c.NBlocks), 0.0);
  const double alpha = c.BulkVolume / StepSize(st, n + 1);
  for (int k = 1; k <= c.NBlocks; ++k) {
    int i = 0, j = 0;
    BlockCoords(c, k, i, j);
    const double p = st.StateVec[2 * k - 1], s = st.StateVec[2 * k];
    const double bo = OilB(c, p), bw = WaterB(c, p);
    const double phi = PorosityAt(c, i, j, p), dPhi = c.RockComp * c.PoroRef[i][j];
    double* b = &B.Values[4 * static_cast<std::size_t>(k - 1)];
    b[0] = alpha * (1.0 - s) * (bo * dPhi + phi * c.OilBDeriv);
    b[1] = alpha * s * (bw * dPhi + phi * c.WaterBDeriv);
    b[2] = -alpha * phi * bo;
    b[3] = alpha * phi * bw;
  }
}

void BuildResidualParamDerivs(const TCase& c, TState& st, int n, const TVector& XOld, TSparseMatrix& D) {
  RequireStep(st, n, st.NSteps, "BuildResidualParamDerivs");
  if (static_cast<int>(XOld.size()) < 2 * c.NBlocks + 1)
    throw TRunError("BuildResidualParamDerivs: the old state is not sized for the model");
  const TStepWellControls controls(c, st, n);
  TSparseMatrixBuilder d(c.NParams, 2 * c.NBlocks);
  const double alpha = c.BulkVolume / StepSize(st, n);
  int r0 = 0;
  if (c.ParamPor) {
    for (int k = 1; k <= c.NBlocks; ++k) AddPorosityRow(c, st, d, r0 + k, k, alpha, XOld);
    r0 += c.NBlocks;
  }
  if (c.ParamPermX) {
    for (int k = 1; k <= c.NBlocks; ++k) AddPermeabilityTerms(c, st, d, r0 + k, k, 1, n);
    r0 += c.NBlocks;
  }
  if (c.ParamPermY) {
    for (int k = 1; k <= c.NBlocks; ++k) AddPermeabilityTerms(c, st, d, r0 + k, k, 2, n);
    r0 += c.NBlocks;
  }
  if (c.ParamPermH) {
    for (int k = 1; k <= c.NBlocks; ++k) {
      AddPermeabilityTerms(c, st, d, r0 + k, k, 1, n);
      AddPermeabilityTerms(c, st, d, r0 + k, k, 2, n);
    }
  }
  D = d.Finish();
}

// The pair at which a count over j = 1..Ny (outer) and i = 1..Nx (inner) reaches k.
void BlockCoords(const TCase& c, int k, int& i, int& j) {
  i = (k - 1) % c.Nx + 1;
  j = (k - 1) / c.Nx + 1;
}

double PoroMultiplier(const TCase& c, double p) { return 1.0 - (c.PRefRock - p) * c.RockComp; }

// With equal block sizes TransX is proportional to the harmonic mean 2/(1/k1 + 1/k2), whose
// logarithmic derivative in k1 is k2/(k1 (k1 + k2)).
double DLogTransXDPermX(const TCase& c, int i, int j, int d) {
  const double k1 = c.PermX[i][j], k2 = c.PermX[i + d][j];
  if (!(k1 > 0.0)) return 0.0;
  return k2 / (k1 * k1 + k2 * k1);
}

double DLogTransYDPermY(const TCase& c, int i, int j, int d) {
  const double k1 = c.PermY[i][j], k2 = c.PermY[i][j + d];
  if (!(k1 > 0.0)) return 0.0;
  return k2 / (k1 * k1 + k2 * k1);
}

}  // namespace palvane
