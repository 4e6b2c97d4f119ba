// The report file header, the pressure and saturation maps and the well history file.
#pragma once

namespace palvane {

// The header of the report file.
void WriteReportHeader();
// Appends one section to each open map file (the initial one when ReportStep = 0).
void WriteMaps();
// The heading and column line of the well history file.
void WriteWellHeader();
// One row of the well history file, at step NSteps.
void WriteWellRow();

}  // namespace palvane
