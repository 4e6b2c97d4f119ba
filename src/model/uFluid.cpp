#include "model/uFluid.h"

#include "core/uGlobalVariables.h"

namespace palvane {

double OilB(double p) { return OilBStd * ((p - PStd) * OilComp + 1.0); }

double WaterB(double p) { return WaterBStd * ((p - PStd) * WaterComp + 1.0); }

}  // namespace palvane
