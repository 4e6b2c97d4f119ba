#include "wells/uPeaceman.h"

// Stand-in until this unit is built.

namespace palvane {

void ComputeWellIndex() {}

}  // namespace palvane
