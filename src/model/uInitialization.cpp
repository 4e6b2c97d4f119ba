#include "model/uInitialization.h"

// Stand-in until this unit is built.

namespace palvane {

void InitializeState() {}

}  // namespace palvane
