#include "model/uGrid.h"

#include "core/uGlobalVariables.h"

namespace palvane {

void ComputeBulkVolume() { BulkVolume = Dx * Dy * Thickness / VolumeFactor; }

void SetNullBlocks() {
  // A null block keeps a tiny pore volume, so it stays in every per-block loop, but it cannot
  // exchange fluid with its neighbours or a well.
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx; ++i) {
      if (BlockActive[i][j] != 0) continue;
      PoroRef[i][j] = 0.00001;
      PermX[i][j] = 0.0;
      PermY[i][j] = 0.0;
    }
}

double FacePermeability(double k1, double k2) {
  // The reciprocal of a zero permeability is infinite, so the mean is 0. A negative permeability
  // (only possible in a block the input check does not test) conducts nothing either: the
  // formula would give a negative or infinite face value.
  if (k1 <= 0.0 || k2 <= 0.0) return 0.0;
  return 2.0 / (1.0 / k1 + 1.0 / k2);
}

void ComputeTransmissibility() {
  // TransX[i][j]: face (i,j)-(i+1,j); TransY[i][j]: face (i,j)-(i,j+1). The multiplier of a face
  // is the one of its lower-index block. Units: rb*cp/(day*psi) in FIELD, times a mobility (1/cp)
  // and a pressure difference gives a reservoir-volume rate per day.
  for (int j = 1; j <= Ny; ++j)
    for (int i = 1; i <= Nx - 1; ++i) {
      const double kx = FacePermeability(PermX[i][j], PermX[i + 1][j]);
      TransX[i][j] = DarcyConst * MultX[i][j] * kx * Dy * Thickness / Dx;
    }
  for (int i = 1; i <= Nx; ++i)
    for (int j = 1; j <= Ny - 1; ++j) {
      const double ky = FacePermeability(PermY[i][j], PermY[i][j + 1]);
      TransY[i][j] = DarcyConst * MultY[i][j] * ky * Dx * Thickness / Dy;
    }

  DimMatrix(MultX, -1, -1);
  DimMatrix(MultY, -1, -1);
  if (!AdjointOn) {  // the adjoint gradient needs the permeabilities later
    DimMatrix(PermX, -1, -1);
    DimMatrix(PermY, -1, -1);
  }
}

}  // namespace palvane
