#include "model/uInitialization.h"

#include "core/State.h"
#include "model/uFluid.h"
#include "model/uRock.h"

namespace palvane {

namespace {

// Pressure and WaterSat take the values read.
void CopyInitialMaps(const TCase& c, TState& st) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) st.Pressure[i][j] = c.PInit[i][j];
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) st.WaterSat[i][j] = c.SwInit[i][j];
}

// StateVec[2n-1] := pressure, StateVec[2n] := water saturation of block n.
void FillStateVec(const TCase& c, TState& st) {
  DimVector(st.StateVec, 2 * c.NBlocks);
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const int n = BlockNumber(c, i, j);
      st.StateVec[2 * n - 1] = st.Pressure[i][j];
      st.StateVec[2 * n] = st.WaterSat[i][j];
    }
}

// Porosity and b of every block (null blocks included) and the oil and water in place, standard
// volumes (STB or sm3).
void FillPressureArraysAndInPlace(const TCase& c, TState& st) {
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      const double p = st.Pressure[i][j];
      st.Poro[i][j] = PorosityAt(c, i, j, p);
      st.BOil[i][j] = OilB(c, p);
      st.BWater[i][j] = WaterB(c, p);
    }
  const TInPlace inPlace = InPlaceVolumes(c, st);
  st.OilInPlace = inPlace.Oil;
  st.WaterInPlace = inPlace.Water;
}

}  // namespace

void ReleaseInitialMaps(TCase& c) {
  DimMatrix(c.PInit, -1, -1);
  DimMatrix(c.SwInit, -1, -1);
}

TInPlace InPlaceVolumes(const TCase& c, const TState& st) {
  TInPlace v;
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      v.Oil += (1.0 - st.WaterSat[i][j]) * st.BOil[i][j] * st.Poro[i][j] * c.BulkVolume;
      v.Water += st.BWater[i][j] * st.Poro[i][j] * st.WaterSat[i][j] * c.BulkVolume;
    }
  return v;
}

void InitializeState(const TCase& c, TState& st) {
  BeginState(c, st);
  CopyInitialMaps(c, st);
  FillStateVec(c, st);
  FillPressureArraysAndInPlace(c, st);
  st.OilInPlaceInit = st.OilInPlace;
  st.WaterInPlaceInit = st.WaterInPlace;
  st.MaxDSw = 0.0;
  st.MaxDP = 0.0;
}

}  // namespace palvane
