// Edits of a case's schedule by a caller in this process (the Python module): a report step cut in
// two, a well's primary control from a given day on. The edited records are those the reader
// makes, so a run applies them as it applies the deck's.
#pragma once

#include <string>

#include "core/Case.h"

namespace palvane {

// The days from the start at which record `k` of the schedule begins.
double RecordStartDay(const TCase& c, std::size_t k);

// Cuts the report step that holds `day` (days from the start) strictly inside it into two records
// that meet at `day`: the first keeps the changes, the second has none and keeps whether it is the
// last. Nothing changes when `day` is within a millionth of a day of a record's start, or past the
// schedule's end, or in a record that could not be read.
void SplitReportStepAt(TCase& c, double day);

// Well `well` held to its primary control `control` ("OPR", "LPR", "BHP", "WIR") with target
// `value` from `day` on: the change goes into the record that starts at `day` (the report step that
// holds it is cut there first), and the well's later control changes of the deck are removed, so
// that the control holds to the end. Raises std::invalid_argument, the case unchanged, for an
// unknown well, a control that is not one of the well's kind, a negative or non-finite target, or
// a day that is negative or not before the schedule's end.
void SetWellControl(TCase& c, const std::string& well, const std::string& control, double value,
                    double day);

}  // namespace palvane
