// The HTML report of a run: one self-contained page with the pressure and saturation maps of every
// report step, the well and monitor charts and the run's summary figures.
#pragma once

#include <string>

#include "view/uResultFiles.h"

namespace palvane {

// The whole page for the results of the case.
std::string HtmlReportPage(const TCase& c, const TRunResults& results);

}  // namespace palvane
