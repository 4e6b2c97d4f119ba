// The schedule of a case: its report steps in order, each with the changes that take effect at its
// start. The deck reader builds it whole before the run; the run applies one record per report
// step to its state.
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
};

// One change of a report step, as the deck gave it.
struct TScheduleChange {
  TScheduleAction Action = TScheduleAction::kControl;
  int Well = 0;  // 1..NWells of the case; 0 for kLargestStep
  TControlKind Control = TControlKind::kNone;  // of kControl: the control type
  double Value = 0.0;     // of kControl: the target; of kLargestStep: days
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

}  // namespace palvane
