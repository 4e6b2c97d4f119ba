#include "model/uInitialization.h"

#include "core/uGlobalVariables.h"
#include "model/uFluid.h"
#include "model/uRock.h"

namespace palvane {

namespace {

// Pressure and WaterSat take the values read; the input maps are released afterwards.
void MoveInitialMaps() {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) Pressure[i][j] = PInit[i][j];
  DimMatrix(PInit, -1, -1);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) WaterSat[i][j] = SwInit[i][j];
  DimMatrix(SwInit, -1, -1);
}

// StateVec[2n-1] := pressure, StateVec[2n] := water saturation of block n.
void FillStateVec() {
  DimVector(StateVec, 2 * NBlocks);
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const int n = BlockNumber(i, j);
      StateVec[2 * n - 1] = Pressure[i][j];
      StateVec[2 * n] = WaterSat[i][j];
    }
}

// Porosity and b of every block (null blocks included) and the oil and water in place, standard
// volumes (STB or sm3).
void FillPressureArraysAndInPlace() {
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      const double p = Pressure[i][j];
      Poro[i][j] = PorosityAt(i, j, p);
      BOil[i][j] = OilB(p);
      BWater[i][j] = WaterB(p);
    }
  const TInPlace inPlace = InPlaceVolumes();
  OilInPlace = inPlace.Oil;
  WaterInPlace = inPlace.Water;
}

}  // namespace

TInPlace InPlaceVolumes() {
  TInPlace v;
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      v.Oil += (1.0 - WaterSat[i][j]) * BOil[i][j] * Poro[i][j] * BulkVolume;
      v.Water += BWater[i][j] * Poro[i][j] * WaterSat[i][j] * BulkVolume;
    }
  return v;
}

void InitializeState() {
  MoveInitialMaps();
  FillStateVec();
  FillPressureArraysAndInPlace();
  OilInPlaceInit = OilInPlace;
  WaterInPlaceInit = WaterInPlace;
  OilBDeriv = OilBStd * OilComp;
  WaterBDeriv = WaterBStd * WaterComp;
  MaxDSw = 0.0;
  MaxDP = 0.0;
}

}  // namespace palvane
