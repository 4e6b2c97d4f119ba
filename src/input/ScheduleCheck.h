// The schedule read ahead before the run, so that what would otherwise show only as a run goes
// on (a misspelt keyword skipped) or after all its report steps (a schedule that ends without
// LAST_TIME) is said at once.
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

// Reads the schedule from the current line of `file` on, without moving `file`, up to the
// RPTSTEP line of the record that holds LAST_TIME. Warns of (under --strict: refuses) every line
// the reader would skip whose first word looks like a keyword (capitals and underscores, or a
// keyword in other capitals) and a schedule that ends without a last report step. Returns the
// days of the report steps up to and including the last; 0 when there is no last one or a length
// is not a number. The warnings go to the case's InputWarnings.
double CheckSchedule(TCase& c, const TInputFile& file, const TRunOptions& options);

// Why a schedule that ends without a last report step is wrong, for the warning before the run
// and the error at its end: at `Line`, `Fault`, then `Hint` (where LAST_TIME belongs).
struct TScheduleEnd {
  int Line = 0;
  std::string Fault, Hint;
};
// `lastTimeLine`: the line of a LAST_TIME that no RPTSTEP line follows, or 0; `reportStepLine`:
// the line of the last RPTSTEP line, or 0; `endLine`: the last line of the file.
TScheduleEnd ScheduleEnd(int lastTimeLine, int reportStepLine, int endLine);

}  // namespace palvane
