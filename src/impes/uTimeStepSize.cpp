#include "impes/uTimeStepSize.h"

// Stand-in until this unit is built.

namespace palvane {

void NextTimeStep() {}
double ImpesStepLimit() { return 0.0; }
bool ImpesChangeTooLarge(const TVector& /*newPressure*/, const TVector& /*dS*/) { return false; }

}  // namespace palvane
