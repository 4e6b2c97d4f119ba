/*
 * Evaluates both liquids' linear law directly from the case constants, so the stored derivatives
 * go stale if those constants change.
 */
#include "model/uFluid.h"


namespace palvane {

double OilB(const TCase& c, double p) { return c.OilBStd * ((p - c.PStd) * c.OilComp + 1.0); }

double WaterB(const TCase& c, double p) { return c.WaterBStd * ((p - c.PStd) * c.WaterComp + 1.0); }

void ComputeFluidDerivatives(TCase& c) {
  c.OilBDeriv = c.OilBStd * c.OilComp;
  c.WaterBDeriv = c.WaterBStd * c.WaterComp;
}

}  // namespace palvane
