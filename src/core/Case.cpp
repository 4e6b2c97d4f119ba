#include "core/Case.h"

namespace palvane {

int WellNamed(const std::vector<TWell>& wells, const std::string& name) {
  for (std::size_t w = 1; w < wells.size(); ++w)
    if (wells[w].Name == name) return static_cast<int>(w);
  return 0;
}

void AllocateCaseMaps(TCase& c) {
  DimMatrix(c.PInit, c.Nx, c.Ny);
  DimMatrix(c.SwInit, c.Nx, c.Ny);
  DimIntMatrix(c.BlockActive, c.Nx, c.Ny);
  for (TMatrix* map : {&c.PoroRef, &c.PermX, &c.PermY, &c.MultX, &c.MultY, &c.TransX, &c.TransY})
    DimMatrix(*map, c.Nx, c.Ny);
}

}  // namespace palvane
