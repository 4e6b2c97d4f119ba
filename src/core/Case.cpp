/*
 * Finds wells by name, maps a control type to the history it fills, and sizes the per-block maps
 * of a case from its Nx and Ny.
 */
#include "core/Case.h"

namespace palvane {

int WellNamed(const std::vector<TWell>& wells, const std::string& name) {
  // Element 0 is unused, so the search starts at 1 and 0 can mean that no well matched.
  for (std::size_t w = 1; w < wells.size(); ++w)
    if (wells[w].Name == name) return static_cast<int>(w);
  return 0;
}

TVector* ControlHistory(TWell& well, TControlKind control) {
  switch (control) {
    case TControlKind::kLpr: return &well.LprHist;
    case TControlKind::kOpr: return &well.OprHist;
    case TControlKind::kBhp: return &well.BhpHist;
    case TControlKind::kWir: return &well.WirHist;
    case TControlKind::kNone: break;
  }
  return nullptr;
}

void AllocateCaseMaps(TCase& c) {
  DimMatrix(c.PInit, c.Nx, c.Ny);
  DimMatrix(c.SwInit, c.Nx, c.Ny);
  DimIntMatrix(c.BlockActive, c.Nx, c.Ny);
  for (TMatrix* map : {&c.PoroRef, &c.PermX, &c.PermY, &c.MultX, &c.MultY, &c.TransX, &c.TransY})
    DimMatrix(*map, c.Nx, c.Ny);
}

}  // namespace palvane
