#include "model/uGrid.h"


namespace palvane {

void ComputeBulkVolume(TCase& c) { c.BulkVolume = c.Dx * c.Dy * c.Thickness / c.VolumeFactor; }

void SetNullBlocks(TCase& c) {
  // A null block keeps a tiny pore volume, so it stays in every per-block loop, but it cannot
  // exchange fluid with its neighbours or a well.
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx; ++i) {
      if (c.BlockActive[i][j] != 0) continue;
      c.PoroRef[i][j] = 0.00001;
      c.PermX[i][j] = 0.0;
      c.PermY[i][j] = 0.0;
    }
}

double FacePermeability(double k1, double k2) {
  // The reciprocal of a zero permeability is infinite, so the mean is 0. A negative permeability
  // (only possible in a block the input check does not test) conducts nothing either: the
  // formula would give a negative or infinite face value.
  if (k1 <= 0.0 || k2 <= 0.0) return 0.0;
  return 2.0 / (1.0 / k1 + 1.0 / k2);
}

void ComputeTransmissibility(TCase& c) {
  // TransX[i][j]: face (i,j)-(i+1,j); TransY[i][j]: face (i,j)-(i,j+1). The multiplier of a face
  // is the one of its lower-index block. Units: rb*cp/(day*psi) in FIELD, times a mobility (1/cp)
  // and a pressure difference gives a reservoir-volume rate per day.
  for (int j = 1; j <= c.Ny; ++j)
    for (int i = 1; i <= c.Nx - 1; ++i) {
      const double kx = FacePermeability(c.PermX[i][j], c.PermX[i + 1][j]);
      c.TransX[i][j] = c.DarcyConst * c.MultX[i][j] * kx * c.Dy * c.Thickness / c.Dx;
    }
  for (int i = 1; i <= c.Nx; ++i)
    for (int j = 1; j <= c.Ny - 1; ++j) {
      const double ky = FacePermeability(c.PermY[i][j], c.PermY[i][j + 1]);
      c.TransY[i][j] = c.DarcyConst * c.MultY[i][j] * ky * c.Dx * c.Thickness / c.Dy;
    }

  DimMatrix(c.MultX, -1, -1);
  DimMatrix(c.MultY, -1, -1);
  if (!c.AdjointOn) {  // the adjoint gradient needs the permeabilities later
    DimMatrix(c.PermX, -1, -1);
    DimMatrix(c.PermY, -1, -1);
  }
}

}  // namespace palvane
