#include "impes/uMassBalance.h"

// Stand-in until this unit is built.

namespace palvane {

double AveragePressure() { return 0.0; }
void StepMaterialBalance() {}
void GlobalMaterialBalance() {}

}  // namespace palvane
