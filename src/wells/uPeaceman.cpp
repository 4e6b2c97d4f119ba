/*
 * Derives each well's index from its block's size, permeabilities, wellbore radius and skin,
 * unless the deck gives a positive index. EquivalentRadius feeds both WellIndexOf and
 * RequirePositiveWellIndices, so the check and the computation see the same radius.
 * ComputeWellIndex stores the result in the wells and does not repeat the check on the logarithm.
 */
#include "wells/uPeaceman.h"

#include <cmath>

#include "core/Errors.h"
#include "input/uReadMaps.h"

namespace palvane {

// Unless RoFactor is positive, kx and ky must both be above 0; the callers here test that first.
double EquivalentRadius(const TCase& c, const TWell& well, double kx, double ky) {
  if (well.RoFactor > 0) return well.RoFactor * std::sqrt(c.Dx * c.Dy / kWellPi);
  // Peaceman's 0.28*sqrt(sqrt(ky/kx)*Dx^2 + sqrt(kx/ky)*Dy^2)/((ky/kx)^(1/4) + (kx/ky)^(1/4)),
  // rearranged; 0.140365*sqrt(Dx^2 + Dy^2) for kx = ky.
  const double ratio = kx / ky;
  // The common factor (ky/kx)^(1/4) has cancelled. For kx = ky and Dx = Dy = 100 the radius is
  // about 19.85.
  return 0.28073 * c.Dx * std::sqrt((c.Dy * c.Dy) * ratio / (c.Dx * c.Dx) + 1.0) / (std::sqrt(ratio) + 1.0);
}

double WellIndexOf(const TCase& c, const TWell& well, double kx, double ky) {
  // Without this test a zero permeability would reach 0/0 in Peaceman's radius.
  if (kx <= 0.0 || ky <= 0.0) return 0.0;
  const double ro = EquivalentRadius(c, well, kx, ky);
  return std::sqrt(kx * ky) * c.Thickness / ((std::log(ro / well.Rw) + well.Skin) * c.WellConst);
}

void RequirePositiveWellIndices(const TCase& c) {
  for (int w = 1; w <= c.NWells; ++w) {
    const TWell& well = c.Wells[w];
    if (well.GivenWI > 0.0) continue;
    const double kx = c.PermX[well.I][well.J], ky = c.PermY[well.I][well.J];
    // Null blocks are left to ComputeWellIndex, which throws for them, and a zero permeability
    // simply gives index 0.
    if (c.BlockActive[well.I][well.J] <= 0 || !(kx > 0.0) || !(ky > 0.0)) continue;
    const double ro = EquivalentRadius(c, well, kx, ky);
    const double sum = std::log(ro / well.Rw) + well.Skin;
    // Written as a negation so that NaN is refused too. With ro 19.85, rw 0.25 and skin -5 the sum
    // is about -0.63, which throws.
    if (!(sum > 0.0))
      throw TInputError(c.InputFileName, well.LocationLine,
                        "well " + well.Name + " has no positive well index: ln(ro/rw) + skin is " +
                            ValueText(sum) + ", with ro " + ValueText(ro) + ", rw " +
                            ValueText(well.Rw) + " and skin " + ValueText(well.Skin));
  }
}

TWellInNullBlock::TWellInNullBlock(const TCase& c, const TWell& well)
    : TInputError(c.InputFileName, well.LocationLine,
                  "well " + well.Name + " is located in a null block (" + std::to_string(well.I) + "," +
                      std::to_string(well.J) + ")"),
      reportLine_("Error: Well " + well.Name + " is located in a null block") {}

void ComputeWellIndex(TCase& c) {
  for (int w = 1; w <= c.NWells; ++w) {
    TWell& well = c.Wells[w];
    if (c.BlockActive[well.I][well.J] == 0) throw TWellInNullBlock(c, well);
    well.WI = well.GivenWI > 0.0 ? well.GivenWI
                                 : WellIndexOf(c, well, c.PermX[well.I][well.J], c.PermY[well.I][well.J]);
  }
}

}  // namespace palvane
