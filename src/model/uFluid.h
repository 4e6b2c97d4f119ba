// Fluid properties: both fluids are slightly compressible liquids of constant viscosity, described
// by their reciprocal formation volume factor b (standard volume per reservoir volume), linear in
// pressure with PStd as reference.
#pragma once

namespace palvane {

// b of oil at pressure p: OilBStd * ((p - PStd) * OilComp + 1), STB/rb or sm3/m3.
double OilB(double p);
// b of water at pressure p: WaterBStd * ((p - PStd) * WaterComp + 1).
double WaterB(double p);

}  // namespace palvane
