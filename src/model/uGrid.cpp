#include "model/uGrid.h"

// Stand-in until this unit is built.

namespace palvane {

void ComputeBulkVolume() {}
void SetNullBlocks() {}
void ComputeTransmissibility() {}

}  // namespace palvane
