#include "model/uRock.h"

// Stand-in until this unit is built.

namespace palvane {

double WaterRelPerm(double /*Sw*/) { return 0.0; }
double OilRelPerm(double /*Sw*/) { return 0.0; }
double WaterRelPermDeriv(double /*Sw*/) { return 0.0; }
double OilRelPermDeriv(double /*Sw*/) { return 0.0; }
double PorosityAt(int /*i*/, int /*j*/, double /*p*/) { return 0.0; }
double ComputeFwSlopeMax() { return 0.0; }

}  // namespace palvane
