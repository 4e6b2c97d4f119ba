#include "impes/uIMPES.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/BandLayout.h"
#include "core/Clock.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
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
};

void AllocatePressureSystem(TPressureSystem& system) {
  DimVector(system.rhs, NBlocks);
  if (IsSparseSolver(LinSolver)) {
    system.sparse = &PressureSystemOfRun();
    return;
  }
  const int columns = BandRowLength(ImpesHalfWidth(Nx));
  DimMatrix(system.band, NBlocks, columns);
  DimMatrix(system.multipliers, NBlocks, columns);
  DimIntVector(system.pivots, 2 * NBlocks);
}

// Puts the coefficients of block n's pressure equation into the band or the sparse system. With
// Nx = 1 the x and y neighbours share band columns; the x couplings are then 0, so adding every
// coupling into its column places each one correctly.
void PutPressureRow(TPressureSystem& system, const TCouplings& c, int n, double diagonal) {
  if (system.sparse) {
    TPressureLinearSystem& sparse = *system.sparse;
    sparse.Add(n, n, diagonal);
    if (c.west[n] != 0.0) sparse.Add(n, n - 1, c.west[n]);
    if (c.east[n] != 0.0) sparse.Add(n, n + 1, c.east[n]);
    if (c.south[n] != 0.0) sparse.Add(n, n - Nx, c.south[n]);
    if (c.north[n] != 0.0) sparse.Add(n, n + Nx, c.north[n]);
    return;
  }
  const int halfWidth = ImpesHalfWidth(Nx);
  const int centre = BandDiagonalColumn(halfWidth);
  for (int s = 1; s <= BandRowLength(halfWidth); ++s) system.band[n][s] = 0.0;
  system.band[n][centre] += diagonal;
  system.band[n][centre - 1] += c.west[n];
  system.band[n][centre + 1] += c.east[n];
  system.band[n][centre - halfWidth] += c.south[n];
  system.band[n][centre + halfWidth] += c.north[n];
}

// Pressure-equation couplings: the oil balance of block n multiplied by its own bw plus its water
// balance multiplied by its own bo, which removes the saturation change from the sum. Units:
// (std vol/day/pressure) * b.
TCouplings BuildCouplings() {
  TCouplings c;
  DimVector(c.west, NBlocks);
  DimVector(c.east, NBlocks);
  DimVector(c.south, NBlocks);
  DimVector(c.north, NBlocks);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      const double bo = BOil[i][j];
      const double bw = BWater[i][j];
      if (i >= 2) c.west[n] = -(bw * TransOilX[i - 1][j] + bo * TransWaterX[i - 1][j]);
      if (i < Nx) c.east[n] = -(bw * TransOilX[i][j] + bo * TransWaterX[i][j]);
      if (j >= 2) c.south[n] = -(bw * TransOilY[i][j - 1] + bo * TransWaterY[i][j - 1]);
      if (j < Ny) c.north[n] = -(bw * TransOilY[i][j] + bo * TransWaterY[i][j]);
    }
  return c;
}

// Accumulation coefficient of block (i, j) for the step Dt: the change of the combined oil and
// water content per unit pressure change, with pore volume and b linearised at the old pressure.
double AccumulationCoefficient(int i, int j) {
  const double bo = BOil[i][j];
  const double bw = BWater[i][j];
  const double phi = Poro[i][j];
  const double phi0 = PoroRef[i][j];
  const double sw = WaterSat[i][j];
  return ((1.0 - sw) * bw * (OilBDeriv * phi + bo * phi0 * RockComp) +
          sw * bo * (WaterBDeriv * phi + bw * phi0 * RockComp)) *
         BulkVolume / Dt;
}

// The well term of every block for one time step: the rates of its well as linear functions of
// the block's new pressure, by block number (0 where there is no open well).
using TWellTerms = std::vector<TLinearRates>;

// The well terms with mobilities of the start of the step; a "BHP" well acts only when its block's
// pressure in `pNew` is on the side of its target that makes it flow the right way.
TWellTerms BuildWellTerms(const TVector& pNew) {
  TWellTerms terms(static_cast<std::size_t>(NBlocks) + 1);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      terms[static_cast<std::size_t>(n)] = ImpesWellRates(i, j, WaterSat[i][j], Pressure[i][j], pNew[n]);
    }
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
TWellBlockStates ImpesWellBlockStates(const TVector& pNew) {
  TWellBlockStates states(static_cast<std::size_t>(NWells) + 1);
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    states[static_cast<std::size_t>(w)] = WellBlockAt(WaterSat[well.I][well.J], Pressure[well.I][well.J],
                                                      pNew[BlockNumber(well.I, well.J)]);
  }
  return states;
}

const char* const kPressureBand = "the band pressure system";

// Solves the assembled (for the band: factored) pressure system for the right-hand side b, which
// it overwrites with the solution.
void SolveAssembled(TPressureSystem& system, TVector& b) {
  const double start = MillisecondTicks();
  if (system.sparse) {
    system.sparse->Solve(b);
  } else {
    const int halfWidth = ImpesHalfWidth(Nx);
    const int columns = BandRowLength(halfWidth);
    RequireBandDone(BandSolve(system.band, NBlocks, halfWidth, halfWidth, NBlocks, columns, columns,
                              system.multipliers, system.pivots, b),
                    kPressureBand);
  }
  SolverTime += MillisecondTicks() - start;
}

// Assembles the pressure system for the current Dt and the well terms, and solves it; system.rhs
// then holds p*. The pressure-dependent part of a well term goes on the diagonal.
void SolvePressure(const TCouplings& c, const TWellTerms& terms, TPressureSystem& system) {
  if (system.sparse) system.sparse->Clear();
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      const double p = Pressure[i][j];
      const double bo = BOil[i][j], bw = BWater[i][j];
      const TLinearRates& well = terms[static_cast<std::size_t>(n)];
      const double accumulation = AccumulationCoefficient(i, j);
      system.rhs[n] = accumulation * p - (well.Oil * bw + well.Water * bo);
      PutPressureRow(system, c, n,
                     -c.west[n] - c.east[n] - c.south[n] - c.north[n] + accumulation + well.OilSlope * bw +
                         well.WaterSlope * bo);
    }

  const double start = MillisecondTicks();
  if (!system.sparse) {
    const int halfWidth = ImpesHalfWidth(Nx);
    const int columns = BandRowLength(halfWidth);
    RequireBandDone(BandFactor(system.band, NBlocks, halfWidth, halfWidth, NBlocks, columns, columns,
                               system.multipliers, system.pivots),
                    kPressureBand);
  }
  SolverTime += MillisecondTicks() - start;
  SolveAssembled(system, system.rhs);
}

// The most pressure solves of one attempt: the backflow of "BHP" wells and the binding controls
// settle in one or two in practice; should they not, the last solve stands.
constexpr int kMaxWellPasses = 8;

// Solves the pressure equation of the attempt until the wells' terms agree with its solution:
// each "BHP" well flows only the right way at the new pressures, and every well runs on the
// constraint that binds. system.rhs then holds p*.
void SolvePressureWithWells(const TCouplings& c, TPressureSystem& system) {
  TVector guess;
  DimVector(guess, NBlocks);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) guess[BlockNumber(i, j)] = Pressure[i][j];
  for (int pass = 1;; ++pass) {
    const TWellTerms terms = BuildWellTerms(guess);
    SolvePressure(c, terms, system);
    if (pass >= kMaxWellPasses) return;
    CopyVectorRange(guess, system.rhs, 1, NBlocks);
    if (!SameTerms(terms, BuildWellTerms(system.rhs))) continue;
    if (!SwitchBindingControls(ImpesWellBlockStates(system.rhs))) return;
  }
}

// Net oil and water inflow into block (i, j) from its neighbours at the pressures p (by block
// number), with the phase transmissibilities of the start of the step, std vol/day.
struct TInflow {
  double oil = 0.0, water = 0.0;
};

TInflow NeighbourInflow(int i, int j, const TVector& p) {
  const int n = BlockNumber(i, j);
  TInflow in;
  const auto add = [&](double oilTrans, double waterTrans, int m) {
    in.oil += oilTrans * (p[m] - p[n]);
    in.water += waterTrans * (p[m] - p[n]);
  };
  if (i >= 2) add(TransOilX[i - 1][j], TransWaterX[i - 1][j], n - 1);
  if (i < Nx) add(TransOilX[i][j], TransWaterX[i][j], n + 1);
  if (j >= 2) add(TransOilY[i][j - 1], TransWaterY[i][j - 1], n - Nx);
  if (j < Ny) add(TransOilY[i][j], TransWaterY[i][j], n + Nx);
  return in;
}

// The water saturation that the water balance of block (i, j) gives at the end of the step at the
// new pressure pNew: the water in place of the start of the step plus what flowed in (`waterIn`,
// std vol/day, faces and well), over the pore volume times b at pNew. The water in place then
// changes by exactly what was moved.
double BalancedWaterSat(int i, int j, double pNew, double waterIn) {
  const double newPoreB = PorosityAt(i, j, pNew) * WaterB(pNew);
  // The old water kept as the old saturation times the pore-volume ratio, which is exactly 1 where
  // the pressure has not moved, so that a block at rest keeps its saturation to the last bit.
  return WaterSat[i][j] * (Poro[i][j] * BWater[i][j] / newPoreB) + waterIn * Dt / BulkVolume / newPoreB;
}

// The residual of the pressure equation of every block at the pressures p: its oil balance, with
// pore volume and b at p and the saturation its water balance gives there, times its bw of the
// start of the step (the weight the pressure equation gives the oil balance; the water balance,
// met by that saturation, adds nothing). std vol/day * b.
void PressureResiduals(const TVector& p, TVector& residual) {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      const TLinearRates well = ImpesWellRates(i, j, WaterSat[i][j], Pressure[i][j], p[n]);
      const TInflow in = NeighbourInflow(i, j, p);
      const double sw = BalancedWaterSat(i, j, p[n], in.water - well.WaterAt(p[n]));
      const double oilNow = PorosityAt(i, j, p[n]) * OilB(p[n]) * (1.0 - sw);
      const double oilBefore = Poro[i][j] * BOil[i][j] * (1.0 - WaterSat[i][j]);
      residual[n] = BWater[i][j] * ((oilNow - oilBefore) * BulkVolume / Dt - (in.oil - well.OilAt(p[n])));
    }
}

// The linear pressure equation takes pore volume and b linearised in the pressure change, which
// misses the balance by the square of the compression: p* is corrected with the same matrix until
// the oil balance (with the water saturation from the water balance) holds at it as well.
constexpr int kMaxPressureCorrections = 20;
constexpr double kPressureCorrectionTolerance = 1e-12;  // of the largest pressure

// system.rhs holds p* on entry and the corrected pressures on return.
void CorrectPressureToTheBalance(TPressureSystem& system) {
  TVector correction;
  DimVector(correction, NBlocks);
  double previous = 0.0;
  for (int k = 1; k <= kMaxPressureCorrections; ++k) {
    PressureResiduals(system.rhs, correction);
    SolveAssembled(system, correction);
    double largest = 0.0, scale = 0.0;
    for (int n = 1; n <= NBlocks; ++n) {
      largest = std::max(largest, std::fabs(correction[n]));
      scale = std::max(scale, std::fabs(system.rhs[n]));
    }
    // A correction at rounding level is not taken (a block at rest keeps its pressure exactly), nor
    // one that is not a number: it would spread to every block the state that the impossible-state
    // check is to find where it arose.
    if (!(largest > kPressureCorrectionTolerance * scale) || !std::isfinite(largest)) return;
    for (int n = 1; n <= NBlocks; ++n) system.rhs[n] -= correction[n];
    // With the same matrix every time the corrections shrink by a steady ratio: once the next one
    // is due below the tolerance, the solve that would only confirm it is not made.
    if (previous > 0.0 && largest * (largest / previous) <= kPressureCorrectionTolerance * scale) return;
    previous = largest;
  }
}

// The first block (by number) that p* and dS leave at an impossible state, or 0.
int FirstImpossibleBlock(const TVector& pNew, const TVector& dS) {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      if (!IsPossibleState(pNew[n], WaterSat[i][j] + dS[n])) return n;
    }
  return 0;
}

[[noreturn]] void StopOnImpossibleBlock(int n, const TVector& pNew, const TVector& dS) {
  const int i = (n - 1) % Nx + 1, j = (n - 1) / Nx + 1;
  StopOnImpossibleState(i, j, pNew[n], WaterSat[i][j] + dS[n]);
}

bool DebugOn() { return OutputSwitches[kDebugFile]; }

}  // namespace

// Upstream phase transmissibilities of every face: face transmissibility * kr * b / mu of the
// upstream block, the one with the higher pressure (the higher index on equal pressures).
void ComputePhaseTrans() {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i < Nx; ++i) {
      const bool nextIsUp = Pressure[i + 1][j] >= Pressure[i][j];
      const int iu = nextIsUp ? i + 1 : i;
      const double sw = WaterSat[iu][j];
      TransOilX[i][j] = OilRelPerm(sw) * (TransX[i][j] * BOil[iu][j]) / OilVisc;
      TransWaterX[i][j] = WaterRelPerm(sw) * (TransX[i][j] * BWater[iu][j]) / WaterVisc;
    }
  for (int j = 1; j < Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const bool nextIsUp = Pressure[i][j + 1] >= Pressure[i][j];
      const int ju = nextIsUp ? j + 1 : j;
      const double sw = WaterSat[i][ju];
      TransOilY[i][j] = OilRelPerm(sw) * (TransY[i][j] * BOil[i][ju]) / OilVisc;
      TransWaterY[i][j] = WaterRelPerm(sw) * (TransY[i][j] * BWater[i][ju]) / WaterVisc;
    }
}

void UpdateSaturations(const TVector& newPressure, TVector& dS) {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      const double pNew = newPressure[n];
      const double qw = ImpesWellRates(i, j, WaterSat[i][j], Pressure[i][j], pNew).WaterAt(pNew);
      dS[n] = BalancedWaterSat(i, j, pNew, NeighbourInflow(i, j, newPressure).water - qw) - WaterSat[i][j];
    }
}

// Advances the model by ReportStepSize in time steps chosen by NextTimeStep; a step whose changes
// exceed DSMax or DPMax is halved and tried again, up to MaxCuts attempts in all (the last attempt
// is accepted whatever its changes).
void RunImpesReportStep() {
  Dt = ReportStepSize;  // seed of NextTimeStep
  double elapsed = 0.0;
  if (DebugOn()) DebugFile << "TStep\tCumTStep\tNCuts" << LinearSolveHeader() << '\n';

  TPressureSystem system;
  AllocatePressureSystem(system);
  TVector dS;
  DimVector(dS, NBlocks);

  while (elapsed <= ReportStepSize) {
    BeginTimeStep(elapsed);

    const TStepLinearSolves solves;
    // Phase transmissibilities and couplings stay those of the old state for every attempt.
    ComputePhaseTrans();
    const TCouplings couplings = BuildCouplings();

    // An attempt whose changes exceed their limits or whose state is impossible is cut. When it
    // cannot be cut further, the changes are accepted, an impossible state never.
    int attempt = 1;
    for (;; ++attempt) {
      SolvePressureWithWells(couplings, system);
      CorrectPressureToTheBalance(system);
      UpdateSaturations(system.rhs, dS);
      const bool tooLarge = ImpesChangeTooLarge(system.rhs, dS);
      const int impossible = FirstImpossibleBlock(system.rhs, dS);
      if (!tooLarge && impossible == 0) break;
      // A MaxCuts below 1 still gives one attempt.
      if (attempt >= MaxCuts || !CanCutTimeStep()) {
        if (impossible != 0) StopOnImpossibleBlock(impossible, system.rhs, dS);
        break;
      }
      CutTimeStep(elapsed);
    }

    if (DebugOn())
      DebugFile << FormatFixed(Dt, 0, 3) << '\t' << FormatFixed(elapsed, 0, 3) << "\t\t"
                << FormatInt(attempt - 1) << solves.Columns() << '\n';

    const TWellBlockStates wellStates = ImpesWellBlockStates(system.rhs);
    ApplyImpesUpdate(system.rhs, dS);
    UpdateAfterStep(wellStates);

    if (ReportStepComplete(elapsed, attempt > 1)) break;
  }
  FinishReportStep();
}

}  // namespace palvane
