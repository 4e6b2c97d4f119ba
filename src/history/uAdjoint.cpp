#include "history/uAdjoint.h"

// Stand-in until this unit is built.

namespace palvane {

void ComputeAdjointGradient() {}

}  // namespace palvane
