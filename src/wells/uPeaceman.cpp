#include "wells/uPeaceman.h"

#include <cmath>
#include <iostream>

#include "core/Errors.h"
#include "input/uReadMaps.h"

namespace palvane {

double EquivalentRadius(const TWell& well, double kx, double ky) {
  if (well.RoFactor > 0) return well.RoFactor * std::sqrt(Dx * Dy / kWellPi);
  // Peaceman's 0.28*sqrt(sqrt(ky/kx)*Dx^2 + sqrt(kx/ky)*Dy^2)/((ky/kx)^(1/4) + (kx/ky)^(1/4)),
  // rearranged; 0.140365*sqrt(Dx^2 + Dy^2) for kx = ky.
  const double ratio = kx / ky;
  return 0.28073 * Dx * std::sqrt((Dy * Dy) * ratio / (Dx * Dx) + 1.0) / (std::sqrt(ratio) + 1.0);
}

double WellIndexOf(const TWell& well, double kx, double ky) {
  // Without this test a zero permeability would reach 0/0 in Peaceman's radius.
  if (kx <= 0.0 || ky <= 0.0) return 0.0;
  const double ro = EquivalentRadius(well, kx, ky);
  return std::sqrt(kx * ky) * Thickness / ((std::log(ro / well.Rw) + well.Skin) * WellConst);
}

void RequirePositiveWellIndices() {
  for (int w = 1; w <= NWells; ++w) {
    const TWell& well = Wells[w];
    const double kx = PermX[well.I][well.J], ky = PermY[well.I][well.J];
    if (BlockActive[well.I][well.J] <= 0 || !(kx > 0.0) || !(ky > 0.0)) continue;
    const double ro = EquivalentRadius(well, kx, ky);
    const double sum = std::log(ro / well.Rw) + well.Skin;
    if (!(sum > 0.0))
      throw TInputError(InputFileName, well.LocationLine,
                        "well " + well.Name + " has no positive well index: ln(ro/rw) + skin is " +
                            ValueText(sum) + ", with ro " + ValueText(ro) + ", rw " +
                            ValueText(well.Rw) + " and skin " + ValueText(well.Skin));
  }
}

TWellInNullBlock::TWellInNullBlock(const TWell& well)
    : TInputError(InputFileName, well.LocationLine,
                  "well " + well.Name + " is located in a null block (" + std::to_string(well.I) + "," +
                      std::to_string(well.J) + ")"),
      reportLine_("Error: Well " + well.Name + " is located in a null block") {}

void ComputeWellIndex() {
  for (int w = 1; w <= NWells; ++w) {
    TWell& well = Wells[w];
    if (BlockActive[well.I][well.J] == 0) throw TWellInNullBlock(well);
    well.WI = WellIndexOf(well, PermX[well.I][well.J], PermY[well.I][well.J]);
  }
}

}  // namespace palvane
