// What the report file says about the run itself, beyond the header and the step figures: the
// set-up the deck asked for, the schedule changes as they take effect, a well table per report
// step, and the files the run wrote with their folder.
#pragma once

#include <ostream>
#include <string>

#include "core/Case.h"
#include "core/State.h"

namespace palvane {

// `folder` (empty: the current directory) as an absolute path ending in "/".
std::string AbsoluteFolder(const std::string& folder);

// The "RUN SET-UP:" block after the header: units, formulation, solver, the run's threads,
// time-step and Newton limits, the output folder and every well with its controls, then an empty
// line.
void WriteRunSetup(const TCase& c, const TState& st, int threads, std::ostream& out);
// The debug file's first line: the run's threads.
std::string ThreadsLine(int threads);

// One line per change of a well in the schedule record of the report step under way (WCONTROL,
// OPEN, CLOSED), with the time it takes effect from; written after the "REPORT STEP # " line.
void WriteScheduleChanges(const TCase& c, const TState& st, std::ostream& out);

// The table of the report step's wells at its last time step: status, control in force and its
// target, rates and bottom-hole pressure (as the well history file has them) and the switches
// onto a secondary limit within the step (whose count it starts again in `st`); then an empty
// line. Nothing without wells.
void WriteWellTable(const TCase& c, TState& st, std::ostream& out);

// The lines of the "Output files:" list after the report file's own line: one "   CASE.ext" per
// file the run wrote, then "Output folder: " and the absolute folder.
std::string OutputFileList(const TCase& c, bool gridFiles);

}  // namespace palvane
