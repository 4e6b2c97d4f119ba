#include "implicit/uIMPLICIT.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/BandLayout.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "implicit/NewtonLinearSystem.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "solvers/GridPattern.h"
#include "stepping/LinearSolveTally.h"
#include "stepping/uMassBalance.h"
#include "stepping/uTimeStepSize.h"
#include "wells/uSourceTerm.h"
#include "wells/uUpdateVariables.h"

namespace palvane {

namespace {

// StateVec index of the pressure of block (i, j); its water saturation follows at +1.
int PressureIndex(int i, int j) { return 2 * BlockNumber(i, j) - 1; }

// One internal face of a block, seen from that block: the StateVec offset from the block's
// pressure to the neighbour's pressure, the face transmissibility and the upstream-weighted phase
// transmissibilities (transmissibility x kr b / mu of the upstream block).
struct TFace {
  int Offset = 0;
  double Trans = 0.0, OilTrans = 0.0, WaterTrans = 0.0;
};

// The faces of block (i, j) that lie inside the grid, in the order W, E, S', N; returns how many.
int BlockFaces(int i, int j, std::array<TFace, 4>& faces) {
  int count = 0;
  if (i > 1) faces[count++] = {-2, TransX[i - 1][j], TransOilX[i - 1][j], TransWaterX[i - 1][j]};
  if (i < Nx) faces[count++] = {+2, TransX[i][j], TransOilX[i][j], TransWaterX[i][j]};
  if (j > 1) faces[count++] = {-2 * Nx, TransY[i][j - 1], TransOilY[i][j - 1], TransWaterY[i][j - 1]};
  if (j < Ny) faces[count++] = {+2 * Nx, TransY[i][j], TransOilY[i][j], TransWaterY[i][j]};
  return count;
}

// Oil and water mobility b kr / mu of the block whose pressure is StateVec[k], in
// std vol / (res vol cp).
double OilMobility(int k) { return OilRelPerm(StateVec[k + 1]) * OilB(StateVec[k]) / OilVisc; }
double WaterMobility(int k) { return WaterRelPerm(StateVec[k + 1]) * WaterB(StateVec[k]) / WaterVisc; }

// True when the block at StateVec[k] is upstream of its neighbour at StateVec[k + offset]
// (equal pressures count as upstream, which is harmless: the derivative terms are multiplied by
// the pressure difference). A neighbour outside StateVec means there is no face.
bool IsUpstreamOf(int offset, int k) {
  const int neighbour = k + offset;
  if (k < 1 || k + 1 >= static_cast<int>(StateVec.size())) return false;
  if (neighbour < 1 || neighbour >= static_cast<int>(StateVec.size())) return false;
  return !(StateVec[neighbour] > StateVec[k]);
}

// The mobility derivatives of the block whose pressure is StateVec[k], whether or not it is
// upstream of a face (units as in the header).
double OilMobDpAt(int k) { return OilRelPerm(StateVec[k + 1]) * OilBStd * OilComp / OilVisc; }
double OilMobDSwAt(int k) { return OilRelPermDeriv(StateVec[k + 1]) * OilB(StateVec[k]) / OilVisc; }
double WaterMobDpAt(int k) { return WaterRelPerm(StateVec[k + 1]) * WaterBStd * WaterComp / WaterVisc; }
double WaterMobDSwAt(int k) { return WaterRelPermDeriv(StateVec[k + 1]) * WaterB(StateVec[k]) / WaterVisc; }

// The four mobility derivatives of one block, taken once per assembly: every face of the block
// and of its neighbours uses them, and each costs a few powers.
struct TMobilityDerivatives {
  double OilDp = 0.0, OilDSw = 0.0, WaterDp = 0.0, WaterDSw = 0.0;
};

// The derivatives of every block at StateVec, by block number (entry 0 unused); the array is kept
// from one assembly to the next.
const std::vector<TMobilityDerivatives>& MobilityDerivativesOfBlocks() {
  static std::vector<TMobilityDerivatives> blocks;
  blocks.resize(static_cast<std::size_t>(NBlocks) + 1);
  for (int n = 1; n <= NBlocks; ++n) {
    const int k = 2 * n - 1;
    blocks[static_cast<std::size_t>(n)] = {OilMobDpAt(k), OilMobDSwAt(k), WaterMobDpAt(k), WaterMobDSwAt(k)};
  }
  return blocks;
}

// The oil and water mobilities of every block at StateVec, by StateVec index of its pressure
// (entry 2n - 1 for block n): each block's are taken once, then used by each of its faces.
struct TBlockMobilities {
  std::vector<double> Oil, Water;
};

// Kept from one Newton iteration to the next, so that the arrays are not allocated again.
TBlockMobilities& MobilitiesAtState() {
  static TBlockMobilities mobilities;
  const std::size_t size = 2 * static_cast<std::size_t>(NBlocks) + 1;
  mobilities.Oil.resize(size);
  mobilities.Water.resize(size);
  for (int k = 1; k < static_cast<int>(size); k += 2) {
    mobilities.Oil[static_cast<std::size_t>(k)] = OilMobility(k);
    mobilities.Water[static_cast<std::size_t>(k)] = WaterMobility(k);
  }
  return mobilities;
}

// Sets the upstream phase transmissibilities of one face between the blocks whose pressures sit
// at StateVec[a] and StateVec[b] (b the higher-numbered block, upstream on a tie).
void SetFacePhaseTrans(const TBlockMobilities& mobilities, int a, int b, double trans, double& oilTrans,
                       double& waterTrans) {
  const std::size_t up = static_cast<std::size_t>((StateVec[b] >= StateVec[a]) ? b : a);
  oilTrans = mobilities.Oil[up] * trans;
  waterTrans = mobilities.Water[up] * trans;
}

// Raises a run error when `v` cannot hold entries 1..2*NBlocks.
void RequireStateSized(const TVector& v, const char* name) {
  if (static_cast<int>(v.size()) < 2 * NBlocks + 1)
    throw TRunError(std::string(name) + " is not sized for the " + std::to_string(NBlocks) + " blocks");
}

// Where entry (row r, unknown c) of the Jacobian goes in band storage, plain or transposed.
class TBandWriter {
 public:
  explicit TBandWriter(bool transposed)
      : transposed_(transposed), diagonal_(BandDiagonalColumn(ImplicitHalfWidth(Nx))) {}
  void Put(int r, int c, double value) const {
    if (transposed_) {
      Jacobian[static_cast<std::size_t>(c)][static_cast<std::size_t>(r - c + diagonal_)] = value;
    } else {
      Jacobian[static_cast<std::size_t>(r)][static_cast<std::size_t>(c - r + diagonal_)] = value;
    }
  }

 private:
  bool transposed_;
  int diagonal_;
};

// Where the entries of one block pair go in the 2 x 2 block matrix of the grid pattern: block row
// (r - 1) / 2, block column (c - 1) / 2 for the oil equation r and the pressure unknown c, found
// once for the four entries (pp, ps, sp, ss); transposed, the pair (c, r) takes them as
// (pp, sp, ps, ss).
class TBlockWriter {
 public:
  TBlockWriter(TBlockCsrMatrix& a, bool transposed) : a_(a), transposed_(transposed) {}
  void PutBlock(int r, int c, double pp, double ps, double sp, double ss) {
    const int row = (r - 1) / 2;
    const int col = (c - 1) / 2;
    double* block = &a_.Values[4 * static_cast<std::size_t>(transposed_ ? BlockPosition(a_, col, row)
                                                                          : BlockPosition(a_, row, col))];
    block[0] = pp;
    block[1] = transposed_ ? sp : ps;
    block[2] = transposed_ ? ps : sp;
    block[3] = ss;
  }

 private:
  TBlockCsrMatrix& a_;
  bool transposed_;
};

// The four entries of the unknowns c, c + 1 (c a pressure unknown) in the equations r, r + 1 (r the
// oil equation): in one piece where the writer takes a whole block, else entry by entry.
template <class TWriter>
void PutBlock(TWriter& writer, int r, int c, double pp, double ps, double sp, double ss) {
  if constexpr (requires { writer.PutBlock(r, c, pp, ps, sp, ss); }) {
    writer.PutBlock(r, c, pp, ps, sp, ss);
  } else {
    writer.Put(r, c, pp);
    writer.Put(r, c + 1, ps);
    writer.Put(r + 1, c, sp);
    writer.Put(r + 1, c + 1, ss);
  }
}

// Writes d(residual)/d(unknowns) of every block through writer.Put(row, unknown, value), each
// position once. A face term lambda (p_m - p) contributes -lambda to the block's pressure and
// +lambda to the neighbour's, plus, through whichever of the two is upstream, the derivative of its
// mobility times T (p_m - p). The accumulation contributes the derivatives of phi(p) b(p) at fixed
// start-of-step values, the wells the rate derivatives of `wells`.
template <class TWriter>
void WriteJacobian(double dt, const TBlockWellRates& wells, TWriter& writer) {
  RequireStateSized(StateVec, "StateVec");
  const double v = BulkVolume / dt;
  const std::vector<TMobilityDerivatives>& derivatives = MobilityDerivativesOfBlocks();
  std::array<TFace, 4> faces{};
  // Blocks in their numbering, i running fastest, so that the rows of the matrix and the state
  // are written and read in order (the grid maps, j running fastest, are the smaller stream); each
  // entry is written once whatever the order.
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      const int o = PressureIndex(i, j);  // oil row, pressure unknown
      const int w = o + 1;                // water row, saturation unknown
      const TMobilityDerivatives& own = derivatives[static_cast<std::size_t>(BlockNumber(i, j))];
      const double p = StateVec[o];
      const double s = StateVec[w];
      const double phi = PorosityAt(i, j, p);
      const double dPhi = PoroRef[i][j] * RockComp;
      const int count = BlockFaces(i, j, faces);

      double oilDp = 0.0, oilDs = 0.0, waterDp = 0.0, waterDs = 0.0;
      for (int f = 0; f < count; ++f) {
        const TFace& face = faces[f];
        const int m = o + face.Offset;  // neighbour's pressure
        const double tdp = face.Trans * (StateVec[m] - p);
        // The derivatives of the upstream block only, as DOilMobDp and its kin give them.
        const TMobilityDerivatives none;
        const TMobilityDerivatives& up = IsUpstreamOf(face.Offset, o) ? own : none;
        const TMobilityDerivatives& upNeighbour =
            IsUpstreamOf(-face.Offset, m) ? derivatives[static_cast<std::size_t>((m + 1) / 2)] : none;
        oilDp += up.OilDp * tdp - face.OilTrans;
        oilDs += up.OilDSw * tdp;
        waterDp += up.WaterDp * tdp - face.WaterTrans;
        waterDs += up.WaterDSw * tdp;

        PutBlock(writer, o, m, upNeighbour.OilDp * tdp + face.OilTrans, upNeighbour.OilDSw * tdp,
                 upNeighbour.WaterDp * tdp + face.WaterTrans, upNeighbour.WaterDSw * tdp);
      }

      if (const TWellRates* rates = wells.Of(BlockNumber(i, j))) {
        oilDp -= rates->OilDp;
        oilDs -= rates->OilDSw;
        waterDp -= rates->WaterDp;
        waterDs -= rates->WaterDSw;
      }
      const double bo = OilB(p);
      const double bw = WaterB(p);
      PutBlock(writer, o, o, oilDp - v * (1.0 - s) * (phi * OilBDeriv + bo * dPhi), oilDs + v * phi * bo,
               waterDp - v * s * (phi * WaterBDeriv + bw * dPhi), waterDs - v * phi * bw);
    }
  }
}

}  // namespace

void ComputeImplicitPhaseTrans() {
  RequireStateSized(StateVec, "StateVec");
  const TBlockMobilities& mobilities = MobilitiesAtState();
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i < Nx; ++i) {
      SetFacePhaseTrans(mobilities, PressureIndex(i, j), PressureIndex(i + 1, j), TransX[i][j], TransOilX[i][j],
                        TransWaterX[i][j]);
    }
  }
  for (int j = 1; j < Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      SetFacePhaseTrans(mobilities, PressureIndex(i, j), PressureIndex(i, j + 1), TransY[i][j], TransOilY[i][j],
                        TransWaterY[i][j]);
    }
  }
}

// Residual of block n: R = sum over faces of lambda (p_neighbour - p) - well rate - accumulation,
// in standard volumes per day; NewtonRhs holds -R so that Jacobian * delta = NewtonRhs.
void ComputeResidual() { ComputeResidual(WellRatesAtState(NSteps)); }

void ComputeResidual(const TBlockWellRates& wells) {
  RequireStateSized(StateVec, "StateVec");
  RequireStateSized(NewtonRhs, "NewtonRhs");
  const double v = BulkVolume / Dt;
  std::array<TFace, 4> faces{};
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      const int o = PressureIndex(i, j);
      const double p = StateVec[o];
      const double s = StateVec[o + 1];
      const double phi = PorosityAt(i, j, p);
      const double phiOld = Poro[i][j];
      const int count = BlockFaces(i, j, faces);

      double oilFlux = 0.0;
      double waterFlux = 0.0;
      for (int f = 0; f < count; ++f) {
        const double dp = StateVec[o + faces[f].Offset] - p;
        oilFlux += faces[f].OilTrans * dp;
        waterFlux += faces[f].WaterTrans * dp;
      }
      if (const TWellRates* rates = wells.Of(BlockNumber(i, j))) {
        oilFlux -= rates->Oil;
        waterFlux -= rates->Water;
      }

      const double oilOld = phiOld * BOil[i][j];
      const double oilAccumulation = v * ((1.0 - s) * (phi * OilB(p) - oilOld) - oilOld * (s - WaterSat[i][j]));
      NewtonRhs[o] = -(oilFlux - oilAccumulation);

      const double waterOld = phiOld * BWater[i][j];
      const double waterAccumulation = v * ((phi * WaterB(p) - waterOld) * s + waterOld * (s - WaterSat[i][j]));
      NewtonRhs[o + 1] = -(waterFlux - waterAccumulation);
    }
  }
}

TBlockWellRates WellRatesAtState(int wellStep) {
  RequireStateSized(StateVec, "StateVec");
  return TBlockWellRates(wellStep, StateVec);
}

void AssembleJacobian(double dt) { AssembleJacobianAt(dt, NSteps, false); }

void AssembleJacobianAt(double dt, int wellStep, bool transposed) {
  AssembleJacobianAt(dt, WellRatesAtState(wellStep), transposed);
}

void AssembleJacobianAt(double dt, const TBlockWellRates& wells, bool transposed) {
  RequireStateSized(StateVec, "StateVec");
  if (Jacobian.Rows() < 2 * NBlocks + 1 || Jacobian.Cols() < BandRowLength(ImplicitHalfWidth(Nx)) + 1)
    throw TRunError("Jacobian is not sized for the band of the " + std::to_string(NBlocks) + " blocks");
  TBandWriter band(transposed);
  WriteJacobian(dt, wells, band);
}

void AssembleBlockJacobianAt(double dt, int wellStep, bool transposed, TBlockCsrMatrix& a) {
  AssembleBlockJacobianAt(dt, WellRatesAtState(wellStep), transposed, a);
}

void AssembleBlockJacobianAt(double dt, const TBlockWellRates& wells, bool transposed, TBlockCsrMatrix& a) {
  if (a.NBlockRows != NBlocks || a.RowStart.size() != static_cast<std::size_t>(NBlocks) + 1 ||
      a.Values.size() != 4 * a.Col.size())
    throw TRunError("the sparse Jacobian is not sized for the " + std::to_string(NBlocks) + " blocks");
  std::fill(a.Values.begin(), a.Values.end(), 0.0);
  TBlockWriter block(a, transposed);
  WriteJacobian(dt, wells, block);
}

void AssembleCrossBandJacobian(double dt, TCrossBand& band) {
  AssembleCrossBandJacobian(dt, WellRatesAtState(NSteps), band);
}

void AssembleCrossBandJacobian(double dt, const TBlockWellRates& wells, TCrossBand& band) {
  if (band.Nx() != Nx || band.Ny() != Ny)
    throw TRunError("the band system is not of the " + std::to_string(Nx) + " x " + std::to_string(Ny) + " grid");
  band.Clear();
  WriteJacobian(dt, wells, band);
}

// d(b_o kr_o / mu_o)/dp of the upstream block at StateVec[k], 1/(psi cp) in FIELD units.
double DOilMobDp(int offset, int k) { return IsUpstreamOf(offset, k) ? OilMobDpAt(k) : 0.0; }

// d(b_o kr_o / mu_o)/dSw of the upstream block at StateVec[k], 1/cp.
double DOilMobDSw(int offset, int k) { return IsUpstreamOf(offset, k) ? OilMobDSwAt(k) : 0.0; }

// d(b_w kr_w / mu_w)/dp of the upstream block at StateVec[k].
double DWaterMobDp(int offset, int k) { return IsUpstreamOf(offset, k) ? WaterMobDpAt(k) : 0.0; }

// Relative change of the last Newton update, pressure and saturation separately; the tolerance
// doubles as the floor of the denominator, so values near zero are tested by absolute change.
bool NewtonConverged(const TVector& newIterate) {
  const int size = 2 * NBlocks;
  if (static_cast<int>(newIterate.size()) < size + 1 || static_cast<int>(StateVec.size()) < size + 1)
    return false;
  for (int n = 1; n <= NBlocks; ++n) {
    const double p = StateVec[2 * n - 1];
    const double s = StateVec[2 * n];
    const double pScale = (p >= NRTolP) ? p : NRTolP;
    const double sScale = (s >= NRTolSw) ? s : NRTolSw;
    if (!(std::fabs(newIterate[2 * n - 1] - p) / pScale <= NRTolP)) return false;
    if (!(std::fabs(newIterate[2 * n] - s) / sScale <= NRTolSw)) return false;
  }
  return true;
}

namespace {

// StateVec := the start-of-step state held in Pressure and WaterSat.
void LoadStartOfStepState() {
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      StateVec[PressureIndex(i, j)] = Pressure[i][j];
      StateVec[PressureIndex(i, j) + 1] = WaterSat[i][j];
    }
  }
}

// A full Newton step from a state far from the solution (a small block beside a strong well in the
// first steps) overshoots into states where the residual means nothing, and the iteration then
// diverges. Each block's update is therefore chopped: the water saturation moves by at most
// kMaxNewtonSatChange and stays within [0, 1], the pressure by at most kMaxNewtonPressureChange of
// itself. Updates within these limits, as near convergence, are taken in full.
constexpr double kMaxNewtonSatChange = 0.2;
constexpr double kMaxNewtonPressureChange = 0.2;

// The pressure against which a block's relative pressure change is measured: its own, but not
// less than the grid's mean, so that a block near zero pressure can still move.
double PressureChangeScale() {
  double sum = 0.0;
  for (int n = 1; n <= NBlocks; ++n) sum += std::fabs(StateVec[2 * n - 1]);
  return NBlocks > 0 ? sum / NBlocks : 0.0;
}

// The full Newton update is small enough to stop: tested on StateVec + NewtonRhs, not on the
// chopped step, since a step held at a limit (a saturation pinned at 0 or 1) is small without the
// residual being so, and a state accepted that way is not a solution.
bool FullNewtonUpdateConverged(TVector& fullIterate) {
  for (int k = 1; k <= 2 * NBlocks; ++k) fullIterate[k] = StateVec[k] + NewtonRhs[k];
  return NewtonConverged(fullIterate);
}

// newIterate := StateVec + NewtonRhs, chopped block by block as above.
void TakeDampedNewtonStep(TVector& newIterate) {
  const double meanPressure = PressureChangeScale();
  for (int n = 1; n <= NBlocks; ++n) {
    const double p = StateVec[2 * n - 1];
    const double pLimit = kMaxNewtonPressureChange * std::max(std::fabs(p), meanPressure);
    const double dp = NewtonRhs[2 * n - 1];
    newIterate[2 * n - 1] = p + (std::fabs(dp) > pLimit ? std::copysign(pLimit, dp) : dp);
    const double s = StateVec[2 * n];
    const double ds = std::clamp(NewtonRhs[2 * n], -kMaxNewtonSatChange, kMaxNewtonSatChange);
    // A NaN update stays NaN, so that the impossible state is caught, not hidden.
    newIterate[2 * n] = std::isnan(ds) ? ds : std::clamp(s + ds, 0.0, 1.0);
  }
}

// Assembles and solves the Newton system once with the well rates of the iterate, the solve timed into SolverTime and counted into
// the run's tallies.
TLinearSolveStatus SolveNewtonSystem(const TBlockWellRates& wells) {
  TNewtonLinearSystem& system = NewtonSystemOfRun();
  system.Assemble(Dt, wells);
  const double start = MillisecondTicks();
  const TLinearSolveStatus status = system.Solve();
  SolverTime += MillisecondTicks() - start;
  CountLinearSolve(status);
  return status;
}

// The outcome of one attempt at a time step.
struct TAttempt {
  bool Converged = false;
  bool LinearSolveFailed = false;  // the attempt ended on a linear solve that failed
  int Iterations = 0;              // the converging iteration, or NRMaxIter + 1
};

// Newton-Raphson iteration from the start-of-step state with the current Dt. A linear solve that
// fails (its fallback included) ends the attempt as not converged, leaving the last iterate.
TAttempt RunNewtonAttempt(TVector& newIterate) {
  LoadStartOfStepState();
  ComputeImplicitPhaseTrans();
  // The wells of each iterate are evaluated once, for its residual and its Jacobian.
  TBlockWellRates wells = WellRatesAtState(NSteps);
  ComputeResidual(wells);
  TAttempt attempt;
  const int maxIterations = std::max(NRMaxIter, 1);  // the input refuses fewer than one
  int k = 1;
  for (; k <= maxIterations; ++k) {
    CountNewtonIteration();
    if (!SolveNewtonSystem(wells).Converged) {
      attempt.Converged = false;
      attempt.LinearSolveFailed = true;
      k = maxIterations + 1;
      break;
    }
    attempt.Converged = FullNewtonUpdateConverged(newIterate);
    TakeDampedNewtonStep(newIterate);
    CopyVectorRange(StateVec, newIterate, 1, 2 * NBlocks);
    ComputeImplicitPhaseTrans();
    wells = WellRatesAtState(NSteps);
    ComputeResidual(wells);
    if (attempt.Converged) break;
  }
  attempt.Iterations = k;
  return attempt;
}

void WriteDebugStepLine(double t, int cuts, const TAttempt& attempt, const TStepLinearSolves& solves) {
  DebugFile << FormatFixed(Dt, 0, 3) << '\t' << FormatFixed(t, 0, 3) << "\t\t" << FormatInt(cuts) << '\t'
            << FormatInt(attempt.Iterations) << '\t' << (attempt.Converged ? "TRUE" : "FALSE")
            << solves.Columns() << '\n';
}

// The block state of every well at the iterate in StateVec.
TWellBlockStates IterateWellBlockStates() {
  TWellBlockStates states(static_cast<std::size_t>(NWells) + 1);
  for (int w = 1; w <= NWells; ++w) {
    const int k = PressureIndex(Wells[w].I, Wells[w].J);
    states[static_cast<std::size_t>(w)] = WellBlockAt(StateVec[k + 1], StateVec[k]);
  }
  return states;
}

// The most Newton solves of one attempt: a well switches onto the constraint that binds once or
// twice in practice; should they not settle, the last solve stands.
constexpr int kMaxControlPasses = 4;

// A Newton attempt, solved again while its converged state makes a well switch onto the
// constraint that binds.
TAttempt RunNewtonAttemptOnBindingControls(TVector& newIterate) {
  for (int pass = 1;; ++pass) {
    const TAttempt attempt = RunNewtonAttempt(newIterate);
    if (!attempt.Converged || pass >= kMaxControlPasses) return attempt;
    if (!SwitchBindingControls(IterateWellBlockStates())) return attempt;
  }
}

// Why an attempt that used all its iterations failed.
std::string NotConvergedIn(int iterations) {
  return "it did not converge in " + std::to_string(iterations) + (iterations == 1 ? " iteration" : " iterations");
}

// The first block (i, j) whose state in StateVec is impossible; i = 0 when there is none.
std::array<int, 2> FirstImpossibleBlock() {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int k = PressureIndex(i, j);
      if (!IsPossibleState(StateVec[k], StateVec[k + 1])) return {i, j};
    }
  return {0, 0};
}

}  // namespace

void RunImplicitReportStep() {
  const int size = 2 * NBlocks;
  TVector newIterate;
  DimVector(NewtonRhs, size);
  DimVector(StateVec, size);
  DimVector(newIterate, size);
  const bool debug = OutputSwitches[kDebugFile];
  if (debug) DebugFile << "TStep\tCumTStep\tNCuts\tN-R_It\tN-R_Status" << LinearSolveHeader() << '\n';

  Dt = ReportStepSize;
  double t = 0.0;
  while (t <= ReportStepSize) {
    BeginTimeStep(t);

    // The input refuses fewer than one attempt; at least one is made whatever MaxCuts says.
    const int maxAttempts = std::max(MaxCuts, 1);
    // An attempt that does not converge or whose state is impossible is cut. Only a converged,
    // possible state is accepted: when the step cannot be cut further the run stops.
    TAttempt attempt;
    const TStepLinearSolves solves;
    int c = 1;
    for (;; ++c) {
      attempt = RunNewtonAttemptOnBindingControls(newIterate);
      const std::array<int, 2> impossible = FirstImpossibleBlock();
      if (attempt.Converged && impossible[0] == 0) break;
      if (c >= maxAttempts || !CanCutTimeStep()) {
        if (debug) WriteDebugStepLine(t, c - 1, attempt, solves);
        if (impossible[0] != 0) {
          const int k = PressureIndex(impossible[0], impossible[1]);
          StopOnImpossibleState(impossible[0], impossible[1], StateVec[k], StateVec[k + 1]);
        }
        StopOnUnconvergedStep(c, attempt.LinearSolveFailed ? "its linear solve failed" : NotConvergedIn(NRMaxIter));
      }
      CutTimeStep(t);
    }

    if (debug) WriteDebugStepLine(t, c - 1, attempt, solves);
    UnpackStateVec();
    UpdateAfterStep();
    if (ReportStepComplete(t, c > 1)) break;
  }

  FinishReportStep();

  DimMatrix(Jacobian, -1, -1);
  DimVector(StateVec, -1);
  DimVector(newIterate, -1);
  DimVector(NewtonRhs, -1);
}

}  // namespace palvane
