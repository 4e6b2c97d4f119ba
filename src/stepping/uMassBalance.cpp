#include "stepping/uMassBalance.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Errors.h"
#include "core/TextFormats.h"
#include "model/uInitialization.h"

namespace palvane {

namespace {

// CumOilProd, CumWaterProd and CumWaterInj as sums of the wells' cumulatives.
void SumFieldCumulatives(const TCase& c, TState& st) {
  st.CumOilProd = 0.0;
  st.CumWaterProd = 0.0;
  st.CumWaterInj = 0.0;
  for (int w = 1; w <= c.NWells; ++w) {
    st.CumOilProd += st.Wells[w].CumOil;
    st.CumWaterProd += st.Wells[w].CumWater;
    st.CumWaterInj += st.Wells[w].CumInj;
  }
}

}  // namespace

// Pore-volume-weighted average pressure, pressure unit. All blocks have the same bulk volume, so
// the weights are the porosities.
double AveragePressure(const TCase& c, const TState& st) {
  double weighted = 0.0, poreSum = 0.0;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      weighted += st.Pressure[i][j] * st.Poro[i][j];
      poreSum += st.Poro[i][j];
    }
  return poreSum != 0.0 ? weighted / poreSum : 0.0;
}

// The material balance of the report step that just ended. The oil figure is the change of oil in
// place divided by the oil produced in the step (-1 when oil is conserved); the water figure is
// the change of water in place divided by the net water injected (1 when conserved). A figure
// whose divisor is zero is 0. The in-place volumes become the reference of the next step.
TStepVolumes StepMaterialBalance(const TCase& c, TState& st) {
  const TInPlace now = InPlaceVolumes(c, st);
  TStepVolumes step;
  step.Oil.Change = now.Oil - st.OilInPlace;
  step.Water.Change = now.Water - st.WaterInPlace;

  const double oilProducedBefore = st.CumOilProd;
  const double waterProducedBefore = st.CumWaterProd;
  const double waterInjectedBefore = st.CumWaterInj;
  SumFieldCumulatives(c, st);

  const double oilProduced = st.CumOilProd - oilProducedBefore;
  const double waterProduced = st.CumWaterProd - waterProducedBefore;
  const double waterInjected = st.CumWaterInj - waterInjectedBefore;
  step.Oil.NetIn = -oilProduced;
  step.Oil.Moved = oilProduced;
  step.Water.NetIn = waterInjected - waterProduced;
  step.Water.Moved = waterInjected + waterProduced;
  step.Oil.InPlace = now.Oil;
  step.Water.InPlace = now.Water;

  st.OilMassBalance = oilProduced == 0.0 ? 0.0 : step.Oil.Change / oilProduced;
  st.WaterMassBalance = step.Water.NetIn == 0.0 ? 0.0 : step.Water.Change / step.Water.NetIn;

  st.OilInPlace = now.Oil;
  st.WaterInPlace = now.Water;
  return step;
}

double BalanceMiss(const TPhaseVolumes& phase) {
  if (!(phase.Moved != 0.0)) return 0.0;
  const double scale = std::max(std::fabs(phase.Moved), kResolvedInPlaceFraction * std::fabs(phase.InPlace));
  return std::fabs(phase.Change - phase.NetIn) / scale;
}

namespace {

// The run's end for one phase that missed: "oil" or "water", its figure as the report shows it.
[[noreturn]] void StopOnBalanceMiss(const TCase& c, const TState& st, const std::string& phase, double figure, const TPhaseVolumes& v) {
  throw TRunError("report step " + FormatInt(st.ReportStep) + " (" + FormatFixed(st.CumTime, 0, 2) +
                  " days): the " + phase + " mass balance is " + FormatFixed(std::fabs(figure), 0, 3) +
                  " and misses by " + FormatFixed(BalanceMiss(v), 0, 6) + " of the " + phase +
                  " the wells moved (tolerance " + FormatFixed(kBalanceTolerance, 0, 3) + "): the " +
                  phase + " in place changed by " + FormatTotal(v.Change) + " " + c.VolUnit +
                  ", the wells brought in " + FormatTotal(v.NetIn) + " " + c.VolUnit + " net of " +
                  FormatTotal(v.Moved) + " " + c.VolUnit + " moved; the run stops");
}

}  // namespace

void CheckStepBalance(const TCase& c, const TState& st, const TStepVolumes& volumes) {
  // Written so that a miss that is not a number (an in-place volume gone to NaN) stops too.
  if (!(BalanceMiss(volumes.Oil) <= kBalanceTolerance))
    StopOnBalanceMiss(c, st, "oil", st.OilMassBalance, volumes.Oil);
  if (!(BalanceMiss(volumes.Water) <= kBalanceTolerance))
    StopOnBalanceMiss(c, st, "water", st.WaterMassBalance, volumes.Water);
}

// The material balance of the whole run, against the in-place volumes at time zero.
void GlobalMaterialBalance(const TCase& c, TState& st) {
  const TInPlace now = InPlaceVolumes(c, st);
  st.OilMassBalance = now.Oil - st.OilInPlaceInit;
  st.WaterMassBalance = now.Water - st.WaterInPlaceInit;
  SumFieldCumulatives(c, st);
  st.OilMassBalance = st.CumOilProd <= 0.0 ? 0.0 : st.OilMassBalance / st.CumOilProd;
  const double netWaterIn = st.CumWaterInj - st.CumWaterProd;
  st.WaterMassBalance = netWaterIn == 0.0 ? 0.0 : st.WaterMassBalance / netWaterIn;
}

void FinishReportStep(const TCase& c, TState& st, TRunFiles& files) {
  st.AvgPressure = AveragePressure(c, st);
  const TStepVolumes volumes = StepMaterialBalance(c, st);
  if (c.OutputSwitches[kDebugFile])
    files.DebugFile << '\n'
                    << "Oil mass balance   : " << FormatFixed(std::fabs(st.OilMassBalance), 5, 4) << '\n'
                    << "Water mass balance : " << FormatFixed(std::fabs(st.WaterMassBalance), 5, 4) << '\n'
                    << "Average pressure   : " << FormatFixed(st.AvgPressure, 5, 2) << ' ' << c.PressUnit << '\n'
                    << '\n';
  CheckStepBalance(c, st, volumes);
}

}  // namespace palvane
