#include "history/uObservedData.h"

#include "core/uGlobalVariables.h"

// Stand-in until this unit is built.

namespace palvane {

void ReadObservedData(const std::string& /*fileName*/) {
  DataFile.Fail("history matching is not built yet");
}
int ObsWellWellIndex(int /*j*/) { return 0; }
int StepOfTime(double /*t*/) { return 0; }
int ObsTimeOfStep(int /*n*/) { return 0; }
double SimulatedValue(int /*j*/, int /*n*/) { return 0.0; }
void ComputeObjectiveFunction(double& /*ObjDamp*/, double& /*ObjNoDamp*/, double& /*ObjTrue*/, int& /*NData*/) {}

}  // namespace palvane
