// A plan of well controls laid onto a case's schedule, and the schedule written back as deck lines:
// the optimised deck is the deck with its schedule rewritten.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "input/OptimizeSetup.h"

namespace palvane {

// The plan's value of control k in interval i is values[k * intervals + i]. Each becomes a change
// of the control at the start of the interval's first record; the deck's own changes of that
// well's control inside the interval go, so that the value holds throughout it.
void ApplyControlPlan(TCase& c, const TOptimizeSetup& setup, const std::vector<double>& values);
// The deck's starting plan (DeckControlValue of every control and interval, in the plan's order).
std::vector<double> DeckPlan(const TCase& c, const TOptimizeSetup& setup);
// The schedule as deck lines: each record's changes, LAST_TIME in the last one, then its RPTSTEP
// line; numbers as the deck gave them or in the shortest text that reads back to the same value.
std::string ScheduleText(const TCase& c);
// The lines of the deck from the first schedule keyword to the RPTSTEP line of the last record.
TLineRange ScheduleLines(const TCase& c);

}  // namespace palvane
