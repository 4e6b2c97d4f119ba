// Fluid properties: both fluids are slightly compressible liquids of constant viscosity, described
// by their reciprocal formation volume factor b (standard volume per reservoir volume), linear in
// pressure with PStd as reference.
#pragma once

#include "core/Case.h"

namespace palvane {

// b of oil at pressure p: OilBStd * ((p - PStd) * OilComp + 1), STB/rb or sm3/m3.
double OilB(const TCase& c, double p);
// b of water at pressure p: WaterBStd * ((p - PStd) * WaterComp + 1).
double WaterB(const TCase& c, double p);
// OilBDeriv := OilBStd * OilComp and WaterBDeriv := WaterBStd * WaterComp, the pressure
// derivatives of b, constant since b is linear in pressure.
void ComputeFluidDerivatives(TCase& c);

}  // namespace palvane
