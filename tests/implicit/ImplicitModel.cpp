#include "ImplicitModel.h"

#include <algorithm>

#include "TestSupport.h"
#include "ModelForms.h"
#include "model/uFluid.h"
#include "model/uInitialization.h"
#include "wells/uSourceTerm.h"

namespace palvane::test {

void SetUpImplicitModel(int nx, int ny) {
  SetUpFieldGrid(nx, ny, 10.0);
  BulkVolume = Dx * Dy * Thickness / VolumeFactor;

  RockComp = 5e-5;
  PRefRock = 3000.0;
  OilBStd = 1.0 / 1.2;
  OilComp = 1e-4;
  OilBDeriv = OilBStd * OilComp;
  WaterBStd = 1.0 / 1.01;
  WaterComp = 3e-5;
  WaterBDeriv = WaterBStd * WaterComp;
  OilVisc = 2.0;
  WaterVisc = 0.5;
  RelPermModel = "POWERLAW";
  Swc = 0.2;
  Sor = 0.15;
  KrwMax = 0.6;
  KroMax = 0.9;
  Nw = 2.5;
  No = 1.8;

  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      PoroRef[i][j] = 0.18 + 0.01 * ((7 * i + 3 * j) % 5);
      PermX[i][j] = PermY[i][j] = 100.0;
      TransX[i][j] = (i < Nx) ? 1.0 + 0.1 * (i + 2 * j) : 0.0;
      TransY[i][j] = (j < Ny) ? 0.8 + 0.15 * (2 * i + j) : 0.0;
      Pressure[i][j] = 3000.0;
      WaterSat[i][j] = 0.3;
      Poro[i][j] = PoroRef[i][j] * (1.0 - (PRefRock - Pressure[i][j]) * RockComp);
      BOil[i][j] = OilB(Pressure[i][j]);
      BWater[i][j] = WaterB(Pressure[i][j]);
    }
  }
  // The in-place volumes of this state, the reference of the first report step's balance.
  const TInPlace inPlace = InPlaceVolumes();
  OilInPlace = inPlace.Oil;
  WaterInPlace = inPlace.Water;
  Wells.assign(1, TWell{});
  NWells = 0;
  NSteps = 0;
  SizeStepHistories(1);
  Dt = 1.0;
  Method = TFormulation::kImplicit;
  LinSolver = TSolverKind::kBand;
  PressUnit = "psia";
}

void AddWell(TWellSetUp setUp, int i, int j) {
  TWell well;
  well.Name = "W" + std::to_string(NWells + 1);
  well.I = i;
  well.J = j;
  well.WI = 2.0 + 0.5 * NWells;
  well.Rw = 0.25;
  switch (setUp) {
    case TWellSetUp::kOilRateProducer: well.Kind = TWellKind::kProducer, well.Target = 150.0; break;
    case TWellSetUp::kLiquidRateProducer: well.Kind = TWellKind::kProducer, well.Target = 250.0; break;
    case TWellSetUp::kBhpProducer: well.Kind = TWellKind::kProducer, well.Target = 2700.0; break;
    case TWellSetUp::kRateInjector: well.Kind = TWellKind::kInjector, well.Target = 300.0; break;
    case TWellSetUp::kBhpInjector: well.Kind = TWellKind::kInjector, well.Target = 3400.0; break;
  }
  TControlKind control = TControlKind::kBhp;
  if (setUp == TWellSetUp::kOilRateProducer) control = TControlKind::kOpr;
  if (setUp == TWellSetUp::kLiquidRateProducer) control = TControlKind::kLpr;
  if (setUp == TWellSetUp::kRateInjector) control = TControlKind::kWir;
  well.Control2 = TControlKind::kNone;
  Wells.push_back(well);
  ++NWells;
  SizeStepHistories(std::max(NSteps, 1));
  for (int s = 0; s <= std::max(NSteps, 1); ++s) {
    Wells[NWells].Control[s] = control;
    Wells[NWells].Status[s] = "OPEN";
  }
}

void LoadStateFromBlocks() {
  DimVector(StateVec, 2 * NBlocks);
  for (int j = 1; j <= Ny; ++j) {
    for (int i = 1; i <= Nx; ++i) {
      StateVec[2 * BlockNumber(i, j) - 1] = Pressure[i][j];
      StateVec[2 * BlockNumber(i, j)] = WaterSat[i][j];
    }
  }
}

}  // namespace palvane::test
