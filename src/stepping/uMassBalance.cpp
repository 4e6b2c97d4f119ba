#include "stepping/uMassBalance.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/TextFormats.h"
#include "core/uGlobalVariables.h"
#include "model/uInitialization.h"

namespace palvane {

namespace {

// CumOilProd, CumWaterProd and CumWaterInj as sums of the wells' cumulatives.
void SumFieldCumulatives() {
  CumOilProd = 0.0;
  CumWaterProd = 0.0;
  CumWaterInj = 0.0;
  for (int w = 1; w <= NWells; ++w) {
    CumOilProd += Wells[w].CumOil;
    CumWaterProd += Wells[w].CumWater;
    CumWaterInj += Wells[w].CumInj;
  }
}

}  // namespace

// Pore-volume-weighted average pressure, pressure unit. All blocks have the same bulk volume, so
// the weights are the porosities.
double AveragePressure() {
  double weighted = 0.0, poreSum = 0.0;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      weighted += Pressure[i][j] * Poro[i][j];
      poreSum += Poro[i][j];
    }
  return poreSum != 0.0 ? weighted / poreSum : 0.0;
}

// The material balance of the report step that just ended. The oil figure is the change of oil in
// place divided by the oil produced in the step (-1 when oil is conserved); the water figure is
// the change of water in place divided by the net water injected (1 when conserved). A figure
// whose divisor is zero is 0. The in-place volumes become the reference of the next step.
TStepVolumes StepMaterialBalance() {
  const TInPlace now = InPlaceVolumes();
  TStepVolumes step;
  step.Oil.Change = now.Oil - OilInPlace;
  step.Water.Change = now.Water - WaterInPlace;

  const double oilProducedBefore = CumOilProd;
  const double waterProducedBefore = CumWaterProd;
  const double waterInjectedBefore = CumWaterInj;
  SumFieldCumulatives();

  const double oilProduced = CumOilProd - oilProducedBefore;
  const double waterProduced = CumWaterProd - waterProducedBefore;
  const double waterInjected = CumWaterInj - waterInjectedBefore;
  step.Oil.NetIn = -oilProduced;
  step.Oil.Moved = oilProduced;
  step.Water.NetIn = waterInjected - waterProduced;
  step.Water.Moved = waterInjected + waterProduced;
  step.Oil.InPlace = now.Oil;
  step.Water.InPlace = now.Water;

  OilMassBalance = oilProduced == 0.0 ? 0.0 : step.Oil.Change / oilProduced;
  WaterMassBalance = step.Water.NetIn == 0.0 ? 0.0 : step.Water.Change / step.Water.NetIn;

  OilInPlace = now.Oil;
  WaterInPlace = now.Water;
  return step;
}

double BalanceMiss(const TPhaseVolumes& phase) {
  if (!(phase.Moved != 0.0)) return 0.0;
  const double scale = std::max(std::fabs(phase.Moved), kResolvedInPlaceFraction * std::fabs(phase.InPlace));
  return std::fabs(phase.Change - phase.NetIn) / scale;
}

namespace {

// The run's end for one phase that missed: "oil" or "water", its figure as the report shows it.
[[noreturn]] void StopOnBalanceMiss(const std::string& phase, double figure, const TPhaseVolumes& v) {
  throw TRunError("report step " + FormatInt(ReportStep) + " (" + FormatFixed(CumTime, 0, 2) +
                  " days): the " + phase + " mass balance is " + FormatFixed(std::fabs(figure), 0, 3) +
                  " and misses by " + FormatFixed(BalanceMiss(v), 0, 6) + " of the " + phase +
                  " the wells moved (tolerance " + FormatFixed(kBalanceTolerance, 0, 3) + "): the " +
                  phase + " in place changed by " + FormatTotal(v.Change) + " " + VolUnit +
                  ", the wells brought in " + FormatTotal(v.NetIn) + " " + VolUnit + " net of " +
                  FormatTotal(v.Moved) + " " + VolUnit + " moved; the run stops");
}

}  // namespace

void CheckStepBalance(const TStepVolumes& volumes) {
  // Written so that a miss that is not a number (an in-place volume gone to NaN) stops too.
  if (!(BalanceMiss(volumes.Oil) <= kBalanceTolerance))
    StopOnBalanceMiss("oil", OilMassBalance, volumes.Oil);
  if (!(BalanceMiss(volumes.Water) <= kBalanceTolerance))
    StopOnBalanceMiss("water", WaterMassBalance, volumes.Water);
}

// The material balance of the whole run, against the in-place volumes at time zero.
void GlobalMaterialBalance() {
  const TInPlace now = InPlaceVolumes();
  OilMassBalance = now.Oil - OilInPlaceInit;
  WaterMassBalance = now.Water - WaterInPlaceInit;
  SumFieldCumulatives();
  OilMassBalance = CumOilProd <= 0.0 ? 0.0 : OilMassBalance / CumOilProd;
  const double netWaterIn = CumWaterInj - CumWaterProd;
  WaterMassBalance = netWaterIn == 0.0 ? 0.0 : WaterMassBalance / netWaterIn;
}

void FinishReportStep() {
  AvgPressure = AveragePressure();
  const TStepVolumes volumes = StepMaterialBalance();
  if (OutputSwitches[kDebugFile])
    DebugFile << '\n'
              << "Oil mass balance   : " << FormatFixed(std::fabs(OilMassBalance), 5, 4) << '\n'
              << "Water mass balance : " << FormatFixed(std::fabs(WaterMassBalance), 5, 4) << '\n'
              << "Average pressure   : " << FormatFixed(AvgPressure, 5, 2) << ' ' << PressUnit << '\n'
              << '\n';
  CheckStepBalance(volumes);
}

}  // namespace palvane
