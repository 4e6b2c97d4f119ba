// The schedule: one record per report step, read from the run's input data file when the step
// starts.
#include <iostream>

#include "core/Calendar.h"
#include "core/Errors.h"
#include "core/uSplitString.h"
#include "input/ScheduleCheck.h"
#include "input/uReadInputData.h"
#include "input/uReadMaps.h"

namespace palvane {

namespace {

// The well that token 1 of a schedule line names; a name that matches no well is an error, so
// that a misspelt name never leaves a change silently undone.
TWell& NamedWell(TState& st, const TInputFile& file, const TStrVector& tokens,
                 const std::string& keyword) {
  const std::string& name = TokenWord(tokens, 1, file, "well name of " + keyword);
  const int w = WellNamed(st.Wells, name);
  if (w == 0) file.Fail(keyword + " names no existing well: \"" + name + "\"");
  return st.Wells[static_cast<std::size_t>(w)];
}

// The history entry a change writes: that of the first time step of the coming report step. The
// steps already taken keep the controls, statuses and rates they ran with, which the objective of
// history matching and its gradient read back after the run; the step loop carries the change on
// from there. The histories are made long enough to hold the entry.
int ChangeEntry(TState& st) {
  const int k = st.NSteps + 1;
  SizeStepHistories(st, k);
  return k;
}

void ChangeControl(TState& st, const TInputFile& file, const TStrVector& tokens) {
  TWell& well = NamedWell(st, file, tokens, "WCONTROL");
  const std::string type = TokenWord(tokens, 2, file, "control type of WCONTROL");
  RequireControlOfKind(well, type, file);
  const double value = TokenReal(tokens, 3, file, "control value of WCONTROL");
  RequireControlValue(type, value, tokens[3], file);
  const int k = ChangeEntry(st);
  const TControlKind control = ControlKindOf(type);
  well.Control[static_cast<std::size_t>(k)] = control;
  well.Target = value;
  if (TVector* history = ControlHistory(well, control))
    (*history)[static_cast<std::size_t>(k)] = value;
  st.ScheduleChanges.push_back({"WCONTROL", well.Name, control, tokens[3]});
}

// "OPEN" or "CLOSED": the new status, a message in the report file and on the console, and small
// time steps again after the event.
void ChangeStatus(const TCase& c, TState& st, TRunFiles& files, const TStrVector& tokens,
                  const std::string& status) {
  TWell& well = NamedWell(st, files.DataFile, tokens, status);
  const int k = ChangeEntry(st);
  well.Status[static_cast<std::size_t>(k)] = status;
  st.NextTStep = c.InitTStep;
  st.ScheduleChanges.push_back({status, well.Name, TControlKind::kNone, ""});
  const std::string message = "MESSAGE: " + status + " Well " + well.Name + "\n\n";
  files.OutFile << message;
  *files.Console << message;
}

// A report step of `length` days that ends within the calendar (on 9999-12-31 at the latest). A
// longer one would give a date that cannot be written and, step after step of at most MaxTStep
// days, a run that never ends.
void RequireReportStepInCalendar(const TCase& c, const TState& st, const TInputFile& file,
                                 double length, const std::string& text) {
  double lastDay = 0.0;
  TryEncodeDate(9999, 12, 31, lastDay);
  if (c.StartDate + st.CumTime + length > lastDay)
    file.Fail("the report step of " + text + " days takes the date past 9999-12-31");
}

// A largest time step that is not positive would hold every step at the smallest one.
void SetLargestTimeStep(const TCase& c, TState& st, const TInputFile& file,
                        const TStrVector& tokens) {
  const double days = TokenReal(tokens, 1, file, "largest time step of MAXTSTEP");
  if (!(days > 0.0)) file.Fail("the largest time step must be above 0, found " + tokens[1]);
  if (days < c.MinTStep)
    file.Fail("the largest time step must not be below the smallest time step (" +
              ValueText(c.MinTStep) + " days), found " + tokens[1]);
  st.MaxTStep = days;
}

// The end of the file within a record: the schedule has no last report step. The error names the
// line where LAST_TIME is misplaced or missing rather than the end of the file.
[[noreturn]] void FailAtScheduleEnd(const TState& st, const TInputFile& file, int lastTimeLine) {
  const TScheduleEnd end = ScheduleEnd(lastTimeLine, st.ReportStepLine, file.LineNumber());
  throw TInputError(file.Name(), end.Line, end.Fault + "; " + end.Hint);
}

}  // namespace

void ReadRecurrentData(const TCase& c, TState& st, TRunFiles& files) {
  TInputFile& file = files.DataFile;
  st.ScheduleChanges.clear();
  int lastTimeLine = 0;
  TStrVector tokens;
  for (;;) {
    if (!NextDataLine(file, tokens)) FailAtScheduleEnd(st, file, lastTimeLine);
    const std::string& keyword = tokens[0];
    if (keyword == "RPTSTEP") {
      const double length = TokenReal(tokens, 1, file, "report step length");
      if (!(length > 0.0)) file.Fail("the report step length must be above 0, found " + tokens[1]);
      RequireReportStepInCalendar(c, st, file, length, tokens[1]);
      st.ReportStepSize = length;
      st.ReportStepLine = file.LineNumber();
      return;
    }
    if (keyword == "LAST_TIME") {
      st.LastReportStep = true;
      if (lastTimeLine == 0) lastTimeLine = file.LineNumber();
    }
    if (keyword == "MAXTSTEP")
      SetLargestTimeStep(c, st, file, tokens);
    else if (keyword == "WCONTROL")
      ChangeControl(st, file, tokens);
    else if (keyword == "OPEN" || keyword == "CLOSED")
      ChangeStatus(c, st, files, tokens, keyword);
    // Any other line is skipped; CheckSchedule warned of those that look like a keyword.
  }
}

}  // namespace palvane
