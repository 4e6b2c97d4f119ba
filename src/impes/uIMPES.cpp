#include "impes/uIMPES.h"

// Stand-in until this unit is built.

namespace palvane {

void RunImpesReportStep() {}
void ComputePhaseTrans() {}
void UpdateSaturations(const TVector& /*newPressure*/, TVector& /*dS*/) {}

}  // namespace palvane
