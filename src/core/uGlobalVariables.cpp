/*
 * Resets, sizes and releases the process-wide Model by handing its parts to functions that take a
 * case or state as argument.
 */
#include "core/uGlobalVariables.h"

namespace palvane {

void ResetModelState() { Model = TModelState{}; }

int WellNamed(const std::string& name) { return WellNamed(Wells, name); }

void AllocateModelArrays() {
  AllocateCaseMaps(Model.Case);
  AllocateStateMaps(Model.Case, Model.State);
}

// Swapping with an empty temporary frees a vector's storage at once, where clear() would keep its
// capacity. Wells are released in both case and state.
void ReleaseModelArrays() {
  DimIntMatrix(BlockActive, -1, -1);
  for (TMatrix* map : {&PoroRef, &Poro, &BOil, &BWater, &Pressure, &WaterSat, &TransOilX,
                       &TransWaterX, &TransOilY, &TransWaterY})
    DimMatrix(*map, -1, -1);
  std::vector<TWell>().swap(Model.Case.Wells);
  std::vector<TWell>().swap(Model.State.Wells);
  std::vector<TRelPermRow>().swap(RelPermTable);
  std::vector<TObsWell>().swap(ObsWells);
  std::vector<TObsData>().swap(ObsData);
}

void SizeStepHistories(int n) { SizeStepHistories(Model.State, n); }

}  // namespace palvane
