// The schedule, read whole with the deck into the case's report-step records. What would otherwise
// show only as the run goes on (a misspelt keyword skipped) or after all its report steps (a
// schedule that ends without LAST_TIME) is said at once; a record that cannot be read keeps its
// fault for the run to raise when it reaches it, after the report steps before it.
#pragma once

#include <string>
#include <vector>

#include "core/Case.h"
#include "core/InputFile.h"
#include "core/RunOptions.h"

namespace palvane {

// The keywords of the schedule; a line with any other first word is skipped.
inline const std::vector<std::string> kScheduleKeywords = {"RPTSTEP",  "LAST_TIME", "MAXTSTEP",
                                                           "WCONTROL", "OPEN",      "CLOSED"};

// Reads the schedule from the current line of `file` on, up to the RPTSTEP line of the record that
// holds LAST_TIME, into c.Schedule, and c.ScheduledDays: the days of the report steps up to and
// including the last, 0 when there is no last one or a length is not a number. Each record ends
// with its RPTSTEP line; one that is malformed, or that the end of the file cuts short, is the
// last one and holds its fault. Warns of (under --strict: refuses, raising TInputError) every line
// it skips whose first word looks like a keyword (capitals and underscores, or a keyword in other
// capitals) and a schedule that ends without a last report step; the warnings go to the case's
// InputWarnings.
void ReadSchedule(TCase& c, TInputFile& file, const TRunOptions& options);

}  // namespace palvane
