/*
 * Builds small reservoir models in memory for tests that call the implicit assembly directly.
 * SetUpImplicitModel must come first because it discards earlier state and wells; AddWell then
 * appends wells one by one. LoadStateFromBlocks copies the block maps into the vector of unknowns,
 * so it must be called again after the maps change.
 */
#include "ImplicitModel.h"

#include <algorithm>

#include "TestSupport.h"
#include "core/uUnitSystem.h"
#include "model/uFluid.h"
#include "model/uInitialization.h"
#include "wells/uSourceTerm.h"

namespace palvane::test {

namespace {

// A FIELD grid of nx x ny blocks of 100 x 100 x 10 ft, its maps allocated, every block active.
void SetUpFieldCase(TCase& c, TState& st, int nx, int ny) {
  test::SetUpFieldGrid(c, nx, ny, 10.0);
  // Resetting after the allocation would throw the new maps away.
  st = TState{};
  AllocateStateMaps(c, st);
}

}  // namespace

void SetUpImplicitModel(TCase& c, TState& st, int nx, int ny) {
  SetUpFieldCase(c, st, nx, ny);
  c.BulkVolume = c.Dx * c.Dy * c.Thickness / c.VolumeFactor;

  c.RockComp = 5e-5;
  c.PRefRock = 3000.0;
  c.OilBStd = 1.0 / 1.2;
  c.OilComp = 1e-4;
  c.OilBDeriv = c.OilBStd * c.OilComp;
  c.WaterBStd = 1.0 / 1.01;
  c.WaterComp = 3e-5;
  c.WaterBDeriv = c.WaterBStd * c.WaterComp;
  c.OilVisc = 2.0;
  c.WaterVisc = 0.5;
  c.RelPermModel = "POWERLAW";
  c.Swc = 0.2;
  c.Sor = 0.15;
  c.KrwMax = 0.6;
  c.KroMax = 0.9;
  c.Nw = 2.5;
  c.No = 1.8;

  for (int j = 1; j <= c.Ny; ++j) {
    for (int i = 1; i <= c.Nx; ++i) {
      // The remainder runs from 0 to 4, giving porosities of 0.18 to 0.22; block (2, 1) has 17 % 5
      // = 2, hence 0.20.
      c.PoroRef[i][j] = 0.18 + 0.01 * ((7 * i + 3 * j) % 5);
      c.PermX[i][j] = c.PermY[i][j] = 100.0;
      // Entry i is the face between blocks i and i + 1, so the last column has none and holds
      // zero.
      c.TransX[i][j] = (i < c.Nx) ? 1.0 + 0.1 * (i + 2 * j) : 0.0;
      c.TransY[i][j] = (j < c.Ny) ? 0.8 + 0.15 * (2 * i + j) : 0.0;
      st.Pressure[i][j] = 3000.0;
      st.WaterSat[i][j] = 0.3;
      st.Poro[i][j] = c.PoroRef[i][j] * (1.0 - (c.PRefRock - st.Pressure[i][j]) * c.RockComp);
      st.BOil[i][j] = OilB(c, st.Pressure[i][j]);
      st.BWater[i][j] = WaterB(c, st.Pressure[i][j]);
    }
  }
  // The in-place volumes of this state, the reference of the first report step's balance.
  const TInPlace inPlace = InPlaceVolumes(c, st);
  st.OilInPlace = inPlace.Oil;
  st.WaterInPlace = inPlace.Water;
  // Slot 0 is a placeholder: wells are numbered from 1.
  st.Wells.assign(1, TWell{});
  c.NWells = 0;
  st.NSteps = 0;
  SizeStepHistories(st, 1);
  st.Dt = 1.0;
  c.Method = TFormulation::kImplicit;
  c.LinSolver = TSolverKind::kBand;
  c.PressUnit = "psia";
}

void AddWell(TCase& c, TState& st, TWellSetUp setUp, int i, int j) {
  TWell well;
  well.Name = "W" + std::to_string(c.NWells + 1);
  well.I = i;
  well.J = j;
  // NWells is still the count before this well, so WI is 2.0 for the first and 2.5 for the second.
  well.WI = 2.0 + 0.5 * c.NWells;
  well.Rw = 0.25;
  switch (setUp) {
    case TWellSetUp::kOilRateProducer: well.Kind = TWellKind::kProducer, well.Target = 150.0; break;
    case TWellSetUp::kLiquidRateProducer: well.Kind = TWellKind::kProducer, well.Target = 250.0; break;
    // Lies below the initial 3000 psi, as the injector's 3400 lies above it, so both wells flow
    // from the start.
    case TWellSetUp::kBhpProducer: well.Kind = TWellKind::kProducer, well.Target = 2700.0; break;
    case TWellSetUp::kRateInjector: well.Kind = TWellKind::kInjector, well.Target = 300.0; break;
    case TWellSetUp::kBhpInjector: well.Kind = TWellKind::kInjector, well.Target = 3400.0; break;
  }
  TControlKind control = TControlKind::kBhp;
  if (setUp == TWellSetUp::kOilRateProducer) control = TControlKind::kOpr;
  if (setUp == TWellSetUp::kLiquidRateProducer) control = TControlKind::kLpr;
  if (setUp == TWellSetUp::kRateInjector) control = TControlKind::kWir;
  well.Control2 = TControlKind::kNone;
  st.Wells.push_back(well);
  ++c.NWells;
  // The new well needs its histories sized before the loop writes to them.
  SizeStepHistories(st, std::max(st.NSteps, 1));
  for (int s = 0; s <= std::max(st.NSteps, 1); ++s) {
    st.Wells[c.NWells].Control[s] = control;
    st.Wells[c.NWells].Status[s] = "OPEN";
  }
}

void LoadStateFromBlocks(const TCase& c, TState& st) {
  DimVector(st.StateVec, 2 * c.NBlocks);
  for (int j = 1; j <= c.Ny; ++j) {
    for (int i = 1; i <= c.Nx; ++i) {
      // Block n keeps pressure at 2n - 1 and saturation at 2n, so block 3 uses entries 5 and 6.
      st.StateVec[2 * BlockNumber(c, i, j) - 1] = st.Pressure[i][j];
      st.StateVec[2 * BlockNumber(c, i, j)] = st.WaterSat[i][j];
    }
  }
}

}  // namespace palvane::test
