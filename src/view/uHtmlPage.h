// The fixed parts of the HTML report page: its style sheet and the script that draws the maps and
// charts from the run's data. Both are written inline into every page, so that a page needs no
// other file and no network.
#pragma once

namespace palvane {

// The style sheet of the page.
extern const char* const kPageStyle;

// The script of the page. It reads the JSON data block with id "run-data" and draws:
// - for the selected step, one SVG heat map per map quantity with Nx*Ny cells (class "cell", null
//   blocks also "null"), the wells as named markers and a colour bar with the unit;
// - a chart per well (class "well-chart") of its rates, bottom-hole pressure and cumulative
//   volumes against time, and a chart per monitor (class "monitor-chart").
// The step comes from the selector, or from "step=K" (or "step=last") in the URL fragment or query;
// "focus=pressure" or "focus=sw" shows that map alone, enlarged.
extern const char* const kPageScript;

}  // namespace palvane
