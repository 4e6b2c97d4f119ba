// Rock: relative permeabilities (power law or table), their derivatives in Sw, porosity in
// pressure and the largest fractional-flow slope.
#pragma once

#include "core/Case.h"

namespace palvane {

// Water relative permeability krw(Sw), dimensionless.
double WaterRelPerm(const TCase& c, double Sw);
// Oil relative permeability kro(Sw), dimensionless.
double OilRelPerm(const TCase& c, double Sw);
// dkrw/dSw. Cut to 0 only below Swc, where krw is 0.
double WaterRelPermDeriv(const TCase& c, double Sw);
// dkro/dSw. Cut to 0 only above 1 - Sor, where kro is 0.
double OilRelPermDeriv(const TCase& c, double Sw);
// Porosity of block (i, j) at pressure p: PoroRef*(1 - (PRefRock - p)*RockComp).
double PorosityAt(const TCase& c, int i, int j, double p);
// Largest chord slope fw(Sw)/(Sw - Swc) of the fractional-flow curve, the case's FwSlopeMax.
double ComputeFwSlopeMax(const TCase& c);

// base^exponent with the rules every relative-permeability power uses: exponent 0 gives 1 (also
// for base 0); base 0 with a positive exponent gives 0; an integral exponent is a product of
// repeated multiplications (so a negative base is accepted); anything else is exp(e * ln(base)).
double Power(double base, double exponent);

// Linear interpolation in RelPermTable (Krw or Kro column) and the slope of the segment used. The
// segment is rows k-1, k with k the first row whose Sw >= x; above the last row it is the last
// segment, at or below row 1 it runs from row 0 (0, 0, 0). A segment of zero width (row 1 at
// Sw = 0, or two rows with equal Sw) has slope 0 and the value of its upper row. A table without
// rows gives 0.
double TableWaterRelPerm(const TCase& c, double Sw);
double TableOilRelPerm(const TCase& c, double Sw);
double TableWaterRelPermSlope(const TCase& c, double Sw);
double TableOilRelPermSlope(const TCase& c, double Sw);

}  // namespace palvane
