#include "implicit/uIMPLICIT.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/BandLayout.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/RunControl.h"
#include "core/TextFormats.h"
#include "core/Threads.h"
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
int PressureIndex(const TCase& c, int i, int j) { return 2 * BlockNumber(c, i, j) - 1; }

// One internal face of a block, seen from that block: the StateVec offset from the block's
// pressure to the neighbour's pressure, the face transmissibility and the upstream-weighted phase
// transmissibilities (transmissibility x kr b / mu of the upstream block).
struct TFace {
  int Offset = 0;
  double Trans = 0.0, OilTrans = 0.0, WaterTrans = 0.0;
};

// The faces of block (i, j) that lie inside the grid, in the order W, E, S', N; returns how many.
int BlockFaces(const TCase& c, const TState& st, int i, int j, std::array<TFace, 4>& faces) {
  int count = 0;
  if (i > 1) faces[count++] = {-2, c.TransX[i - 1][j], st.TransOilX[i - 1][j], st.TransWaterX[i - 1][j]};
  if (i < c.Nx) faces[count++] = {+2, c.TransX[i][j], st.TransOilX[i][j], st.TransWaterX[i][j]};
  if (j > 1) faces[count++] = {-2 * c.Nx, c.TransY[i][j - 1], st.TransOilY[i][j - 1], st.TransWaterY[i][j - 1]};
  if (j < c.Ny) faces[count++] = {+2 * c.Nx, c.TransY[i][j], st.TransOilY[i][j], st.TransWaterY[i][j]};
  return count;
}

// Oil and water mobility b kr / mu of the block whose pressure is StateVec[k], in
// std vol / (res vol cp).
double OilMobility(const TCase& c, const TVector& x, int k) { return OilRelPerm(c, x[k + 1]) * OilB(c, x[k]) / c.OilVisc; }
double WaterMobility(const TCase& c, const TVector& x, int k) {
  return WaterRelPerm(c, x[k + 1]) * WaterB(c, x[k]) / c.WaterVisc;
}

// True when the block at StateVec[k] is upstream of its neighbour at StateVec[k + offset]
// (equal pressures count as upstream, which is harmless: the derivative terms are multiplied by
// the pressure difference). A neighbour outside StateVec means there is no face.
bool IsUpstreamOf(const TVector& x, int offset, int k) {
  const int neighbour = k + offset;
  if (k < 1 || k + 1 >= static_cast<int>(x.size())) return false;
  if (neighbour < 1 || neighbour >= static_cast<int>(x.size())) return false;
  return !(x[neighbour] > x[k]);
}

// The mobility derivatives of the block whose pressure is StateVec[k], whether or not it is
// upstream of a face (units as in the header).
double OilMobDpAt(const TCase& c, const TVector& x, int k) {
  return OilRelPerm(c, x[k + 1]) * c.OilBStd * c.OilComp / c.OilVisc;
}
double OilMobDSwAt(const TCase& c, const TVector& x, int k) {
  return OilRelPermDeriv(c, x[k + 1]) * OilB(c, x[k]) / c.OilVisc;
}
double WaterMobDpAt(const TCase& c, const TVector& x, int k) {
  return WaterRelPerm(c, x[k + 1]) * c.WaterBStd * c.WaterComp / c.WaterVisc;
}
double WaterMobDSwAt(const TCase& c, const TVector& x, int k) {
  return WaterRelPermDeriv(c, x[k + 1]) * WaterB(c, x[k]) / c.WaterVisc;
}

// Blocks per chunk of the sums over blocks: they set the order of the additions.
constexpr std::size_t kBlockSumGrain = 1024;

// body(j) for every grid row j = 1..Ny, the rows spread over the threads of `pool`: every block
// writes entries of its own only, so the order does not matter.
void ForEachGridRow(const TCase& c, TThreadPool* pool, const std::function<void(int)>& body) {
  ParallelForRows(pool, c.Ny, c.Nx, body);
}

// body(n) for every block number n = 1..NBlocks, spread over the threads of `pool` (a template, so
// that the body of each block is inlined into its chunk's loop).
template <class TBody>
void ForEachBlock(const TCase& c, TThreadPool* pool, const TBody& body) {
  ParallelFor(pool, static_cast<std::size_t>(std::max(c.NBlocks, 0)), [&](std::size_t first, std::size_t last) {
    for (std::size_t n = first; n < last; ++n) body(static_cast<int>(n) + 1);
  });
}

// The derivatives of every block at StateVec into arrays.Derivatives, by block number.
const std::vector<TMobilityDerivatives>& MobilityDerivativesOfBlocks(const TCase& c, const TState& st,
                                                                     TAssemblyArrays& arrays, TThreadPool* pool) {
  std::vector<TMobilityDerivatives>& blocks = arrays.Derivatives;
  blocks.resize(static_cast<std::size_t>(c.NBlocks) + 1);
  const TVector& x = st.StateVec;
  ForEachBlock(c, pool, [&](int n) {
    const int k = 2 * n - 1;
    blocks[static_cast<std::size_t>(n)] = {OilMobDpAt(c, x, k), OilMobDSwAt(c, x, k), WaterMobDpAt(c, x, k),
                                           WaterMobDSwAt(c, x, k)};
  });
  return blocks;
}

// The oil and water mobilities of every block at StateVec into arrays.OilMobility and
// arrays.WaterMobility: each block's are taken once, then used by each of its faces.
void MobilitiesAtState(const TCase& c, const TState& st, TAssemblyArrays& arrays, TThreadPool* pool) {
  const std::size_t size = 2 * static_cast<std::size_t>(c.NBlocks) + 1;
  arrays.OilMobility.resize(size);
  arrays.WaterMobility.resize(size);
  ForEachBlock(c, pool, [&](int n) {
    const int k = 2 * n - 1;
    arrays.OilMobility[static_cast<std::size_t>(k)] = OilMobility(c, st.StateVec, k);
    arrays.WaterMobility[static_cast<std::size_t>(k)] = WaterMobility(c, st.StateVec, k);
  });
}

// Sets the upstream phase transmissibilities of one face between the blocks whose pressures sit
// at StateVec[a] and StateVec[b] (b the higher-numbered block, upstream on a tie).
void SetFacePhaseTrans(const TAssemblyArrays& arrays, const TVector& x, int a, int b, double trans,
                       double& oilTrans, double& waterTrans) {
  const std::size_t up = static_cast<std::size_t>((x[b] >= x[a]) ? b : a);
  oilTrans = arrays.OilMobility[up] * trans;
  waterTrans = arrays.WaterMobility[up] * trans;
}

// Raises a run error when `v` cannot hold entries 1..2*NBlocks.
void RequireStateSized(const TCase& c, const TVector& v, const char* name) {
  if (static_cast<int>(v.size()) < 2 * c.NBlocks + 1)
    throw TRunError(std::string(name) + " is not sized for the " + std::to_string(c.NBlocks) + " blocks");
}

// Where entry (row r, unknown c) of the Jacobian goes in band storage, plain or transposed.
class TBandWriter {
 public:
  TBandWriter(int nx, TMatrix& jacobian, bool transposed)
      : jacobian_(jacobian), transposed_(transposed), diagonal_(BandDiagonalColumn(ImplicitHalfWidth(nx))) {}
  void Put(int r, int c, double value) const {
    if (transposed_) {
      jacobian_[static_cast<std::size_t>(c)][static_cast<std::size_t>(r - c + diagonal_)] = value;
    } else {
      jacobian_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c - r + diagonal_)] = value;
    }
  }

 private:
  TMatrix& jacobian_;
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
//
// Each entry is written once whatever the order, so the grid rows go to the threads of `pool` when
// the writer allows it (one whose positions are fixed in advance); null: in order, on the caller.
template <class TWriter>
void WriteJacobian(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt,
                   const TBlockWellRates& wells, TWriter& writer, TThreadPool* pool = nullptr) {
  RequireStateSized(c, st.StateVec, "StateVec");
  const TVector& x = st.StateVec;
  const double v = c.BulkVolume / dt;
  const std::vector<TMobilityDerivatives>& derivatives = MobilityDerivativesOfBlocks(c, st, arrays, pool);
  // Blocks in their numbering, i running fastest, so that the rows of the matrix and the state
  // are written and read in order (the grid maps, j running fastest, are the smaller stream).
  ForEachGridRow(c, pool, [&](int j) {
    std::array<TFace, 4> faces{};
    for (int i = 1; i <= c.Nx; ++i) {
      const int o = PressureIndex(c, i, j);  // oil row, pressure unknown
      const int w = o + 1;                   // water row, saturation unknown
      const TMobilityDerivatives& own = derivatives[static_cast<std::size_t>(BlockNumber(c, i, j))];
      const double p = x[o];
      const double s = x[w];
      const double phi = PorosityAt(c, i, j, p);
      const double dPhi = c.PoroRef[i][j] * c.RockComp;
      const int count = BlockFaces(c, st, i, j, faces);

      double oilDp = 0.0, oilDs = 0.0, waterDp = 0.0, waterDs = 0.0;
      for (int f = 0; f < count; ++f) {
        const TFace& face = faces[f];
        const int m = o + face.Offset;  // neighbour's pressure
        const double tdp = face.Trans * (x[m] - p);
        // The derivatives of the upstream block only, as DOilMobDp and its kin give them.
        const TMobilityDerivatives none;
        const TMobilityDerivatives& up = IsUpstreamOf(x, face.Offset, o) ? own : none;
        const TMobilityDerivatives& upNeighbour =
            IsUpstreamOf(x, -face.Offset, m) ? derivatives[static_cast<std::size_t>((m + 1) / 2)] : none;
        oilDp += up.OilDp * tdp - face.OilTrans;
        oilDs += up.OilDSw * tdp;
        waterDp += up.WaterDp * tdp - face.WaterTrans;
        waterDs += up.WaterDSw * tdp;

        PutBlock(writer, o, m, upNeighbour.OilDp * tdp + face.OilTrans, upNeighbour.OilDSw * tdp,
                 upNeighbour.WaterDp * tdp + face.WaterTrans, upNeighbour.WaterDSw * tdp);
      }

      if (const TWellRates* rates = wells.Of(BlockNumber(c, i, j))) {
        oilDp -= rates->OilDp;
        oilDs -= rates->OilDSw;
        waterDp -= rates->WaterDp;
        waterDs -= rates->WaterDSw;
      }
      const double bo = OilB(c, p);
      const double bw = WaterB(c, p);
      PutBlock(writer, o, o, oilDp - v * (1.0 - s) * (phi * c.OilBDeriv + bo * dPhi), oilDs + v * phi * bo,
               waterDp - v * s * (phi * c.WaterBDeriv + bw * dPhi), waterDs - v * phi * bw);
    }
  });
}

}  // namespace

void ComputeImplicitPhaseTrans(const TCase& c, TState& st, TAssemblyArrays& arrays, TThreadPool* pool) {
  RequireStateSized(c, st.StateVec, "StateVec");
  MobilitiesAtState(c, st, arrays, pool);
  // Grid column i sets the faces east of its blocks and those north of them: each face once. The
  // face arrays hold a column's faces side by side, so that each thread writes cache lines of
  // its own.
  ParallelForRows(pool, c.Nx, c.Ny, [&](int i) {
    for (int j = 1; j <= c.Ny; ++j) {
      if (i < c.Nx)
        SetFacePhaseTrans(arrays, st.StateVec, PressureIndex(c, i, j), PressureIndex(c, i + 1, j), c.TransX[i][j],
                          st.TransOilX[i][j], st.TransWaterX[i][j]);
      if (j < c.Ny)
        SetFacePhaseTrans(arrays, st.StateVec, PressureIndex(c, i, j), PressureIndex(c, i, j + 1), c.TransY[i][j],
                          st.TransOilY[i][j], st.TransWaterY[i][j]);
    }
  });
}

// Residual of block n: R = sum over faces of lambda (p_neighbour - p) - well rate - accumulation,
// in standard volumes per day; NewtonRhs holds -R so that Jacobian * delta = NewtonRhs.
void ComputeResidual(const TCase& c, TState& st) { ComputeResidual(c, st, WellRatesAtState(c, st, st.NSteps)); }

void ComputeResidual(const TCase& c, TState& st, const TBlockWellRates& wells, TThreadPool* pool) {
  RequireStateSized(c, st.StateVec, "StateVec");
  RequireStateSized(c, st.NewtonRhs, "NewtonRhs");
  const TVector& x = st.StateVec;
  const double v = c.BulkVolume / st.Dt;
  ForEachGridRow(c, pool, [&](int j) {
    std::array<TFace, 4> faces{};
    for (int i = 1; i <= c.Nx; ++i) {
      const int o = PressureIndex(c, i, j);
      const double p = x[o];
      const double s = x[o + 1];
      const double phi = PorosityAt(c, i, j, p);
      const double phiOld = st.Poro[i][j];
      const int count = BlockFaces(c, st, i, j, faces);

      double oilFlux = 0.0;
      double waterFlux = 0.0;
      for (int f = 0; f < count; ++f) {
        const double dp = x[o + faces[f].Offset] - p;
        oilFlux += faces[f].OilTrans * dp;
        waterFlux += faces[f].WaterTrans * dp;
      }
      if (const TWellRates* rates = wells.Of(BlockNumber(c, i, j))) {
        oilFlux -= rates->Oil;
        waterFlux -= rates->Water;
      }

      const double oilOld = phiOld * st.BOil[i][j];
      const double oilAccumulation =
          v * ((1.0 - s) * (phi * OilB(c, p) - oilOld) - oilOld * (s - st.WaterSat[i][j]));
      st.NewtonRhs[o] = -(oilFlux - oilAccumulation);

      const double waterOld = phiOld * st.BWater[i][j];
      const double waterAccumulation =
          v * ((phi * WaterB(c, p) - waterOld) * s + waterOld * (s - st.WaterSat[i][j]));
      st.NewtonRhs[o + 1] = -(waterFlux - waterAccumulation);
    }
  });
}

TBlockWellRates WellRatesAtState(const TCase& c, const TState& st, int wellStep) {
  RequireStateSized(c, st.StateVec, "StateVec");
  return TBlockWellRates(c, st, wellStep, st.StateVec);
}

void AssembleJacobian(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt) {
  AssembleJacobianAt(c, st, arrays, dt, st.NSteps, false);
}

void AssembleJacobianAt(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt, int wellStep,
                        bool transposed) {
  AssembleJacobianAt(c, st, arrays, dt, WellRatesAtState(c, st, wellStep), transposed);
}

void AssembleJacobianAt(const TCase& c, TState& st, TAssemblyArrays& arrays, double dt,
                        const TBlockWellRates& wells, bool transposed) {
  RequireStateSized(c, st.StateVec, "StateVec");
  if (st.Jacobian.Rows() < 2 * c.NBlocks + 1 || st.Jacobian.Cols() < BandRowLength(ImplicitHalfWidth(c.Nx)) + 1)
    throw TRunError("Jacobian is not sized for the band of the " + std::to_string(c.NBlocks) + " blocks");
  TBandWriter band(c.Nx, st.Jacobian, transposed);
  WriteJacobian(c, st, arrays, dt, wells, band);
}

void AssembleBlockJacobianAt(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt, int wellStep,
                             bool transposed, TBlockCsrMatrix& a, TThreadPool* pool) {
  AssembleBlockJacobianAt(c, st, arrays, dt, WellRatesAtState(c, st, wellStep), transposed, a, pool);
}

void AssembleBlockJacobianAt(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt,
                             const TBlockWellRates& wells, bool transposed, TBlockCsrMatrix& a, TThreadPool* pool) {
  if (a.NBlockRows != c.NBlocks || a.RowStart.size() != static_cast<std::size_t>(c.NBlocks) + 1 ||
      a.Values.size() != 4 * a.Col.size())
    throw TRunError("the sparse Jacobian is not sized for the " + std::to_string(c.NBlocks) + " blocks");
  ParallelFill(pool, a.Values, 0.0);
  TBlockWriter block(a, transposed);
  WriteJacobian(c, st, arrays, dt, wells, block, pool);
}

void AssembleCrossBandJacobian(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt,
                               TCrossBand& band) {
  AssembleCrossBandJacobian(c, st, arrays, dt, WellRatesAtState(c, st, st.NSteps), band);
}

void AssembleCrossBandJacobian(const TCase& c, const TState& st, TAssemblyArrays& arrays, double dt,
                               const TBlockWellRates& wells, TCrossBand& band) {
  if (band.Nx() != c.Nx || band.Ny() != c.Ny)
    throw TRunError("the band system is not of the " + std::to_string(c.Nx) + " x " + std::to_string(c.Ny) +
                    " grid");
  band.Clear();
  WriteJacobian(c, st, arrays, dt, wells, band);
}

// d(b_o kr_o / mu_o)/dp of the upstream block at StateVec[k], 1/(psi cp) in FIELD units.
double DOilMobDp(const TCase& c, const TState& st, int offset, int k) {
  return IsUpstreamOf(st.StateVec, offset, k) ? OilMobDpAt(c, st.StateVec, k) : 0.0;
}

// d(b_o kr_o / mu_o)/dSw of the upstream block at StateVec[k], 1/cp.
double DOilMobDSw(const TCase& c, const TState& st, int offset, int k) {
  return IsUpstreamOf(st.StateVec, offset, k) ? OilMobDSwAt(c, st.StateVec, k) : 0.0;
}

// d(b_w kr_w / mu_w)/dp of the upstream block at StateVec[k].
double DWaterMobDp(const TCase& c, const TState& st, int offset, int k) {
  return IsUpstreamOf(st.StateVec, offset, k) ? WaterMobDpAt(c, st.StateVec, k) : 0.0;
}

// Relative change of the last Newton update, pressure and saturation separately; the tolerance
// doubles as the floor of the denominator, so values near zero are tested by absolute change.
bool NewtonConverged(const TCase& c, const TState& st, const TVector& newIterate) {
  const int size = 2 * c.NBlocks;
  const TVector& x = st.StateVec;
  if (static_cast<int>(newIterate.size()) < size + 1 || static_cast<int>(x.size()) < size + 1) return false;
  for (int n = 1; n <= c.NBlocks; ++n) {
    const double p = x[2 * n - 1];
    const double s = x[2 * n];
    const double pScale = (p >= c.NRTolP) ? p : c.NRTolP;
    const double sScale = (s >= c.NRTolSw) ? s : c.NRTolSw;
    if (!(std::fabs(newIterate[2 * n - 1] - p) / pScale <= c.NRTolP)) return false;
    if (!(std::fabs(newIterate[2 * n] - s) / sScale <= c.NRTolSw)) return false;
  }
  return true;
}

namespace {

// StateVec := the start-of-step state held in Pressure and WaterSat.
void LoadStartOfStepState(const TCase& c, TState& st, TThreadPool* pool) {
  ForEachGridRow(c, pool, [&](int j) {
    for (int i = 1; i <= c.Nx; ++i) {
      st.StateVec[PressureIndex(c, i, j)] = st.Pressure[i][j];
      st.StateVec[PressureIndex(c, i, j) + 1] = st.WaterSat[i][j];
    }
  });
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
double PressureChangeScale(const TCase& c, const TState& st, TThreadPool* pool) {
  const auto partial = [&](std::size_t first, std::size_t last) {
    double part = 0.0;
    for (std::size_t n = first + 1; n <= last; ++n) part += std::fabs(st.StateVec[2 * n - 1]);
    return part;
  };
  const double sum = ParallelSum(pool, static_cast<std::size_t>(std::max(c.NBlocks, 0)), partial, kBlockSumGrain);
  return c.NBlocks > 0 ? sum / c.NBlocks : 0.0;
}

// The full Newton update is small enough to stop: tested on StateVec + NewtonRhs, not on the
// chopped step, since a step held at a limit (a saturation pinned at 0 or 1) is small without the
// residual being so, and a state accepted that way is not a solution.
bool FullNewtonUpdateConverged(const TCase& c, const TState& st, TVector& fullIterate, TThreadPool* pool) {
  ForEachBlock(c, pool, [&](int n) {
    for (int k = 2 * n - 1; k <= 2 * n; ++k) fullIterate[k] = st.StateVec[k] + st.NewtonRhs[k];
  });
  return NewtonConverged(c, st, fullIterate);
}

// newIterate := StateVec + NewtonRhs, chopped block by block as above.
void TakeDampedNewtonStep(const TCase& c, const TState& st, TVector& newIterate, TThreadPool* pool) {
  const double meanPressure = PressureChangeScale(c, st, pool);
  ForEachBlock(c, pool, [&](int n) {
    const double p = st.StateVec[2 * n - 1];
    const double pLimit = kMaxNewtonPressureChange * std::max(std::fabs(p), meanPressure);
    const double dp = st.NewtonRhs[2 * n - 1];
    newIterate[2 * n - 1] = p + (std::fabs(dp) > pLimit ? std::copysign(pLimit, dp) : dp);
    const double s = st.StateVec[2 * n];
    const double ds = std::clamp(st.NewtonRhs[2 * n], -kMaxNewtonSatChange, kMaxNewtonSatChange);
    // A NaN update stays NaN, so that the impossible state is caught, not hidden.
    newIterate[2 * n] = std::isnan(ds) ? ds : std::clamp(s + ds, 0.0, 1.0);
  });
}

// Assembles and solves the Newton system once with the well rates of the iterate, the solve timed into SolverTime and counted into
// the run's tallies.
TLinearSolveStatus SolveNewtonSystem(const TCase& c, TState& st, TNewtonWorkspace& workspace,
                                     const TBlockWellRates& wells) {
  TNewtonLinearSystem& system = workspace.SystemFor(c);
  system.Assemble(c, st, workspace.Assembly, st.Dt, wells);  // on the workspace's threads
  const double start = MillisecondTicks();
  const TLinearSolveStatus status = system.Solve(c, st);
  st.SolverTime += MillisecondTicks() - start;
  CountLinearSolve(st, status);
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
TAttempt RunNewtonAttempt(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& workspace, TVector& newIterate) {
  TThreadPool* pool = workspace.Pool();
  LoadStartOfStepState(c, st, pool);
  ComputeImplicitPhaseTrans(c, st, workspace.Assembly, pool);
  // The wells of each iterate are evaluated once, for its residual and its Jacobian.
  TBlockWellRates wells = WellRatesAtState(c, st, st.NSteps);
  ComputeResidual(c, st, wells, pool);
  TAttempt attempt;
  const int maxIterations = std::max(c.NRMaxIter, 1);  // the input refuses fewer than one
  int k = 1;
  for (; k <= maxIterations; ++k) {
    files.Control.CountNewtonIteration();
    if (!SolveNewtonSystem(c, st, workspace, wells).Converged) {
      attempt.Converged = false;
      attempt.LinearSolveFailed = true;
      k = maxIterations + 1;
      break;
    }
    attempt.Converged = FullNewtonUpdateConverged(c, st, newIterate, pool);
    TakeDampedNewtonStep(c, st, newIterate, pool);
    CopyVectorRange(st.StateVec, newIterate, 1, 2 * c.NBlocks);
    ComputeImplicitPhaseTrans(c, st, workspace.Assembly, pool);
    wells = WellRatesAtState(c, st, st.NSteps);
    ComputeResidual(c, st, wells, pool);
    if (attempt.Converged) break;
  }
  attempt.Iterations = k;
  return attempt;
}

void WriteDebugStepLine(std::ostream& debugFile, double dt, double t, int cuts, const TAttempt& attempt,
                        const TStepLinearSolves& solves) {
  debugFile << FormatFixed(dt, 0, 3) << '\t' << FormatFixed(t, 0, 3) << "\t\t" << FormatInt(cuts) << '\t'
            << FormatInt(attempt.Iterations) << '\t' << (attempt.Converged ? "TRUE" : "FALSE")
            << solves.Columns() << '\n';
}

// The block state of every well at the iterate in StateVec.
TWellBlockStates IterateWellBlockStates(const TCase& c, const TState& st) {
  TWellBlockStates states(static_cast<std::size_t>(c.NWells) + 1);
  for (int w = 1; w <= c.NWells; ++w) {
    const int k = PressureIndex(c, st.Wells[w].I, st.Wells[w].J);
    states[static_cast<std::size_t>(w)] = WellBlockAt(c, st.StateVec[k + 1], st.StateVec[k]);
  }
  return states;
}

// The most Newton solves of one attempt: a well switches onto the constraint that binds once or
// twice in practice; should they not settle, the last solve stands.
constexpr int kMaxControlPasses = 4;

// A Newton attempt, solved again while its converged state makes a well switch onto the
// constraint that binds.
TAttempt RunNewtonAttemptOnBindingControls(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& workspace,
                                           TVector& newIterate) {
  for (int pass = 1;; ++pass) {
    const TAttempt attempt = RunNewtonAttempt(c, st, files, workspace, newIterate);
    if (!attempt.Converged || pass >= kMaxControlPasses) return attempt;
    if (!SwitchBindingControls(c, st, files, IterateWellBlockStates(c, st))) return attempt;
  }
}

// Why an attempt that used all its iterations failed.
std::string NotConvergedIn(int iterations) {
  return "it did not converge in " + std::to_string(iterations) + (iterations == 1 ? " iteration" : " iterations");
}

// The first block (i, j) whose state in StateVec is impossible; i = 0 when there is none.
std::array<int, 2> FirstImpossibleBlock(const TCase& c, const TState& st) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int k = PressureIndex(c, i, j);
      if (!IsPossibleState(st.StateVec[k], st.StateVec[k + 1])) return {i, j};
    }
  return {0, 0};
}

}  // namespace

void RunImplicitReportStep(const TCase& c, TState& st, TRunFiles& files, TNewtonWorkspace& workspace) {
  const int size = 2 * c.NBlocks;
  TVector newIterate;
  DimVector(st.NewtonRhs, size);
  DimVector(st.StateVec, size);
  DimVector(newIterate, size);
  const bool debug = c.OutputSwitches[kDebugFile];
  if (debug) files.DebugFile << "TStep\tCumTStep\tNCuts\tN-R_It\tN-R_Status" << LinearSolveHeader(c) << '\n';

  st.Dt = st.ReportStepSize;
  double t = 0.0;
  while (t <= st.ReportStepSize) {
    BeginTimeStep(c, st, files, t);

    // The input refuses fewer than one attempt; at least one is made whatever MaxCuts says.
    const int maxAttempts = std::max(c.MaxCuts, 1);
    // An attempt that does not converge or whose state is impossible is cut. Only a converged,
    // possible state is accepted: when the step cannot be cut further the run stops.
    TAttempt attempt;
    const TStepLinearSolves solves(c, st);
    int tries = 1;
    for (;; ++tries) {
      attempt = RunNewtonAttemptOnBindingControls(c, st, files, workspace, newIterate);
      const std::array<int, 2> impossible = FirstImpossibleBlock(c, st);
      if (attempt.Converged && impossible[0] == 0) break;
      if (tries >= maxAttempts || !CanCutTimeStep(c, st)) {
        if (debug) WriteDebugStepLine(files.DebugFile, st.Dt, t, tries - 1, attempt, solves);
        if (impossible[0] != 0) {
          const int k = PressureIndex(c, impossible[0], impossible[1]);
          StopOnImpossibleState(c, st, impossible[0], impossible[1], st.StateVec[k], st.StateVec[k + 1]);
        }
        StopOnUnconvergedStep(c, st, tries,
                              attempt.LinearSolveFailed ? "its linear solve failed" : NotConvergedIn(c.NRMaxIter));
      }
      CutTimeStep(c, st, t);
    }

    if (debug) WriteDebugStepLine(files.DebugFile, st.Dt, t, tries - 1, attempt, solves);
    UnpackStateVec(c, st);
    UpdateAfterStep(c, st, files);
    if (ReportStepComplete(c, st, t, tries > 1)) break;
  }

  FinishReportStep(c, st, files);

  DimMatrix(st.Jacobian, -1, -1);
  DimVector(st.StateVec, -1);
  DimVector(newIterate, -1);
  DimVector(st.NewtonRhs, -1);
}

}  // namespace palvane
