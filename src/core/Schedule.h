// The schedule of a case: its report steps in order, each with the changes that take effect at its
// start. The deck reader builds it whole with the case; the run applies one record per report step
// to its state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RunKinds.h"

namespace palvane {

enum class TScheduleAction {
  kLargestStep,  // the largest time step from this report step on
  kControl,      // a well's primary control and its target
  kOpen,         // a well opens
  kClose,        // a well closes
  kLimit,        // a well's limit (secondary control) and its value; kNone: no limit
};

// One change of a report step, as the deck gave it.
struct TScheduleChange {
  TScheduleAction Action = TScheduleAction::kControl;
  int Well = 0;  // 1..NWells of the case; 0 for kLargestStep
  TControlKind Control = TControlKind::kNone;  // of kControl, kLimit: the control type
  double Value = 0.0;     // of kControl, kLimit: the target; of kLargestStep: days
  std::string ValueText;  // the value as the deck writes it, which the report repeats
  int Line = 0;           // the deck's line of the change
};

// One report step: the changes at its start, then its length.
struct TReportStepRecord {
  std::vector<TScheduleChange> Changes;
  double Length = 0.0;  // days
  int Line = 0;         // the line that ends the record (its length's)
  bool Last = false;    // the run ends with this report step
  // Why the record could not be read whole: raised when the run reaches the record, after the
  // changes read before the fault, so that the report steps before it run and write their outputs
  // first. No record follows one with a fault.
  std::optional<TInputError> Fault;
};

using TSchedule = std::vector<TReportStepRecord>;

struct TCase;
struct TState;
struct TRunFiles;

// The word of the deck for a change of a well ("WCONTROL", "OPEN", "CLOSED"), which the report
// repeats; "MAXTSTEP" for the largest time step; "WLIMIT" for a limit, which a keyword deck's
// WCONPROD or WCONINJE changes.
const std::string& ScheduleWord(TScheduleAction action);

// Starts report step st.ReportStep (from 1) in the state with its record of c.Schedule: its changes
// in their order (each written into the histories' entry of the step to come, so that the steps
// already taken keep what they ran with; a well that opens or closes gives a message line in the
// report and on the console and small time steps again), then its length and whether it is the
// last one. Raises the record's fault (TInputError) once the changes before it are made, and
// TRunError when the schedule holds no such record.
void ApplyScheduleRecord(const TCase& c, TState& st, TRunFiles& files);

}  // namespace palvane
