// Well index: Peaceman's equivalent radius, or a user-scaled one, for a well in one block.
#pragma once

#include <string>

#include "core/Errors.h"
#include "core/Case.h"

namespace palvane {

// The value of pi the well formulas use (ten significant digits).
inline constexpr double kWellPi = 3.141592654;

// Raises the input error of the first well whose well index would not be positive: it divides by
// ln(ro/Rw) + Skin, and a skin so negative, or a wellbore radius so large, that the sum is not
// above 0 would make a producer inject. The error names the well's location line of the input data
// file. Wells in null blocks or in blocks without permeability have errors of their own.
void RequirePositiveWellIndices(const TCase& c);
// A well in a null block: the input error at the well's location line of the input data file,
// "well NAME is located in a null block (I,J)", and the line that the console and the report show.
class TWellInNullBlock : public TInputError {
 public:
  TWellInNullBlock(const TCase& c, const TWell& well);
  // "Error: Well NAME is located in a null block"
  const std::string& ReportLine() const { return reportLine_; }

 private:
  std::string reportLine_;
};

// Sets the WI of every well of the case: the deck's own (GivenWI) where it gives one, otherwise
// WellIndexOf. Raises TWellInNullBlock at the first well in a null block;
// the wells after it keep their WI.
void ComputeWellIndex(TCase& c);

// Equivalent radius ro of a well in a block with permeabilities kx, ky (ft or m): the scaled
// radius RoFactor*sqrt(Dx*Dy/pi) when RoFactor > 0, otherwise Peaceman's radius for a well in the
// centre of an anisotropic rectangular block.
double EquivalentRadius(const TCase& c, const TWell& well, double kx, double ky);
// Well index sqrt(kx*ky)*Thickness/((ln(ro/Rw) + Skin)*WellConst), rb*cp/(day*psi) in FIELD.
// A block that does not conduct in x or y (k <= 0) gives 0.
double WellIndexOf(const TCase& c, const TWell& well, double kx, double ky);

}  // namespace palvane
