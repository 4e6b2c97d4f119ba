// The report file header, the pressure and saturation maps and the well history file.
#pragma once

#include <ostream>

#include "core/Case.h"
#include "core/RunFiles.h"
#include "core/State.h"

namespace palvane {

// The header of the report file.
void WriteReportHeader(const TCase& c, const TState& st, std::ostream& out);
// Appends one section to each map file the case's output switches write (the initial one when
// st.ReportStep = 0).
void WriteMaps(const TCase& c, const TState& st, TRunFiles& files);
// The heading and column line of the well history file.
void WriteWellHeader(const TCase& c, const TState& st, std::ostream& out);
// One row of the well history file, at step st.NSteps.
void WriteWellRow(const TCase& c, const TState& st, std::ostream& out);

}  // namespace palvane
