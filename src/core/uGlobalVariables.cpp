#include "core/uGlobalVariables.h"

namespace palvane {

namespace {
// Grows a per-step history to entries 0..n; existing entries keep their values.
template <class V>
void Extend(V& history, int n) {
  if (static_cast<int>(history.size()) < n + 1) history.resize(static_cast<std::size_t>(n) + 1);
}
}  // namespace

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

void SizeStepHistories(int n) {
  Extend(StepTimes, n);
  for (std::size_t w = 1; w < Wells.size(); ++w) {
    TWell& well = Wells[w];
    for (TControlVector* h : {&well.Control, &well.SolvedControl}) Extend(*h, n);
    Extend(well.Status, n);
    for (TVector* h : {&well.LprHist, &well.OprHist, &well.WprHist, &well.WirHist, &well.BhpHist})
      Extend(*h, n);
  }
  for (std::size_t m = 1; m < Monitors.size(); ++m) Extend(Monitors[m].Values, n);
}

}  // namespace palvane
