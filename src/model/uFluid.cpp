#include "model/uFluid.h"

#include "core/uGlobalVariables.h"

namespace palvane {

double OilB(const TCase& c, double p) { return c.OilBStd * ((p - c.PStd) * c.OilComp + 1.0); }

double WaterB(const TCase& c, double p) { return c.WaterBStd * ((p - c.PStd) * c.WaterComp + 1.0); }

void ComputeFluidDerivatives(TCase& c) {
  c.OilBDeriv = c.OilBStd * c.OilComp;
  c.WaterBDeriv = c.WaterBStd * c.WaterComp;
}

// Forms that read the process-wide model, for callers not yet converted.

double OilB(double p) { return OilB(Model.Case, p); }
double WaterB(double p) { return WaterB(Model.Case, p); }

}  // namespace palvane
