// The schedule: one record per report step, read from DataFile when the step starts.
#include <iostream>

#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/uGlobalVariables.h"
#include "core/uSplitString.h"
#include "input/ScheduleCheck.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"

namespace palvane {

namespace {

// The well that token 1 of a schedule line names; a name that matches no well is an error, so
// that a misspelt name never leaves a change silently undone.
TWell& NamedWell(const TStrVector& tokens, const std::string& keyword) {
  const std::string& name = TokenWord(tokens, 1, DataFile, "well name of " + keyword);
  const int w = WellNamed(name);
  if (w == 0) DataFile.Fail(keyword + " names no existing well: \"" + name + "\"");
  return Wells[static_cast<std::size_t>(w)];
}

// The history entry a change writes: that of the first time step of the coming report step. The
// steps already taken keep the controls, statuses and rates they ran with, which the objective of
// history matching and its gradient read back after the run; the step loop carries the change on
// from there. The histories are made long enough to hold the entry.
int ChangeEntry() {
  const int k = NSteps + 1;
  SizeStepHistories(k);
  return k;
}

void ChangeControl(const TStrVector& tokens) {
  TWell& well = NamedWell(tokens, "WCONTROL");
  const std::string type = TokenWord(tokens, 2, DataFile, "control type of WCONTROL");
  RequireControlOfKind(well, type, DataFile);
  const double value = TokenReal(tokens, 3, DataFile, "control value of WCONTROL");
  RequireControlValue(type, value, tokens[3], DataFile);
  const int k = ChangeEntry();
  const TControlKind control = ControlKindOf(type);
  well.Control[static_cast<std::size_t>(k)] = control;
  well.Target = value;
  if (TVector* history = ControlHistory(well, control))
    (*history)[static_cast<std::size_t>(k)] = value;
  ScheduleChanges.push_back({"WCONTROL", well.Name, control, tokens[3]});
}

// "OPEN" or "CLOSED": the new status, a message in the report file and on the console, and small
// time steps again after the event.
void ChangeStatus(const TStrVector& tokens, const std::string& status) {
  TWell& well = NamedWell(tokens, status);
  const int k = ChangeEntry();
  well.Status[static_cast<std::size_t>(k)] = status;
  NextTStep = InitTStep;
  ScheduleChanges.push_back({status, well.Name, TControlKind::kNone, ""});
  const std::string message = "MESSAGE: " + status + " Well " + well.Name + "\n\n";
  OutFile << message;
  std::cout << message;
}

// A report step of `length` days that ends within the calendar (on 9999-12-31 at the latest). A
// longer one would give a date that cannot be written and, step after step of at most MaxTStep
// days, a run that never ends.
void RequireReportStepInCalendar(double length, const std::string& text) {
  double lastDay = 0.0;
  TryEncodeDate(9999, 12, 31, lastDay);
  if (StartDate + CumTime + length > lastDay)
    DataFile.Fail("the report step of " + text + " days takes the date past 9999-12-31");
}

// A largest time step that is not positive would hold every step at the smallest one.
void SetLargestTimeStep(const TStrVector& tokens) {
  const double days = TokenReal(tokens, 1, DataFile, "largest time step of MAXTSTEP");
  if (!(days > 0.0)) DataFile.Fail("the largest time step must be above 0, found " + tokens[1]);
  if (days < MinTStep)
    DataFile.Fail("the largest time step must not be below the smallest time step (" +
                  ValueText(MinTStep) + " days), found " + tokens[1]);
  MaxTStep = days;
}

// The end of the file within a record: the schedule has no last report step. The error names the
// line where LAST_TIME is misplaced or missing rather than the end of the file.
[[noreturn]] void FailAtScheduleEnd(int lastTimeLine) {
  const TScheduleEnd end = ScheduleEnd(lastTimeLine, ReportStepLine, DataFile.LineNumber());
  throw TInputError(DataFile.Name(), end.Line, end.Fault + "; " + end.Hint);
}

}  // namespace

void ReadRecurrentData() {
  ScheduleChanges.clear();
  int lastTimeLine = 0;
  TStrVector tokens;
  for (;;) {
    if (!NextDataLine(DataFile, tokens)) FailAtScheduleEnd(lastTimeLine);
    const std::string& keyword = tokens[0];
    if (keyword == "RPTSTEP") {
      const double length = TokenReal(tokens, 1, DataFile, "report step length");
      if (!(length > 0.0))
        DataFile.Fail("the report step length must be above 0, found " + tokens[1]);
      RequireReportStepInCalendar(length, tokens[1]);
      ReportStepSize = length;
      ReportStepLine = DataFile.LineNumber();
      return;
    }
    if (keyword == "LAST_TIME") {
      LastReportStep = true;
      if (lastTimeLine == 0) lastTimeLine = DataFile.LineNumber();
    }
    if (keyword == "MAXTSTEP")
      SetLargestTimeStep(tokens);
    else if (keyword == "WCONTROL")
      ChangeControl(tokens);
    else if (keyword == "OPEN" || keyword == "CLOSED")
      ChangeStatus(tokens, keyword);
    // Any other line is skipped; CheckSchedule warned of those that look like a keyword.
  }
}

}  // namespace palvane
