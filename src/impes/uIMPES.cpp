#include "impes/uIMPES.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/BandLayout.h"
#include "core/Clock.h"
#include "core/TextFormats.h"
#include "core/Threads.h"
#include "impes/PressureLinearSystem.h"
#include "model/uFluid.h"
#include "model/uRock.h"
#include "solvers/BandLU.h"
#include "solvers/SolverFactory.h"
#include "stepping/LinearSolveTally.h"
#include "stepping/uMassBalance.h"
#include "stepping/uTimeStepSize.h"
#include "wells/uSourceTerm.h"
#include "wells/uUpdateVariables.h"

// IMPES: in every time step the block pressures are solved implicitly from one banded system that
// combines the oil and water balances, then the water saturations are updated explicitly from the
// new pressures. Wells enter with the mobilities of the start of the step; the drawdown of a well
// on bottom-hole pressure is taken at the new pressure, so that it cannot overshoot its target.
//
// Blocks are numbered n = (j - 1) * Nx + i (x fastest), so the pressure system is banded with
// half-width Nx: the x neighbours of block n are n - 1 and n + 1, the y neighbours n - Nx, n + Nx.

namespace palvane {

namespace {

// Couplings of each block's pressure equation to its neighbours at i - 1, i + 1, j - 1, j + 1
// (0 where there is no neighbour), by block number.
struct TCouplings {
  TVector west, east, south, north;
};

// The pressure system: the band of NBlocks rows of BandRowLength(ImpesHalfWidth(Nx)) = 2*Nx + 1
// band columns (diagonal at column Nx + 1) with the work arrays of the band solver, or, for the sparse solvers, the run's sparse
// system, which needs no array of NBlocks x Nx.
struct TPressureSystem {
  TMatrix band, multipliers;
  TIntVector pivots;
  TVector rhs;  // right-hand side, then the new pressures p*
  TPressureLinearSystem* sparse = nullptr;
  TBandWorkspace* bandWork = nullptr;  // the band factorisation's work arrays, kept by the workspace
  TThreadPool* pool = nullptr;         // the run's threads, for the loops over blocks
};

void AllocatePressureSystem(const TCase& c, TPressureWorkspace& workspace, TPressureSystem& system) {
  DimVector(system.rhs, c.NBlocks);
  system.pool = workspace.Pool();
  if (IsSparseSolver(c.LinSolver)) {
    system.sparse = &workspace.SystemFor(c);
    return;
  }
  system.bandWork = &workspace.Band;
  const int columns = BandRowLength(ImpesHalfWidth(c.Nx));
  DimMatrix(system.band, c.NBlocks, columns);
  DimMatrix(system.multipliers, c.NBlocks, columns);
  DimIntVector(system.pivots, 2 * c.NBlocks);
}

// Puts the coefficients of block n's pressure equation into the band or the sparse system. With
// Nx = 1 the x and y neighbours share band columns; the x couplings are then 0, so adding every
// coupling into its column places each one correctly.
void PutPressureRow(int nx, TPressureSystem& system, const TCouplings& k, int n, double diagonal) {
  if (system.sparse) {
    TPressureLinearSystem& sparse = *system.sparse;
    sparse.Add(n, n, diagonal);
    if (k.west[n] != 0.0) sparse.Add(n, n - 1, k.west[n]);
    if (k.east[n] != 0.0) sparse.Add(n, n + 1, k.east[n]);
    if (k.south[n] != 0.0) sparse.Add(n, n - nx, k.south[n]);
    if (k.north[n] != 0.0) sparse.Add(n, n + nx, k.north[n]);
    return;
  }
  const int halfWidth = ImpesHalfWidth(nx);
  const int centre = BandDiagonalColumn(halfWidth);
  for (int s = 1; s <= BandRowLength(halfWidth); ++s) system.band[n][s] = 0.0;
  system.band[n][centre] += diagonal;
  system.band[n][centre - 1] += k.west[n];
  system.band[n][centre + 1] += k.east[n];
  system.band[n][centre - halfWidth] += k.south[n];
  system.band[n][centre + halfWidth] += k.north[n];
}

// Pressure-equation couplings: the oil balance of block n multiplied by its own bw plus its water
// balance multiplied by its own bo, which removes the saturation change from the sum. Units:
// (std vol/day/pressure) * b.
TCouplings BuildCouplings(const TCase& c, const TState& st, TThreadPool* pool) {
  TCouplings k;
  DimVector(k.west, c.NBlocks);
  DimVector(k.east, c.NBlocks);
  DimVector(k.south, c.NBlocks);
  DimVector(k.north, c.NBlocks);
  ParallelForRows(pool, c.Ny, c.Nx, [&](int j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      const double bo = st.BOil[i][j];
      const double bw = st.BWater[i][j];
      if (i >= 2) k.west[n] = -(bw * st.TransOilX[i - 1][j] + bo * st.TransWaterX[i - 1][j]);
      if (i < c.Nx) k.east[n] = -(bw * st.TransOilX[i][j] + bo * st.TransWaterX[i][j]);
      if (j >= 2) k.south[n] = -(bw * st.TransOilY[i][j - 1] + bo * st.TransWaterY[i][j - 1]);
      if (j < c.Ny) k.north[n] = -(bw * st.TransOilY[i][j] + bo * st.TransWaterY[i][j]);
    }
  });
  return k;
}

// Accumulation coefficient of block (i, j) for the step Dt: the change of the combined oil and
// water content per unit pressure change, with pore volume and b linearised at the old pressure.
double AccumulationCoefficient(const TCase& c, const TState& st, int i, int j) {
  const double bo = st.BOil[i][j];
  const double bw = st.BWater[i][j];
  const double phi = st.Poro[i][j];
  const double phi0 = c.PoroRef[i][j];
  const double sw = st.WaterSat[i][j];
  return ((1.0 - sw) * bw * (c.OilBDeriv * phi + bo * phi0 * c.RockComp) +
          sw * bo * (c.WaterBDeriv * phi + bw * phi0 * c.RockComp)) *
         c.BulkVolume / st.Dt;
}

// The well term of every block for one time step: the rates of its well as linear functions of
// the block's new pressure, by block number (0 where there is no open well).
using TWellTerms = std::vector<TLinearRates>;

// The well terms with mobilities of the start of the step; a "BHP" well acts only when its block's
// pressure in `pNew` is on the side of its target that makes it flow the right way.
TWellTerms BuildWellTerms(const TCase& c, const TState& st, const TVector& pNew, TThreadPool* pool) {
  TWellTerms terms(static_cast<std::size_t>(c.NBlocks) + 1);
  ParallelForRows(pool, c.Ny, c.Nx, [&](int j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      terms[static_cast<std::size_t>(n)] =
          ImpesWellRates(c, st, i, j, st.WaterSat[i][j], st.Pressure[i][j], pNew[n]);
    }
  });
  return terms;
}

bool SameTerms(const TWellTerms& a, const TWellTerms& b) {
  for (std::size_t n = 1; n < a.size(); ++n)
    if (a[n].OilSlope != b[n].OilSlope || a[n].Oil != b[n].Oil ||
        a[n].WaterSlope != b[n].WaterSlope || a[n].Water != b[n].Water)
      return false;
  return true;
}

// The block state each well's results are taken at: the mobilities of the start of the step (the
// ones its term used) and the new pressure of its block.
TWellBlockStates ImpesWellBlockStates(const TCase& c, const TState& st, const TVector& pNew) {
  TWellBlockStates states(static_cast<std::size_t>(c.NWells) + 1);
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = st.Wells[w];
    states[static_cast<std::size_t>(w)] = WellBlockAt(c, st.WaterSat[well.I][well.J], st.Pressure[well.I][well.J],
                                                      pNew[BlockNumber(c, well.I, well.J)]);
  }
  return states;
}

const char* const kPressureBand = "the band pressure system";

// Solves the assembled (for the band: factored) pressure system for the right-hand side b, which
// it overwrites with the solution.
void SolveAssembled(const TCase& c, TState& st, TPressureSystem& system, TVector& b) {
  const double start = MillisecondTicks();
  if (system.sparse) {
    system.sparse->Solve(st, b);
  } else {
    const int halfWidth = ImpesHalfWidth(c.Nx);
    const int columns = BandRowLength(halfWidth);
    RequireBandDone(BandSolve(system.band, c.NBlocks, halfWidth, halfWidth, c.NBlocks, columns, columns,
                              system.multipliers, system.pivots, b),
                    kPressureBand);
  }
  st.SolverTime += MillisecondTicks() - start;
}

// Assembles the pressure system for the current Dt and the well terms, and solves it; system.rhs
// then holds p*. The pressure-dependent part of a well term goes on the diagonal.
void SolvePressure(const TCase& c, TState& st, const TCouplings& k, const TWellTerms& terms,
                   TPressureSystem& system) {
  if (system.sparse) system.sparse->Clear();
  // Each block writes its own row of the system.
  ParallelForRows(system.pool, c.Ny, c.Nx, [&](int j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      const double p = st.Pressure[i][j];
      const double bo = st.BOil[i][j], bw = st.BWater[i][j];
      const TLinearRates& well = terms[static_cast<std::size_t>(n)];
      const double accumulation = AccumulationCoefficient(c, st, i, j);
      system.rhs[n] = accumulation * p - (well.Oil * bw + well.Water * bo);
      PutPressureRow(c.Nx, system, k, n,
                     -k.west[n] - k.east[n] - k.south[n] - k.north[n] + accumulation + well.OilSlope * bw +
                         well.WaterSlope * bo);
    }
  });

  const double start = MillisecondTicks();
  if (!system.sparse) {
    const int halfWidth = ImpesHalfWidth(c.Nx);
    const int columns = BandRowLength(halfWidth);
    RequireBandDone(BandFactor(system.band, c.NBlocks, halfWidth, halfWidth, c.NBlocks, columns, columns,
                               system.multipliers, system.pivots, *system.bandWork),
                    kPressureBand);
  }
  st.SolverTime += MillisecondTicks() - start;
  SolveAssembled(c, st, system, system.rhs);
}

// The most pressure solves of one attempt: the backflow of "BHP" wells and the binding controls
// settle in one or two in practice; should they not, the last solve stands.
constexpr int kMaxWellPasses = 8;

// Solves the pressure equation of the attempt until the wells' terms agree with its solution:
// each "BHP" well flows only the right way at the new pressures, and every well runs on the
// constraint that binds. system.rhs then holds p*.
void SolvePressureWithWells(const TCase& c, TState& st, TRunFiles& files, const TCouplings& k, TPressureSystem& system) {
  TVector guess;
  DimVector(guess, c.NBlocks);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) guess[BlockNumber(c, i, j)] = st.Pressure[i][j];
  for (int pass = 1;; ++pass) {
    const TWellTerms terms = BuildWellTerms(c, st, guess, system.pool);
    SolvePressure(c, st, k, terms, system);
    if (pass >= kMaxWellPasses) return;
    CopyVectorRange(guess, system.rhs, 1, c.NBlocks);
    if (!SameTerms(terms, BuildWellTerms(c, st, system.rhs, system.pool))) continue;
    if (!SwitchBindingControls(c, st, files, ImpesWellBlockStates(c, st, system.rhs))) return;
  }
}

// Net oil and water inflow into block (i, j) from its neighbours at the pressures p (by block
// number), with the phase transmissibilities of the start of the step, std vol/day.
struct TInflow {
  double oil = 0.0, water = 0.0;
};

TInflow NeighbourInflow(const TCase& c, const TState& st, int i, int j, const TVector& p) {
  const int n = BlockNumber(c, i, j);
  TInflow in;
  const auto add = [&](double oilTrans, double waterTrans, int m) {
    in.oil += oilTrans * (p[m] - p[n]);
    in.water += waterTrans * (p[m] - p[n]);
  };
  if (i >= 2) add(st.TransOilX[i - 1][j], st.TransWaterX[i - 1][j], n - 1);
  if (i < c.Nx) add(st.TransOilX[i][j], st.TransWaterX[i][j], n + 1);
  if (j >= 2) add(st.TransOilY[i][j - 1], st.TransWaterY[i][j - 1], n - c.Nx);
  if (j < c.Ny) add(st.TransOilY[i][j], st.TransWaterY[i][j], n + c.Nx);
  return in;
}

// The water saturation that the water balance of block (i, j) gives at the end of the step at the
// new pressure pNew: the water in place of the start of the step plus what flowed in (`waterIn`,
// std vol/day, faces and well), over the pore volume times b at pNew. The water in place then
// changes by exactly what was moved.
double BalancedWaterSat(const TCase& c, const TState& st, int i, int j, double pNew, double waterIn) {
  const double newPoreB = PorosityAt(c, i, j, pNew) * WaterB(c, pNew);
  // The old water kept as the old saturation times the pore-volume ratio, which is exactly 1 where
  // the pressure has not moved, so that a block at rest keeps its saturation to the last bit.
  return st.WaterSat[i][j] * (st.Poro[i][j] * st.BWater[i][j] / newPoreB) + waterIn * st.Dt / c.BulkVolume / newPoreB;
}

// The residual of the pressure equation of every block at the pressures p: its oil balance, with
// pore volume and b at p and the saturation its water balance gives there, times its bw of the
// start of the step (the weight the pressure equation gives the oil balance; the water balance,
// met by that saturation, adds nothing). std vol/day * b.
void PressureResiduals(const TCase& c, const TState& st, const TVector& p, TVector& residual, TThreadPool* pool) {
  ParallelForRows(pool, c.Ny, c.Nx, [&](int j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      const TLinearRates well = ImpesWellRates(c, st, i, j, st.WaterSat[i][j], st.Pressure[i][j], p[n]);
      const TInflow in = NeighbourInflow(c, st, i, j, p);
      const double sw = BalancedWaterSat(c, st, i, j, p[n], in.water - well.WaterAt(p[n]));
      const double oilNow = PorosityAt(c, i, j, p[n]) * OilB(c, p[n]) * (1.0 - sw);
      const double oilBefore = st.Poro[i][j] * st.BOil[i][j] * (1.0 - st.WaterSat[i][j]);
      residual[n] =
          st.BWater[i][j] * ((oilNow - oilBefore) * c.BulkVolume / st.Dt - (in.oil - well.OilAt(p[n])));
    }
  });
}

// The linear pressure equation takes pore volume and b linearised in the pressure change, which
// misses the balance by the square of the compression: p* is corrected with the same matrix until
// the oil balance (with the water saturation from the water balance) holds at it as well.
constexpr int kMaxPressureCorrections = 20;
constexpr double kPressureCorrectionTolerance = 1e-12;  // of the largest pressure

// system.rhs holds p* on entry and the corrected pressures on return.
void CorrectPressureToTheBalance(const TCase& c, TState& st, TPressureSystem& system) {
  TVector correction;
  DimVector(correction, c.NBlocks);
  double previous = 0.0;
  for (int k = 1; k <= kMaxPressureCorrections; ++k) {
    PressureResiduals(c, st, system.rhs, correction, system.pool);
    SolveAssembled(c, st, system, correction);
    double largest = 0.0, scale = 0.0;
    for (int n = 1; n <= c.NBlocks; ++n) {
      largest = std::max(largest, std::fabs(correction[n]));
      scale = std::max(scale, std::fabs(system.rhs[n]));
    }
    // A correction at rounding level is not taken (a block at rest keeps its pressure exactly), nor
    // one that is not a number: it would spread to every block the state that the impossible-state
    // check is to find where it arose.
    if (!(largest > kPressureCorrectionTolerance * scale) || !std::isfinite(largest)) return;
    for (int n = 1; n <= c.NBlocks; ++n) system.rhs[n] -= correction[n];
    // With the same matrix every time the corrections shrink by a steady ratio: once the next one
    // is due below the tolerance, the solve that would only confirm it is not made.
    if (previous > 0.0 && largest * (largest / previous) <= kPressureCorrectionTolerance * scale) return;
    previous = largest;
  }
}

// The first block (by number) that p* and dS leave at an impossible state, or 0.
int FirstImpossibleBlock(const TCase& c, const TState& st, const TVector& pNew, const TVector& dS) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      if (!IsPossibleState(pNew[n], st.WaterSat[i][j] + dS[n])) return n;
    }
  return 0;
}

[[noreturn]] void StopOnImpossibleBlock(const TCase& c, const TState& st, int n, const TVector& pNew,
                                        const TVector& dS) {
  const int i = (n - 1) % c.Nx + 1, j = (n - 1) / c.Nx + 1;
  StopOnImpossibleState(c, st, i, j, pNew[n], st.WaterSat[i][j] + dS[n]);
}

}  // namespace

// Upstream phase transmissibilities of every face: face transmissibility * kr * b / mu of the
// upstream block, the one with the higher pressure (the higher index on equal pressures).
void ComputePhaseTrans(const TCase& c, TState& st, TThreadPool* pool) {
  // Grid column i sets the faces east of its blocks and those north of them: each face once. The
  // face arrays hold a column's faces side by side, so that each thread writes cache lines of
  // its own.
  ParallelForRows(pool, c.Nx, c.Ny, [&](int i) {
    for (int j = 1; j <= c.Ny; ++j) {
      if (i < c.Nx) {
        const bool nextIsUp = st.Pressure[i + 1][j] >= st.Pressure[i][j];
        const int iu = nextIsUp ? i + 1 : i;
        const double sw = st.WaterSat[iu][j];
        st.TransOilX[i][j] = OilRelPerm(c, sw) * (c.TransX[i][j] * st.BOil[iu][j]) / c.OilVisc;
        st.TransWaterX[i][j] = WaterRelPerm(c, sw) * (c.TransX[i][j] * st.BWater[iu][j]) / c.WaterVisc;
      }
      if (j < c.Ny) {
        const bool nextIsUp = st.Pressure[i][j + 1] >= st.Pressure[i][j];
        const int ju = nextIsUp ? j + 1 : j;
        const double sw = st.WaterSat[i][ju];
        st.TransOilY[i][j] = OilRelPerm(c, sw) * (c.TransY[i][j] * st.BOil[i][ju]) / c.OilVisc;
        st.TransWaterY[i][j] = WaterRelPerm(c, sw) * (c.TransY[i][j] * st.BWater[i][ju]) / c.WaterVisc;
      }
    }
  });
}

void UpdateSaturations(const TCase& c, const TState& st, const TVector& newPressure, TVector& dS, TThreadPool* pool) {
  ParallelForRows(pool, c.Ny, c.Nx, [&](int j) {
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      const double pNew = newPressure[n];
      const double qw = ImpesWellRates(c, st, i, j, st.WaterSat[i][j], st.Pressure[i][j], pNew).WaterAt(pNew);
      dS[n] = BalancedWaterSat(c, st, i, j, pNew, NeighbourInflow(c, st, i, j, newPressure).water - qw) -
              st.WaterSat[i][j];
    }
  });
}

// Advances the model by ReportStepSize in time steps chosen by NextTimeStep; a step whose changes
// exceed DSMax or DPMax is halved and tried again, up to MaxCuts attempts in all (the last attempt
// is accepted whatever its changes).
void RunImpesReportStep(const TCase& c, TState& st, TRunFiles& files, TPressureWorkspace& workspace) {
  st.Dt = st.ReportStepSize;  // seed of NextTimeStep
  double elapsed = 0.0;
  const bool debug = c.OutputSwitches[kDebugFile];
  if (debug) files.DebugFile << "TStep\tCumTStep\tNCuts" << LinearSolveHeader(c) << '\n';

  TPressureSystem system;
  AllocatePressureSystem(c, workspace, system);
  TVector dS;
  DimVector(dS, c.NBlocks);

  while (elapsed <= st.ReportStepSize) {
    BeginTimeStep(c, st, files, elapsed);

    const TStepLinearSolves solves(c, st);
    // Phase transmissibilities and couplings stay those of the old state for every attempt.
    ComputePhaseTrans(c, st, system.pool);
    const TCouplings couplings = BuildCouplings(c, st, system.pool);

    // An attempt whose changes exceed their limits or whose state is impossible is cut. When it
    // cannot be cut further, the changes are accepted, an impossible state never.
    int attempt = 1;
    for (;; ++attempt) {
      SolvePressureWithWells(c, st, files, couplings, system);
      CorrectPressureToTheBalance(c, st, system);
      UpdateSaturations(c, st, system.rhs, dS, system.pool);
      const bool tooLarge = ImpesChangeTooLarge(c, st, system.rhs, dS);
      const int impossible = FirstImpossibleBlock(c, st, system.rhs, dS);
      if (!tooLarge && impossible == 0) break;
      // A MaxCuts below 1 still gives one attempt.
      if (attempt >= c.MaxCuts || !CanCutTimeStep(c, st)) {
        if (impossible != 0) StopOnImpossibleBlock(c, st, impossible, system.rhs, dS);
        break;
      }
      CutTimeStep(c, st, elapsed);
    }

    if (debug)
      files.DebugFile << FormatFixed(st.Dt, 0, 3) << '\t' << FormatFixed(elapsed, 0, 3) << "\t\t"
                << FormatInt(attempt - 1) << solves.Columns() << '\n';

    const TWellBlockStates wellStates = ImpesWellBlockStates(c, st, system.rhs);
    ApplyImpesUpdate(c, st, system.rhs, dS);
    UpdateAfterStep(c, st, files, wellStates);

    if (ReportStepComplete(c, st, elapsed, attempt > 1)) break;
  }
  FinishReportStep(c, st, files);
}

}  // namespace palvane
