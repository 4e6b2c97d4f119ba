// The progress of a run on standard output: simulated days of the schedule's total, time steps,
// Newton iterations, elapsed and remaining time. On a terminal it is one line redrawn in place at
// every time step; in a pipe or a log it is one plain line per report step, among the step lines.
// Quiet, standard output carries nothing at all.
#pragma once

#include <string>

namespace palvane {

// Starts the display and the clock of its estimates (`startTick` on MillisecondTicks). `quiet`
// silences standard output until EndProgress.
void StartProgress(bool quiet, double startTick);
// The days of the schedule up to its last report step, as the reader found them ahead of the run;
// the display then shows the total and the remaining time. 0: unknown (the schedule has no last
// report step, or a length is no number; its error comes when the run reaches it).
void SetScheduledDays(double days);
// At the end of a report step: the plain line "    Progress           : ..." (with its line end)
// in a pipe or log; on a terminal, the line is drawn again at the next time step.
void ShowReportStepProgress();
// Clears the terminal line and gives standard output back as it was.
void EndProgress();

// The time simulated up to the end of the last accepted time step, days.
double SimulatedDays();

// The figures of the display: `days` simulated of `totalDays` (0 when unknown), after `elapsed`
// seconds. `compact` is the terminal form.
std::string ProgressText(double days, double totalDays, int timeSteps, long long newtonIterations,
                         double elapsed, bool compact);

}  // namespace palvane
