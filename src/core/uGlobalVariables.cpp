#include "core/uGlobalVariables.h"

namespace palvane {

void ResetModelState() { Model = TModelState{}; }

int WellNamed(const std::string& name) {
  for (int w = 1; w <= NWells; ++w)
    if (Wells[w].Name == name) return w;
  return 0;
}

void AllocateModelArrays() {
  DimMatrix(PInit, Nx, Ny);
  DimMatrix(SwInit, Nx, Ny);
  DimIntMatrix(BlockActive, Nx, Ny);
  DimMatrix(PoroRef, Nx, Ny);
  DimMatrix(Poro, Nx, Ny);
  DimMatrix(PermX, Nx, Ny);
  DimMatrix(PermY, Nx, Ny);
  DimMatrix(MultX, Nx, Ny);
  DimMatrix(MultY, Nx, Ny);
  DimMatrix(BOil, Nx, Ny);
  DimMatrix(BWater, Nx, Ny);
  DimMatrix(Pressure, Nx, Ny);
  DimMatrix(WaterSat, Nx, Ny);
  DimMatrix(TransX, Nx, Ny);
  DimMatrix(TransY, Nx, Ny);
  DimMatrix(TransOilX, Nx, Ny);
  DimMatrix(TransWaterX, Nx, Ny);
  DimMatrix(TransOilY, Nx, Ny);
  DimMatrix(TransWaterY, Nx, Ny);
}

void ReleaseModelArrays() {
  DimIntMatrix(BlockActive, -1, -1);
  for (TMatrix* map : {&PoroRef, &Poro, &BOil, &BWater, &Pressure, &WaterSat, &TransOilX,
                       &TransWaterX, &TransOilY, &TransWaterY})
    DimMatrix(*map, -1, -1);
  std::vector<TWell>().swap(Wells);
  std::vector<TRelPermRow>().swap(RelPermTable);
  std::vector<TObsWell>().swap(ObsWells);
  std::vector<TObsData>().swap(ObsData);
}

}  // namespace palvane
