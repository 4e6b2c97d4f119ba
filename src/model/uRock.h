// Rock: relative permeabilities (power law or table), their derivatives in Sw, porosity in
// pressure and the largest fractional-flow slope.
#pragma once

namespace palvane {

// Water relative permeability krw(Sw), dimensionless.
double WaterRelPerm(double Sw);
// Oil relative permeability kro(Sw), dimensionless.
double OilRelPerm(double Sw);
// dkrw/dSw.
double WaterRelPermDeriv(double Sw);
// dkro/dSw.
double OilRelPermDeriv(double Sw);
// Porosity of block (i, j) at pressure p: PoroRef*(1 - (PRefRock - p)*RockComp).
double PorosityAt(int i, int j, double p);
// Largest chord slope fw(Sw)/(Sw - Swc) of the fractional-flow curve; stores FwSlopeMax.
double ComputeFwSlopeMax();

}  // namespace palvane
