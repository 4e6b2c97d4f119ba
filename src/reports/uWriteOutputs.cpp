#include "reports/uWriteOutputs.h"

// Stand-in until this unit is built.

namespace palvane {

void WriteReportHeader() {}
void WriteMaps() {}
void WriteWellHeader() {}
void WriteWellRow() {}

}  // namespace palvane
