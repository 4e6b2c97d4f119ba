#include "input/uReadInputData.h"

#include "core/uGlobalVariables.h"

// Stand-in until this unit is built.

namespace palvane {

void ReadInputData() { DataFile.Fail("reading the input data file is not built yet"); }
void CheckInputData() {}
void ReadRecurrentData() { DataFile.Fail("reading the schedule is not built yet"); }

}  // namespace palvane
